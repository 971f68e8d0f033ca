#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "handlers/command_server.hpp"
#include "utils/json/nesting.hpp"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using testing::CommandServer;

// A file picked in a plain browser: sent to /upload, kept in main/.temp until a command uses it.
class UploadUse : public ::testing::Test {
 protected:
  fs::path upload(const std::string& name, const std::string& bytes) {
    httplib::Client client(std::string("127.0.0.1"), station.port());
    client.set_tcp_nodelay(true);
    const auto response = client.Post(("/upload?name=" + name).c_str(), {{"Authorization", "Bearer " + station.token()}},
                                      bytes, "application/octet-stream");
    EXPECT_TRUE(response && response->status == 200);
    return response ? fs::path(nlohmann::json::parse(response->body).get<std::string>()) : fs::path();
  }

  std::vector<std::string> temp_files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(station.paths().temp_dir_path)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  CommandServer station;
};

TEST_F(UploadUse, TheCommandThatUsesAnUploadRemovesItWhenItAnswersAcceptedOrRefused) {
  struct Case {
    std::string name;
    std::string file_name;
    std::string bytes;
    std::string command;
    // The arguments, with "@" standing for the upload's path.
    std::string arguments;
    int status;
  };
  const std::vector<Case> cases{
      {"medications import", "names.txt", "Paracetamol\nIbuprofen\n", "upload_data",
       R"({"filePath":"@","dataType":"Medications"})", 200},
      {"import of an unknown kind", "names.txt", "Paracetamol\n", "upload_data", R"({"filePath":"@","dataType":"Bogus"})",
       400},
      {"restore of a file that is no archive", "backup.zip", "not a zip archive", "restore_backup", R"({"filePath":"@"})",
       400},
      {"template of a refused kind", "template.txt", "text", "upload_template", R"({"path":"@"})", 400},
      {"paper that is no picture (the path inside a record)", "scan.png", "not a picture", "papers_upload",
       R"({"data":{"note":"","file":"@","patientId":"nobody","connectionId":"","tests":[],"datetime":"2024-01-01T10:00:00Z"}})",
       400},
      {"call with arguments of the wrong type", "names.txt", "x", "upload_data", R"({"filePath":"@","dataType":7})", 400},
  };
  for (const Case& c : cases) {
    const fs::path used = upload(c.file_name, c.bytes);
    // Another upload, picked for a later call, stays.
    const fs::path waiting = upload("later.txt", "later");
    std::string arguments = c.arguments;
    arguments.replace(arguments.find('@'), 1, used.string());

    const auto reply = station.call(c.command, arguments);

    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    EXPECT_FALSE(fs::exists(used)) << c.name << ": gone by the time the answer arrives";
    EXPECT_TRUE(fs::exists(waiting)) << c.name;
    fs::remove(waiting);
  }
  EXPECT_EQ(db::fetch_count(station.pool(), "SELECT COUNT(*) AS count FROM medications"), 2) << "the accepted import was done";
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(UploadUse, OnlyUploadsAreRemoved) {
  // A file of main/.temp that /upload did not store, and an upload named through another folder.
  const fs::path other = station.paths().temp_dir_path / "kept.txt";
  std::ofstream(other) << "Paracetamol\n";
  const fs::path used = upload("names.txt", "Ibuprofen\n");
  const fs::path elsewhere = station.paths().assets_dir_path / used.filename();
  fs::copy_file(used, elsewhere);

  for (const fs::path& path : {other, elsewhere}) {
    const auto reply =
        station.call("upload_data", nlohmann::json{{"filePath", path.string()}, {"dataType", "Medications"}}.dump());
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_TRUE(fs::exists(path)) << path;
  }
  EXPECT_TRUE(fs::exists(used));
}

// Arguments are searched for uploads down to the deepest nesting that is read. Deeper ones are
// refused before anything is built of them, as soon as a refused call of the same size is: nothing
// read them, so the upload they name stays for a later call, as after any body that is not JSON.
TEST_F(UploadUse, ArgumentsNestedAMillionDeepAreRefusedAtOnce) {
  const auto nested = [](const fs::path& path, std::size_t levels) {
    return std::string(levels, '[') + nlohmann::json(path.string()).dump() + std::string(levels, ']');
  };
  const fs::path deepest = upload("names.txt", "Ibuprofen\n");
  const auto read =
      station.call("upload_data", R"({"filePath":)" + nested(deepest, json::kMaxNesting - 1) + R"(,"dataType":"Medications"})");
  EXPECT_EQ(read.status, 400) << read.body.substr(0, 200);
  EXPECT_EQ(read.body.find("nesting"), std::string::npos) << read.body.substr(0, 200);
  EXPECT_FALSE(fs::exists(deepest));

  // Taken in turn, so that the machine's load weighs on both alike.
  constexpr int kReadSeconds = 120;  // only against a call never answered
  const auto timed = [&](const std::string& arguments) {
    const auto started = std::chrono::steady_clock::now();
    const auto reply = station.call("upload_data", arguments, kReadSeconds);
    return std::make_pair(reply, std::chrono::steady_clock::now() - started);
  };
  const fs::path named = upload("names.txt", "Ibuprofen\n");
  const std::string million = nested(named, 1'000'000);
  const std::string control_arguments =
      R"({"filePath":7,"dataType":"Medications","note":")" + std::string(million.size(), 'x') + R"("})";
  for (int round = 0; round < 2; ++round) {
    const auto [control, control_time] = timed(control_arguments);
    EXPECT_EQ(control.status, 400) << control.body.substr(0, 200);
    const auto [deep, deep_time] = timed(R"({"filePath":)" + million + R"(,"dataType":"Medications"})");
    EXPECT_EQ(deep.status, 400) << deep.body.substr(0, 200);
    EXPECT_NE(deep.body.find("nesting deeper than 256 levels"), std::string::npos) << deep.body.substr(0, 200);
    // Parsed whole, a million levels take several times the control; refused, a fraction of it.
    const auto bound = std::max<std::chrono::steady_clock::duration>(3 * control_time, std::chrono::seconds(2));
    EXPECT_LT(deep_time, bound) << "round " << round << ": "
                                << std::chrono::duration_cast<std::chrono::milliseconds>(deep_time).count()
                                << " ms against a control of "
                                << std::chrono::duration_cast<std::chrono::milliseconds>(control_time).count() << " ms";
  }
  EXPECT_TRUE(fs::exists(named));
}

}  // namespace
}  // namespace quillon
