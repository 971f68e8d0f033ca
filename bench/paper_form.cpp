// The secretary station's paper form (POST /add-paper) timed on built programs side by side: for
// each program given, a fresh clinic (paired with 127.0.0.2, one patient), then one form of
// `files` PDF documents of 8 KiB naming `names` tests, timed from its first byte sent to its reply.
// The programs take turns, round after round, so that the machine's load falls on each alike.
// Prints the median and the range of each program's times for 1 and 100 documents with 1 and
// 1,000 names, new to the catalog, and for 1,000 names that an earlier form put in the catalog.
//
//   unshare --net sh -c 'ip link set lo up; build/rel/bench/paper_form [--rounds N] <program>...'
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "utils/helpers/db.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// This address has to match in two places: time_form stores it as secretary_ip, and send_form
// binds its socket to it, so that the form arrives from the paired address while the program is
// reached on 127.0.0.1.
constexpr const char* kStation = "127.0.0.2";
constexpr const char* kBoundary = "bench-boundary";

// Binds a socket to port 0, for which the kernel picks an unused port, reads the choice back with
// getsockname, and closes the socket so that the program can listen there.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// One program run headless with its folders under `root`, until stop().
class Run {
 public:
  // Spawns the program with just the listed environment, none of it inherited, and its standard
  // output on a pipe that wait_for reads. Throws when the pipe or the process can't be made.
  Run(const std::string& program, const fs::path& root, std::uint16_t lan_port) {
    std::vector<std::string> environment = {
        "HOME=" + (root / "home").string(),
        "XDG_DATA_HOME=" + (root / "data").string(),
        "XDG_RUNTIME_DIR=" + (root / "run").string(),
        "XDG_CONFIG_HOME=" + (root / "config").string(),
        "XDG_CACHE_HOME=" + (root / "cache").string(),
        "QUILLON_HEADLESS=1",
        "QUILLON_INTERFACE_PORT=0",
        "QUILLON_LAN_PORT=" + std::to_string(lan_port),
        "QUILLON_LOCAL_IP=127.0.0.1",
        "PATH=/usr/bin:/bin",
    };
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    std::vector<char*> envp;
    // envp points into the strings of environment, so that vector must stay alive and unchanged
    // until posix_spawn returns.
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
      throw std::runtime_error("cannot start " + program);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // With the parent's write end closed above, a read in wait_for reports end of file once the
    // child has exited, instead of blocking on a pipe that the benchmark itself holds open.
    out_ = out[0];
  }
  ~Run() { stop(); }

  // Reads standard output until a line holds `text`.
  bool wait_for(const std::string& text) {
    char buffer[4096];
    // seen_ keeps what was read before, so a text split between two reads is still found, and one
    // that came in during an earlier call matches at once. End of file or a read error gives
    // false.
    while (seen_.find(text) == std::string::npos) {
      const ssize_t got = ::read(out_, buffer, sizeof buffer);
      if (got <= 0) return false;
      seen_.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }

  // Sends SIGTERM and waits for the exit, so the program no longer uses its files when this
  // returns. Resetting pid_ makes a second call, such as the destructor's after an explicit stop,
  // do nothing.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(out_);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string seen_;
};

// Builds the multipart body. The tests go in one comma-separated field: 3 names give "Test 0,Test
// 1,Test 2". The same count gives the same names each time, which time_form relies on for its
// known names.
std::string form_body(int files, int names) {
  std::string tests;
  for (int i = 0; i < names; ++i) tests += (i ? ",Test " : "Test ") + std::to_string(i);
  std::string body;
  const auto field = [&](const std::string& name, const std::string& value) {
    body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
            "\r\n";
  };
  field("patientId", "p1");
  field("tests", tests);
  for (int i = 0; i < files; ++i) {
    // Each document is 8,192 bytes: the 9 of "%PDF-1.4 " and 8,183 of filler. The filler letter
    // changes with i, so neighbouring documents differ, and document 26 is back at the letter of
    // document 0.
    body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"scan-" +
            std::to_string(i) + ".pdf\"\r\nContent-Type: application/pdf\r\n\r\n%PDF-1.4 " +
            std::string(8 * 1024 - 9, static_cast<char>('a' + i % 26)) + "\r\n";
  }
  body += std::string("--") + kBoundary + "--\r\n";
  return body;
}

// Sends the form from the station's address; the time to the reply's status line, or nothing.
std::optional<double> send_form(std::uint16_t port, const std::string& body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  ::inet_pton(AF_INET, kStation, &source.sin_addr);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  const std::string request = std::string("POST /add-paper HTTP/1.1\r\nHost: station\r\nConnection: close\r\n") +
                              "Content-Type: multipart/form-data; boundary=" + kBoundary +
                              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  // The clock starts once the connection is made and the request built, so neither is counted.
  const auto started = Clock::now();
  for (std::size_t sent = 0; sent < request.size();) {
    // send may take only part of the buffer, so the loop goes on from what was accepted.
    // MSG_NOSIGNAL makes a closed connection an error return, where SIGPIPE would end the
    // benchmark.
    const ssize_t now = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (now <= 0) {
      ::close(fd);
      return std::nullopt;
    }
    sent += static_cast<std::size_t>(now);
  }
  std::string reply;
  char buffer[1024];
  // The first CRLF ends the status line; the rest of the reply is left unread. If the connection
  // closes sooner, whatever arrived goes to the status test below, and an empty reply gives
  // nothing.
  while (reply.find("\r\n") == std::string::npos) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(got));
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  ::close(fd);
  if (reply.rfind("HTTP/1.1 200", 0) != 0) return std::nullopt;
  return ms;
}

