#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "com/lan_client.hpp"
#include "fakes/secretary_station.hpp"
#include "support/program.hpp"
#include "support/temp_dir.hpp"

// The started program on a machine that lacks a decoder library (the brotli and zstd decoders are
// loaded at their first use, so the program starts without them).
namespace quillon::testing {
namespace {

TEST(ProgramDecoders, AStationBodyInACodingWhoseLibraryIsMissingIsRefusedNamingIt) {
  TempDir temp;
  ProgramFolders folders{temp.path()};
  write_clinic_account(folders.app_dir());
  // Its state is all this test sends: it need not serve.
  const FakeSecretaryStation station("127.0.0.85");
  Program program(folders, {.environment = {{"QUILLON_TEST_HOOKS", "1"},
                                            {"QUILLON_TEST_ABSENT_LIBRARIES", "libzstd.so.1 libbrotlidec.so.1"}}});
  ASSERT_TRUE(program.wait_for_interface()) << program.out() << program.err();
  const std::string serving = "serving the secretary station on 0.0.0.0:";
  ASSERT_TRUE(program.wait_for_output(serving)) << program.out();
  const std::string out = program.out();
  const auto port = static_cast<std::uint16_t>(std::stoi(out.substr(out.find(serving) + serving.size())));

  const auto post = [&](const std::string& target, const std::vector<std::string>& headers, const std::string& body) {
    return lan_request(port, {"POST", target, headers, body, station.host()});
  };
  const std::string zstd_text = "Content encoding error: zstd decoder not available";
  const std::string br_text = "Content encoding error: br decoder not available";
  const std::string json = "Content-Type: application/json";
  struct Case {
    std::string name;
    std::string target;
    std::vector<std::string> headers;
    std::string body;
    std::string refusal;
  };
  // Before pairing: the first /connect of a station that compresses it.
  const std::vector<Case> unpaired = {
      {"zstd /connect", "/connect", {json, "Content-Encoding: zstd"}, zstd_bytes(station.state_json()), zstd_text},
      {"ZSTD /connect", "/connect", {json, "Content-Encoding: ZSTD"}, zstd_bytes(station.state_json()), zstd_text},
      {"br /connect", "/connect", {json, "Content-Encoding: br"}, brotli_bytes(station.state_json()), br_text},
  };
  // Once paired: a JSON route and the form route, which decodes as the body streams in.
  const std::vector<Case> paired = {
      {"zstd /message", "/message", {json, "Content-Encoding: zstd"}, zstd_bytes(R"({"message":"hi"})"), zstd_text},
      {"br /add-paper",
       "/add-paper",
       {std::string("Content-Type: multipart/form-data; boundary=") + kFormBoundary, "Content-Encoding: br"},
       brotli_bytes(form_body({{"patientId", "p1"}, {"tests", ""}})),
       br_text},
  };
  const auto expect_refused = [&](const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const auto reply = post(c.target, c.headers, c.body);
      EXPECT_EQ(reply.status, 400) << c.name << ": " << reply.failure;
      EXPECT_EQ(reply.body, c.refusal) << c.name;
      EXPECT_EQ(reply.header("content-type").rfind("text/plain", 0), 0U) << c.name;
    }
  };
  expect_refused(unpaired);
  ASSERT_EQ(post("/connect", {json}, station.state_json()).status, 200);
  expect_refused(paired);
  // The codings this machine has are read as ever.
  const auto gzip = post("/message", {json, "Content-Encoding: gzip"}, gzip_bytes(R"({"message":"hi"})"));
  EXPECT_EQ(gzip.status, 200) << gzip.body;

  EXPECT_EQ(program.stop(), 0) << program.err();
  // The log names the missing library once for each coding, however many bodies used it.
  const std::string log = read_text_file(folders.product_log());
  for (const std::string& line : {std::string(R"(\[ERROR\].*zstd bodies cannot be decoded: cannot load libzstd\.so\.1)"),
                                  std::string(R"(\[ERROR\].*br bodies cannot be decoded: cannot load libbrotlidec\.so\.1)")}) {
    const std::regex pattern(line);
    EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), pattern), std::sregex_iterator()), 1)
        << line << "\n" << log;
  }
}

}  // namespace
}  // namespace quillon::testing
