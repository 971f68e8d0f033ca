#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "com/lan_client.hpp"
#include "core/com/link_loop.hpp"
#include "core/com/station_client.hpp"
#include "fakes/secretary_station.hpp"
#include "support/program.hpp"
#include "support/temp_dir.hpp"

// The link as the started program runs it (in the suite's loopback-only network namespace).
namespace quillon::testing {
namespace {

// A TCP socket listening on 0.0.0.0 at a free port, held for the test.
class TakenPort {
 public:
  TakenPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t size = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~TakenPort() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

std::uint16_t free_port() { return TakenPort().port(); }

TEST(ProgramLink, TheStartedProgramServesTheStationAndKeepsTheLink) {
  TempDir temp;
  ProgramFolders folders{temp.path()};
  write_clinic_account(folders.app_dir());
  FakeSecretaryStation station("127.0.0.80");
  station.start();
  const std::uint16_t port = free_port();
  Program program(folders, {.environment = {{"QUILLON_LAN_PORT", std::to_string(port)}}});
  ASSERT_TRUE(program.wait_for_interface()) << program.out() << program.err();
  // No request has been made yet.
  EXPECT_EQ(program.mapped_files().find("libcurl"), std::string::npos);

  const auto discover = lan_request(port, {"GET", "/discover", {}, std::nullopt, "127.0.0.9"});
  EXPECT_EQ(discover.status, 200) << discover.failure;
  EXPECT_EQ(discover.body, "null");
  const auto paired = lan_request(port, {"POST", "/connect", {"Content-Type: application/json"},
                                         station.state_json(), "127.0.0.80"});
  ASSERT_EQ(paired.status, 200) << paired.body;
  // The loop's next round pings the paired station, through libcurl loaded for it.
  // The next cycle comes within one wait and one request time-out; four times that as a margin.
  EXPECT_TRUE(station.wait_for("/ping", 1, 4 * (kLinkLoopWait + com::kLinkRequestTimeout)));
  EXPECT_NE(program.mapped_files().find("libcurl"), std::string::npos);
  EXPECT_EQ(lan_request(port, {"GET", "/tests", {}, std::nullopt, "127.0.0.80"}).body, "[]");

  // The link loop and the server end with the program.
  EXPECT_EQ(program.stop(std::chrono::seconds(20)), 0) << program.err();
  EXPECT_EQ(read_text_file(folders.product_log()).find("[ERROR]"), std::string::npos);
}

TEST(ProgramLink, ATakenPortLeavesOneErrorLineAndTheProgramRuns) {
  TempDir temp;
  ProgramFolders folders{temp.path()};
  TakenPort taken;
  Program program(folders, {.environment = {{"QUILLON_LAN_PORT", std::to_string(taken.port())}}});
  ASSERT_TRUE(program.wait_for_interface()) << program.out() << program.err();
  EXPECT_EQ(program.stop(), 0) << program.err();
  const std::string log = read_text_file(folders.product_log());
  const std::regex error_line(R"(\[ERROR\] The LAN server is not started: .*Address already in use)");
  EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), error_line), std::sregex_iterator()), 1) << log;
}

TEST(ProgramLink, ARestartServesTheStationOnTheSamePortAgain) {
  TempDir temp;
  ProgramFolders folders{temp.path()};
  const std::uint16_t port = free_port();
  Program program(folders, {.environment = {{"QUILLON_LAN_PORT", std::to_string(port)}}});
  ASSERT_TRUE(program.wait_for_interface()) << program.err();
  httplib::Client client("127.0.0.1", program.port());
  const auto restart = client.Post("/ipc/plugin%3Aprocess%7Crestart", {{"Authorization", "Bearer " + program.token()}},
                                   "{}", "application/json");
  ASSERT_TRUE(restart && restart->status == 200);
  // The first process's listening socket went with it: the new one binds the same port.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (program.out().find("Interface: ", program.out().find("Interface: ") + 1) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(lan_request(port, {"GET", "/discover", {}, std::nullopt, "127.0.0.9"}).body, "null");
  EXPECT_EQ(program.stop(), 0) << program.err();
  EXPECT_EQ(read_text_file(folders.product_log()).find("The LAN server is not started"), std::string::npos);
}

}  // namespace
}  // namespace quillon::testing