// One fresh clinic on `program`, one form; the time in milliseconds. With `names_known`, an
// untimed form of one document names the same tests first.
std::optional<double> time_form(const std::string& program, int files, int names, bool names_known) {
  char pattern[] = "/tmp/paper-form-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return std::nullopt;
  const fs::path root = pattern;
  std::optional<double> taken;
  {
    const std::uint16_t port = free_port();
    {
      // The first start makes the database. The end of this block stops the program, so the rows
      // below are inserted after it has exited, and the second start finds the pairing in place.
      Run first(program, root, port);
      if (!first.wait_for("Interface: ")) return std::nullopt;
    }
    {
      quillon::db::Connection database(root / "data" / "com.tellaro.quillon" / "main" / "database" / "database.v2.db");
      quillon::db::execute(database, "INSERT INTO config (key, value) VALUES ('secretary_ip', ?)", {kStation});
      quillon::db::execute(database,
                           "INSERT INTO patients (id, full_name, birth_date, phone_number, job, address, weight, "
                           "height, number_children, number_pregnancies, number_miscarriages, blood_type, created_at) "
                           "VALUES ('p1', 'Huda', '1990-01-01', '', '', '', 0, 0, 0, 0, 0, '', "
                           "'2024-01-01T00:00:00+00:00')");
    }
    Run run(program, root, port);
    // With names_known, the short form has to succeed before the timed one is sent. A failure of
    // either leaves taken empty.
    if (run.wait_for("serving the secretary station on") && (!names_known || send_form(port, form_body(1, names)))) {
      taken = send_form(port, form_body(files, names));
    }
  }
  // run has gone out of scope, so the program has exited before its folders are deleted.
  fs::remove_all(root);
  return taken;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::vector<std::string> programs;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      programs.push_back(fs::absolute(argument).string());
    }
  }
  if (programs.empty()) {
    std::fprintf(stderr, "usage: paper_form [--rounds N] <program>...\n");
    return 2;
  }
  struct Shape {
    int files;
    int names;
    bool names_known;
  };
  const std::vector<Shape> shapes = {{1, 1, false},   {1, 1000, false},   {100, 1, false},
                                     {100, 1000, false}, {1, 1000, true}, {100, 1000, true}};
  // times[shape][program]
  std::vector<std::vector<std::vector<double>>> times(shapes.size(), std::vector<std::vector<double>>(programs.size()));
  // Each sample is a new clinic: 3 rounds of 6 shapes on 2 programs make 36 clinics and 72 program
  // starts. Programs are the innermost loop, so the times to be compared are taken close together.
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t s = 0; s < shapes.size(); ++s) {
      for (std::size_t p = 0; p < programs.size(); ++p) {
        const auto taken = time_form(programs[p], shapes[s].files, shapes[s].names, shapes[s].names_known);
        // One failed form ends the benchmark without a table, so the lists of samples printed
        // below each hold exactly `rounds` values, at least one.
        if (!taken) {
          std::fprintf(stderr, "%s: the form of %d x %d failed\n", programs[p].c_str(), shapes[s].files, shapes[s].names);
          return 1;
        }
        times[s][p].push_back(*taken);
        std::fprintf(stderr, "round %d, %d documents x %d names, %s: %.1f ms\n", round + 1, shapes[s].files,
                     shapes[s].names, programs[p].c_str(), *taken);
      }
    }
  }
  std::printf("%-28s", "documents x names");
  // Shows the last 34 characters of a path: one of 50 characters is cut at index 16, and one of 20
  // is shown whole.
  for (const auto& program : programs) std::printf(" | %-34s", program.substr(std::max<std::size_t>(34, program.size()) - 34).c_str());
  std::printf("\n");
  for (std::size_t s = 0; s < shapes.size(); ++s) {
    std::printf("%-28s", (std::to_string(shapes[s].files) + " x " + std::to_string(shapes[s].names) +
                          (shapes[s].names_known ? " (names known)" : ""))
                             .c_str());
    for (auto& samples : times[s]) {
      std::sort(samples.begin(), samples.end());
      // The median is the middle of the sorted samples: index 1 of 3, and for an even count the
      // upper of the two middle ones, such as index 2 of 4.
      std::printf(" | median %9.1f ms (%.1f-%.1f)", samples[samples.size() / 2], samples.front(), samples.back());
    }
    std::printf("\n");
  }
  return 0;
}
