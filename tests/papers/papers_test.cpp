/*
 * Sends the upload, create, list and delete commands for papers to a command server, then compares
 * the replies with the database rows and the files on disk. GoogleTest builds a new fixture for
 * each test, so a test starts with its own server and with the patient p1, to which paper_form
 * ties its papers. Stored paths and listed paths differ in form: a row can hold a path relative to
 * the application folder, while the list answers a full one, so both are checked.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "handlers/command_server.hpp"
#include "patients/patient_support.hpp"
#include "utils/helpers/image.hpp"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace quillon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::call_json;
using testing::CommandServer;
using testing::patient_form;

// Without a datetime the key is left out of the form altogether, not sent as null. The patient is
// fixed to p1, so a test that needs another one overwrites patientId in the returned object.
json paper_form(const std::string& file, const std::vector<std::string>& tests = {},
                std::optional<std::string> datetime = std::nullopt) {
  json form = {{"note", ""}, {"file", file}, {"patientId", "p1"}, {"connectionId", ""}, {"tests", tests}};
  if (datetime) form["datetime"] = *datetime;
  return form;
}

class Papers : public ::testing::Test {
 protected:
  Papers() {
    const auto reply = call_json(server_, "patients_create", {{"data", patient_form("p1", "Amira")},
                                                              {"openSession", false}});
    // GoogleTest's ASSERT macros return from the function and do not compile in a constructor, so
    // a failed creation is reported here and the test body still runs.
    EXPECT_EQ(reply.status, 200) << reply.body;
  }

  json list() { return call_json(server_, "papers_list", {{"patientId", "p1"}}).body; }

  // Reads column 0 of the first row as an integer, so it also serves to read a single flag such as
  // is_deleted.
  std::int64_t count(const std::string& sql) {
    return db::fetch_one(server_.pool(), sql, {}, [](db::Statement& row) { return row.column_int64(0); });
  }

  CommandServer server_;
};

TEST_F(Papers, AnUploadedPngWithTransparencyBecomesAnOpaqueJpegOfTheSameSize) {
  // Half transparent, half opaque; the colour under the transparent half is kept.
  const int width = 24, height = 10;
  std::vector<unsigned char> rgba;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Alpha is 0 for x from 0 to 11 and 255 for x from 12 to 23, with the same red in both
      // halves.
      rgba.insert(rgba.end(), {200, 30, 30, static_cast<unsigned char>(x < width / 2 ? 0 : 255)});
    }
  }
  const fs::path picked = server_.dir() / "Scan Of Today.PNG";
  // The last argument is the length of a row in bytes, 24 * 4 = 96. The function returns 0 on
  // failure, and nothing below makes sense without the file.
  ASSERT_NE(stbi_write_png(picked.c_str(), width, height, 4, rgba.data(), width * 4), 0);

  // The same file goes up twice to show that the second upload does not overwrite the stored file
  // of the first.
  for (int i = 0; i < 2; ++i) {
    const auto reply = call_json(server_, "papers_upload", {{"data", paper_form(picked.string(), {"CBC"})}});
    ASSERT_EQ(reply.status, 200) << reply.body;
  }
  EXPECT_TRUE(fs::exists(picked)) << "the picked file is not changed";
  const auto papers = list();
  ASSERT_EQ(papers.size(), 2u);
  EXPECT_NE(papers[0]["filePath"], papers[1]["filePath"]) << "two uploads, two files";
  // Either row will do, since both names must fit the pattern. The picked name, its spaces and its
  // upper-case extension must not survive into the stored path.
  const std::string stored = db::fetch_one(server_.pool(), "SELECT file_path FROM papers LIMIT 1", {},
                                           [](db::Statement& row) { return row.column_text(0); });
  EXPECT_TRUE(std::regex_match(stored, std::regex(R"(main/assets/papers/paper-[0-9a-f-]{36}\.jpg)"))) << stored;

  const fs::path file = papers[0]["filePath"].get<std::string>();
  EXPECT_EQ(file.parent_path(), server_.paths().assets_papers_path);
  const auto picture = image::decode_by_extension(file);
  EXPECT_EQ(picture.width, width);
  EXPECT_EQ(picture.height, height);
  // Three bytes per pixel and no alpha: 24 * 10 * 3 = 720.
  ASSERT_EQ(picture.pixels.size(), static_cast<std::size_t>(width * height * 3));
  // Looks at both ends of the top row, x = 0 from the transparent half and x = 23 from the opaque
  // one. JPEG is lossy, hence the tolerance of 40. Blending the transparent half onto white would
  // give a green near 255, far above the 70 allowed.
  for (const int x : {0, width - 1}) {
    EXPECT_NEAR(picture.pixels[x * 3], 200, 40) << x;
    EXPECT_NEAR(picture.pixels[x * 3 + 1], 30, 40) << x;
  }
  EXPECT_EQ(papers[0]["tests"], json({"CBC"}));
  EXPECT_EQ(papers[0]["connectionId"], "");
}

TEST_F(Papers, AnUploadThatCannotBeReadRecordsNothingAndLeavesNoFile) {
  const fs::path text = server_.dir() / "scan.txt";
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // upload reads them.
  std::ofstream(text) << "not a picture";
  const fs::path fake = server_.dir() / "fake.png";
  std::ofstream(fake) << "not a picture";
  // Three ways to fail: a text file, a file with a picture's extension but no picture in it, and a
  // path where nothing exists.
  for (const auto& source : {text, fake, server_.dir() / "missing.jpg"}) {
    SCOPED_TRACE(source.string());
    EXPECT_EQ(server_.call("papers_upload", json({{"data", paper_form(source.string())}}).dump()).status, 400);
  }
  // A patient that does not exist: the picture converts, the record fails, the file goes.
  const fs::path good = server_.dir() / "good.png";
  const std::vector<unsigned char> pixel(4 * 4 * 3, 100);
  ASSERT_NE(stbi_write_png(good.c_str(), 4, 4, 3, pixel.data(), 4 * 3), 0);
  auto orphan = paper_form(good.string());
  orphan["patientId"] = "nobody";
  EXPECT_EQ(server_.call("papers_upload", json({{"data", orphan}}).dump()).status, 400);
  // Covers the four refused uploads together, the three unreadable sources and the unknown
  // patient.
  EXPECT_EQ(count("SELECT COUNT(*) FROM papers"), 0);
  // is_empty throws for a path that does not exist, so the folder itself has to remain.
  EXPECT_TRUE(fs::is_empty(server_.paths().assets_papers_path));
  // The picture waited for its record in main/.temp, and went from there too.
  EXPECT_TRUE(fs::is_empty(server_.paths().temp_dir_path));
}

TEST_F(Papers, CreateAcceptsOnlyAFileInsideTheAssetsFolder) {
  const fs::path assets = server_.paths().assets_dir_path;
  const fs::path app_dir = server_.paths().app_dir;
  fs::create_directories(server_.dir() / "elsewhere");
  // A path through this link begins with the assets folder as text but leads outside it, so
  // comparing prefixes would not be enough to refuse it.
  fs::create_symlink(server_.dir() / "elsewhere", assets / "link-out");
  struct Case {
    std::string file;
    bool accepted;
  };
  // The test creates none of the accepted files, so acceptance rests on where a path leads, not on
  // the file being there. Relative paths start at the application folder, and backslashes count as
  // separators. The assets folder itself and an empty path are refused.
  const std::vector<Case> cases = {
      {(assets / "paper-1.pdf").string(), true},
      {(assets / "papers" / "paper-2.png").string(), true},
      {"main/assets/papers/paper-3.jpeg", true},
      {"main\\assets\\paper-4.pdf", true},
      {(server_.dir() / "outside.pdf").string(), false},
      {(assets / ".." / "database" / "database.v2.db").string(), false},
      {"main/assets/../database/database.v2.db", false},
      {(app_dir / "settings.json").string(), false},
      {assets.string(), false},
      {(assets / "link-out" / "paper-5.pdf").string(), false},
      {"/etc/passwd", false},
      {"", false},
  };
  std::int64_t stored = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto reply = server_.call("papers_create", json({{"data", paper_form(c.file)}}).dump());
    EXPECT_EQ(reply.status, c.accepted ? 200 : 400) << reply.body;
    if (c.accepted) ++stored;
    // Matching the message shows that the location check refused the path, and not some other
    // error that also answers 400.
    if (!c.accepted) {
      EXPECT_NE(reply.body.find("inside the assets folder"), std::string::npos) << reply.body;
    }
    // Checked in each round, so a refused path that still left a row is reported under its own
    // trace.
    EXPECT_EQ(count("SELECT COUNT(*) FROM papers"), stored);
  }
  // Stored as sent; listed as a full path.
  EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM papers WHERE file_path = '{}'", (assets / "paper-1.pdf").string())),
            1);
  bool listed = false;
  for (const auto& paper : list()) {
    if (paper["filePath"] == (app_dir / "main/assets/papers/paper-3.jpeg").string()) listed = true;
  }
  EXPECT_TRUE(listed);
}

TEST_F(Papers, ListsNewestFirstWithTheirTestsAndDeletesRowsAndFiles) {
  // A deleted test with a name that the first form uses, to see whether it is reused.
  db::execute(server_.pool(), "INSERT INTO tests (id, name, is_deleted) VALUES ('t-old', 'Lipid profile', TRUE)");
  const fs::path papers = server_.paths().assets_papers_path;
  std::ofstream(papers / "paper-jan.pdf") << "%PDF";
  std::ofstream(papers / "paper-mar.png") << "png";
  // The January paper is created first, so the expected order cannot come from the order of
  // insertion.
  ASSERT_EQ(call_json(server_, "papers_create",
                      {{"data", paper_form((papers / "paper-jan.pdf").string(), {"CBC", "CBC", "Lipid profile", "cbc"},
                                           "2024-01-02T00:00:00+00:00")}})
                .status,
            200);
  ASSERT_EQ(call_json(server_, "papers_create",
                      {{"data", paper_form("main/assets/papers/paper-mar.png", {}, "2024-03-05T00:00:00+00:00")}})
                .status,
            200);
  auto listed = list();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["datetime"], "2024-03-05T00:00:00+00:00");
  EXPECT_EQ(listed[0]["tests"], json::array());
  // The repeated "CBC" collapses into one, while "cbc" stays a separate name because the
  // comparison respects case. The order is that of first appearance.
  EXPECT_EQ(listed[1]["tests"], json({"CBC", "Lipid profile", "cbc"}));
  // Three rows: the seeded Lipid profile plus the new CBC and cbc.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tests"), 3) << "the deleted test is linked, not created again";
  EXPECT_EQ(count("SELECT is_deleted FROM tests WHERE id = 't-old'"), 1);

  // Deleting removes the row, its links and the file; a file already missing counts as removed.
  const std::string first = listed[0]["id"], second = listed[1]["id"];
  EXPECT_EQ(server_.call("papers_delete", json({{"id", first}}).dump()).body, "null");
  EXPECT_FALSE(fs::exists(papers / "paper-mar.png"));
  // Removed by hand, so the next delete finds a row whose file is already gone.
  fs::remove(papers / "paper-jan.pdf");
  EXPECT_EQ(server_.call("papers_delete", json({{"id", second}}).dump()).body, "null");
  EXPECT_EQ(count("SELECT COUNT(*) FROM papers"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM papers__tests"), 0);
  // No paper by that id: refused, nothing changes.
  const auto reply = server_.call("papers_delete", json({{"id", first}}).dump());
  EXPECT_EQ(reply.status, 400);
  // The body is a JSON string, so dump() supplies the quotes that the raw reply carries.
  EXPECT_EQ(reply.body, json(fmt::format("No paper has the id {}", first)).dump());
  EXPECT_EQ(list(), json::array());
}

}  // namespace
}  // namespace quillon
