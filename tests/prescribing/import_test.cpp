/*
 * Checks how a text file becomes rows of the medications table. medication_names_of turns the
 * bytes into names or throws when they are not acceptable text, and upload_data takes a file path
 * and an exact data type and stores one row per name. An import is all or nothing: the failure
 * tests put one row in first and expect it to be the only one afterwards.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "atoms/medications/services.hpp"
#include "prescribing/prescribing_support.hpp"

namespace quillon {
namespace {

using testing::PrescribingServer;

TEST(MedicationsImportLines, AreTheFileLinesWithoutMarkLineEndsOrBlankLines) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  // The literal with the mark is split in two because a hex escape takes in every hex digit that
  // follows, and the A of Aspirin is one. A last line counts without a line end, and a name that
  // comes twice is given twice.
  const std::vector<Case> cases = {
      {"", {}},
      {"\n", {}},
      {"A\nB\r\nC", {"A", "B", "C"}},
      {"\xEF\xBB\xBF" "Aspirin\r\n", {"Aspirin"}},
      // Only a mark at the very start is one; blanks inside and around a name stay.
      {"  Vitamin C  \n\t\n \r\n", {"  Vitamin C  "}},
      {"A\n\n\nA\n", {"A", "A"}},
      // A carriage return that does not end a line is part of the name.
      {"Ab\rc\n", {"Ab\rc"}},
      {"باراسيتامول\r\nإيبوبروفين", {"باراسيتامول", "إيبوبروفين"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(medication_names_of(c.text), c.names);
  }
  // An invalid byte, a two-byte character cut short, a zero byte and an encoded surrogate. The
  // length 3 is needed because a string built from the bare literal would end at the zero and hold
  // just A.
  for (const std::string refused : {std::string("A\n\xFF\n"), std::string("A\n\xC3"), std::string("A\0B", 3),
                                    std::string("\xED\xA0\x80")}) {
    EXPECT_THROW(medication_names_of(refused), Error);
  }
}

class MedicationsImport : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    const auto path = (server.dir() / name).string();
    // The temporary stream is closed at the end of this statement, so the bytes are written out
    // before the path is handed to the server.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  PrescribingServer::Reply upload(const std::string& path, const std::string& kind = "Medications") {
    return server.call("upload_data", nlohmann::json{{"filePath", path}, {"dataType", kind}}.dump());
  }

  std::vector<std::string> stored_names() { return server.texts("SELECT name FROM medications ORDER BY name, id"); }

  PrescribingServer server;
};

TEST_F(MedicationsImport, AFileWithMarkCrLfBlankLinesAndARepeatedNameGivesOneRowPerNamedLine) {
  server.medication("old", "Aspirin", true);
  const auto path = write("names.txt", "\xEF\xBB\xBF" "Aspirin\r\n\r\nParacetamol 500\r\n  \r\nAspirin\r\nZinc");
  const auto reply = upload(path);
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, "null");
  // The file has six lines, one empty and one of blanks, which leaves four names. With the deleted
  // Aspirin from before, that makes five rows, three of them with the same name.
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"Aspirin", "Aspirin", "Aspirin", "Paracetamol 500", "Zinc"}));
  // New live rows with new ids; the deleted one stays deleted and is not revived.
  EXPECT_EQ(server.count("SELECT COUNT(*) FROM medications WHERE is_deleted = FALSE"), 4);
  EXPECT_EQ(server.count("SELECT is_deleted FROM medications WHERE id = 'old'"), 1);
  EXPECT_EQ(server.count("SELECT COUNT(*) FROM medications WHERE length(id) = 36 AND id != 'old'"), 4);
}

TEST_F(MedicationsImport, RefusedFilesAndKindsStoreNothing) {
  server.medication("kept", "Kept");
  struct Case {
    std::string label;
    std::string path;
    std::string kind;
    std::string rejection;
  };
  // The first file has two good lines before the bad bytes, so an import that stored lines as it
  // read them and undid nothing would leave Aspirin and Zinc behind. The files sent with a wrong
  // kind are good ones, so only the kind can be the cause. The length 16 keeps the zero bytes of
  // the image from ending its string. An empty rejection stands for the message that contains the
  // path.
  const std::vector<Case> cases = {
      {"invalid UTF-8 on the last line", write("bad.txt", "Aspirin\nZinc\n\xC0\xAF"), "Medications",
       R"("The file is not UTF-8 text; nothing was imported")"},
      {"a binary file", write("image.txt", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)), "Medications",
       R"("The file is not UTF-8 text; nothing was imported")"},
      {"another letter case", write("ok.txt", "Aspirin\n"), "medications",
       R"("Unknown data type \"medications\": only \"Medications\" can be imported")"},
      {"another kind", write("ok2.txt", "Aspirin\n"), "Frequencies",
       R"("Unknown data type \"Frequencies\": only \"Medications\" can be imported")"},
      {"a missing file", (server.dir() / "none.txt").string(), "Medications", ""},
      {"a folder", server.dir().string(), "Medications", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto reply = upload(c.path, c.kind);
    EXPECT_EQ(reply.status, 400);
    if (!c.rejection.empty()) {
      EXPECT_EQ(reply.body, c.rejection);
    } else {
      // A folder gets the same message as a missing file. The path is put into the expected JSON
      // text unescaped, so it must not contain quotes or backslashes.
      EXPECT_EQ(reply.body, fmt::format(R"("The file \"{}\" could not be opened for reading")", c.path));
    }
    EXPECT_EQ(stored_names(), (std::vector<std::string>{"Kept"}));
  }
  // An empty file imports nothing and succeeds.
  EXPECT_EQ(upload(write("empty.txt", "")).body, "null");
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"Kept"}));
}

TEST_F(MedicationsImport, AFailurePartWayLeavesTheCatalogAsItWas) {
  server.medication("kept", "Kept");
  // The fourth insert fails, as a full disk or a broken row would.
  server.exec(
      "CREATE TRIGGER refuse_boom BEFORE INSERT ON medications WHEN NEW.name = 'Boom' "
      "BEGIN SELECT RAISE(ABORT, 'cannot store Boom'); END");
  // One, Two and Three are inserted before the trigger aborts on Boom, so the catalog matches
  // afterwards only if the import takes them back.
  const auto reply = upload(write("names.txt", "One\nTwo\nThree\nBoom\nFive\n"));
  EXPECT_EQ(reply.status, 400);
  EXPECT_NE(reply.body.find("cannot store Boom"), std::string::npos) << reply.body;
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"Kept"}));
}

}  // namespace
}  // namespace quillon
