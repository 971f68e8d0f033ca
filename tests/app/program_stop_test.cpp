#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <fstream>
#include <numeric>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "com/lan_client.hpp"
#include "patients/patient_support.hpp"
#include "platform/stop_signals.hpp"
#include "support/files.hpp"
#include "support/program.hpp"
#include "support/temp_dir.hpp"
#include "utils/helpers/db.hpp"

// What a stop, a kill or a closed window does to the work in flight, on the started program: a
// backup export, a paper form from the secretary station, the window's saves and the link loop.
namespace quillon::testing {
namespace {

namespace fs = std::filesystem;

// The secretary station the clinic is paired with; nothing answers there.
constexpr const char* kStation = "127.0.0.93";

ProgramOptions with_test_hooks(std::optional<std::string> display = std::nullopt) {
  return {.environment = {{"QUILLON_TEST_HOOKS", "1"}}, .display = std::move(display)};
}

struct IpcReply {
  int status = -1;
  std::string body;
};

// POST /ipc/<target> with the main window's token; `target` percent-encoded by the caller.
IpcReply call(const Program& program, const std::string& target, const std::string& body = "{}") {
  httplib::Client client("127.0.0.1", program.port());
  client.set_tcp_nodelay(true);
  client.set_read_timeout(300, 0);
  const auto response =
      client.Post(("/" + target).c_str(), {{"Authorization", "Bearer " + program.token()}}, body, "application/json");
  if (!response) return {-1, httplib::to_string(response.error())};
  return {response->status, response->body};
}

IpcReply command(const Program& program, const std::string& name, const std::string& body = "{}") {
  return call(program, "ipc/" + httplib::detail::encode_query_param(name), body);
}

// The port the program serves the secretary station on, from its log.
std::uint16_t lan_port_of(Program& program) {
  if (!program.wait_for_output("serving the secretary station on 0.0.0.0:")) return 0;
  const std::string out = program.out();
  std::smatch match;
  if (!std::regex_search(out, match, std::regex(R"(serving the secretary station on 0\.0\.0\.0:(\d+))"))) return 0;
  return static_cast<std::uint16_t>(std::stoi(match[1]));
}

// The names in `folder` that match `pattern` (whole name).
std::vector<std::string> names_like(const fs::path& folder, const std::string& pattern) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (std::regex_match(name, std::regex(pattern))) found.push_back(name);
  }
  return found;
}

const std::string kStamp = R"(\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2})";
const std::string kPartialArchive = R"(\.tellaro-quillon-backup-)" + kStamp + R"(\.zip\.part-[A-Za-z0-9]{6})";
const std::string kFinishedArchive = "tellaro-quillon-backup-" + kStamp + R"(\.zip)";
const std::string kSnapshot = R"(\.backup-snapshot-[A-Za-z0-9]{6})";

std::uintmax_t bytes_in(const fs::path& folder) {
  std::uintmax_t total = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.is_regular_file(error)) total += entry.file_size(error);
  }
  return total;
}

// A paper form of `documents` PDF files of `size` bytes each, naming `names` tests.
struct PaperForm {
  std::string body;
  std::uintmax_t document_bytes = 0;
};

PaperForm paper_form(int documents, int names, std::size_t size = 8 * 1024) {
  std::string tests;
  for (int i = 0; i < names; ++i) tests += (i ? ",Test " : "Test ") + std::to_string(i);
  std::vector<FormPart> parts = {{"patientId", "p1"}, {"tests", tests}};
  for (int i = 0; i < documents; ++i) {
    parts.push_back({"files", "%PDF-1.4 " + std::string(size - 9, static_cast<char>('a' + i % 26)),
                     "scan-" + std::to_string(i) + ".pdf", "application/pdf"});
  }
  return {form_body(parts), static_cast<std::uintmax_t>(documents) * size};
}

LanReply send_form(std::uint16_t port, const PaperForm& form) {
  return lan_request(port, {"POST",
                            "/add-paper",
                            {std::string("Content-Type: multipart/form-data; boundary=") + kFormBoundary},
                            form.body,
                            kStation});
}


// Every thread of `pid` on `cpu` (threads it starts later inherit it).
void pin_threads(pid_t pid, int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    ::sched_setaffinity(std::stoi(entry.path().filename().string()), sizeof(set), &set);
  }
}

// Spins on `cpu` until dropped, so that whatever else runs there gets a fraction of it.
class BusyLoop {
 public:
  explicit BusyLoop(int cpu)
      : thread_([this, cpu] {
          cpu_set_t set;
          CPU_ZERO(&set);
          CPU_SET(cpu, &set);
          ::sched_setaffinity(0, sizeof(set), &set);
          volatile std::uint64_t turns = 0;
          while (!done_) turns = turns + 1;
        }) {}
  ~BusyLoop() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

// The last processor this test may run on.
int a_processor_of_ours() {
  cpu_set_t set;
  CPU_ZERO(&set);
  ::sched_getaffinity(0, sizeof(set), &set);
  int last = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) last = cpu;
  }
  return last;
}

// A request written by hand from kStation, so that its body can arrive in two pieces.
class SlowSender {
 public:
  explicit SlowSender(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, kStation, &local.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof(server)) == 0;
  }
  ~SlowSender() { ::close(fd_); }

  bool send(std::string_view bytes) {
    while (connected_ && !bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return connected_;
  }

  // The status of the reply, or -1 when the connection ended without one.
  int status() {
    std::string reply;
    char piece[4096];
    for (ssize_t got; reply.find("\r\n") == std::string::npos && (got = ::recv(fd_, piece, sizeof(piece), 0)) > 0;) {
      reply.append(piece, static_cast<std::size_t>(got));
    }
    std::smatch match;
    if (!std::regex_search(reply, match, std::regex(R"(^HTTP/1\.1 (\d{3}))"))) return -1;
    return std::stoi(match[1]);
  }

 private:
  int fd_;
  bool connected_ = false;
};

// The longest a turn of a paper form held the write lock, from the program's log.
std::chrono::milliseconds longest_turn_in(const std::string& log) {
  std::chrono::milliseconds longest{0};
  const std::regex turn(R"(a paper form's turn of \d+ papers held the write lock (\d+) ms)");
  for (std::sregex_iterator it(log.begin(), log.end(), turn), end; it != end; ++it) {
    longest = std::max(longest, std::chrono::milliseconds(std::stoll((*it)[1])));
  }
  return longest;
}

class ProgramStop : public ::testing::Test {
 protected:
  TempDir temp;
  ProgramFolders folders{temp.path()};

  fs::path desktop() const { return folders.home() / "Desktop"; }
  fs::path papers() const { return folders.main_dir() / "assets" / "papers"; }
  fs::path uploads() const { return folders.main_dir() / ".temp"; }

  // The clinic of one case of a table, in folders of the case's own.
  void prepare_clinic_in(const TempDir& root) {
    folders = ProgramFolders{root.path()};
    prepare_clinic();
  }

  // A clinic made by a first start, paired with kStation, with the patient p1.
  void prepare_clinic() {
    {
      Program program(folders);
      ASSERT_TRUE(program.wait_for_interface()) << program.err();
      ASSERT_EQ(program.stop(), 0) << program.err();
    }
    fs::create_directories(desktop());
    db::Connection database(folders.database_file());
    db::execute(database, "INSERT INTO config (key, value) VALUES ('secretary_ip', ?)", {kStation});
    db::execute(database,
                "INSERT INTO patients (id, full_name, birth_date, phone_number, job, address, weight, height, "
                "number_children, number_pregnancies, number_miscarriages, blood_type, created_at) "
                "VALUES ('p1', 'Huda', '1990-01-01', '', '', '', 0, 0, 0, 0, 0, '', '2024-01-01T00:00:00+00:00')");
  }

  std::int64_t count(const std::string& sql) {
    db::Connection database(folders.database_file());
    return db::fetch_one(database, sql, {}, [](db::Statement& row) { return row.column_int64(0); });
  }

  std::optional<std::string> conn_status() {
    db::Connection database(folders.database_file());
    return db::fetch_optional(database, "SELECT value FROM config WHERE key = 'conn_status'", {},
                              [](db::Statement& row) { return row.column_text(0); });
  }

  // Every file in the papers folder is a paper's, and every paper's file is there.
  void expect_every_file_with_its_record() {
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(papers())) {
      files.insert("main/assets/papers/" + entry.path().filename().string());
    }
    db::Connection database(folders.database_file());
    const auto recorded = db::fetch_all(database, "SELECT file_path FROM papers", {},
                                        [](db::Statement& row) { return row.column_text(0); });
    EXPECT_EQ(files, std::set<std::string>(recorded.begin(), recorded.end()));
  }
};

// A stop signal cuts the form short while the database is held by another writer, or while the
// form's many names and documents are being stored: whatever it cut, after the next start every
// file in the papers folder has its record and nothing waits in main/.temp.
TEST_F(ProgramStop, AStopDuringAPaperFormLeavesEveryFileInThePapersFolderWithItsRecord) {
  struct Case {
    const char* name;
    bool database_held;
  };
  for (const Case c : {Case{"the form waits for another writer", true}, Case{"the form is being stored", false}}) {
    SCOPED_TRACE(c.name);
    TempDir case_temp;
    prepare_clinic_in(case_temp);
    const PaperForm form = paper_form(100, 1000);
    Program program(folders, with_test_hooks());
    ASSERT_TRUE(program.wait_for_interface()) << program.err();
    const std::uint16_t port = lan_port_of(program);
    ASSERT_NE(port, 0) << program.out();
    std::optional<db::Connection> writer;
    if (c.database_held) {
      writer.emplace(folders.database_file());
      writer->exec("BEGIN IMMEDIATE");
    }
    std::thread sender([&] { send_form(port, form); });
    // Every document has arrived (in main/.temp) when the program stops.
    EXPECT_TRUE(eventually([&] { return bytes_in(uploads()) >= form.document_bytes; }, 60s)) << program.err();
    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait_for_exit(), 0) << program.err();
    sender.join();
    writer.reset();

    Program next(folders);
    ASSERT_TRUE(next.wait_for_interface()) << next.err();
    EXPECT_EQ(next.stop(), 0) << next.err();
    expect_every_file_with_its_record();
    EXPECT_TRUE(fs::is_empty(uploads()));
    if (c.database_held) {
      EXPECT_TRUE(fs::is_empty(papers()));
    }
  }
}

// The window's saves go on while a large form is stored: its names are found once, and it writes
// its papers in short turns, letting a waiting save in between, so that no save waits anywhere
// near the 5 s it gives a busy database.
TEST_F(ProgramStop, APaperFormOfManyDocumentsAndNamesLetsTheWindowSavePatients) {
  prepare_clinic();
  const PaperForm form = paper_form(100, 1000);
  Program program(folders, with_test_hooks());
  ASSERT_TRUE(program.wait_for_interface()) << program.err();
  const std::uint16_t port = lan_port_of(program);
  ASSERT_NE(port, 0) << program.out();

  std::atomic<bool> answered = false;
  LanReply reply;
  const auto sent = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration form_took{};
  std::thread sender([&] {
    reply = send_form(port, form);
    form_took = std::chrono::steady_clock::now() - sent;
    answered = true;
  });
  // Patients saved one after the other from the start of the form to its answer, at least twenty.
  int saved = 0;
  std::vector<std::string> failures;
  std::chrono::steady_clock::duration longest_save{};
  while (!answered || saved < 20) {
    const std::string id = "patient-" + std::to_string(saved);
    const auto started = std::chrono::steady_clock::now();
    const auto created = command(program, "patients_create",
                                 nlohmann::json{{"data", patient_form(id, "Patient " + std::to_string(saved), {"Asthma"})},
                                                {"openSession", false}}
                                     .dump());
    longest_save = std::max(longest_save, std::chrono::steady_clock::now() - started);
    if (created.status != 200) failures.push_back(created.body);
    ++saved;
  }
  sender.join();
  const auto ms = [](auto duration) { return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count(); };
  std::printf("a form of 100 documents x 1,000 names: %lld ms; %d saves meanwhile, the longest %lld ms\n",
              static_cast<long long>(ms(form_took)), saved, static_cast<long long>(ms(longest_save)));
  EXPECT_EQ(program.stop(), 0) << program.err();
  EXPECT_EQ(reply.status, 200) << reply.body << reply.failure;
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << saved << " saves failed, the first: " << failures[0];
  EXPECT_EQ(count("SELECT COUNT(*) FROM papers"), 100);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tests"), 1000);
  EXPECT_EQ(count("SELECT COUNT(*) FROM papers__tests"), 100 * 1000);
  EXPECT_EQ(count("SELECT COUNT(*) FROM patients"), 1 + saved);
  expect_every_file_with_its_record();
}

// Another writer holds the database past the 5 s a write waits: a save from the window and a
// paper form fail with the clear text and an error line, never a panic; the link loop's status
// write says nothing louder than a debug line and is made again by the next cycle.
TEST_F(ProgramStop, AWriteThatMeetsABusyDatabaseFailsClearlyAndTheStatusWaitsForTheNextCycle) {
  prepare_clinic();
  Program program(folders, with_test_hooks());
  ASSERT_TRUE(program.wait_for_interface()) << program.err();
  const std::uint16_t port = lan_port_of(program);
  ASSERT_NE(port, 0) << program.out();
  // The station does not answer: every cycle stores "Disconnected".
  ASSERT_TRUE(eventually([&] { return conn_status() == "Disconnected"; }, 60s));

  db::Connection writer(folders.database_file());
  writer.exec("BEGIN IMMEDIATE");
  db::execute(writer, "UPDATE config SET value = 'Held' WHERE key = 'conn_status'");
  IpcReply saved;
  LanReply form;
  std::thread saving([&] {
    saved = command(program, "patients_create",
                    nlohmann::json{{"data", patient_form("p2", "Amira")}, {"openSession", false}}.dump());
  });
  std::thread sending([&] { form = send_form(port, paper_form(2, 3)); });
  // A cycle met the held database (a cycle comes every 5 s and waits 5 s for it).
  const bool cycle_waited = program.wait_for_output("the connection status waits for the next cycle");
  saving.join();
  sending.join();
  writer.exec("COMMIT");
  EXPECT_TRUE(cycle_waited) << program.out();
  EXPECT_TRUE(eventually([&] { return conn_status() == "Disconnected"; }, 60s)) << "the next cycle stores it again";
  EXPECT_EQ(program.stop(), 0) << program.err();

  const std::string busy(db::kBusyDatabaseText);
  EXPECT_EQ(saved.status, 400);
  EXPECT_EQ(saved.body, nlohmann::json(busy).dump());
  EXPECT_EQ(form.status, 500);
  EXPECT_EQ(form.body, busy);
  EXPECT_EQ(count("SELECT COUNT(*) FROM patients"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM papers") + count("SELECT COUNT(*) FROM tests"), 0);
  EXPECT_TRUE(fs::is_empty(papers()));
  EXPECT_TRUE(fs::is_empty(uploads()));
  const std::string log = read_text_file(folders.product_log());
  EXPECT_EQ(log.find("Panic happened"), std::string::npos) << log;
  EXPECT_NE(log.find("[ERROR] command patients_create was not done"), std::string::npos) << log;
  EXPECT_NE(log.find("[ERROR] POST /add-paper was not done: the database stayed busy"), std::string::npos) << log;
  const std::regex loud_link_line(R"(\[(ERROR|WARN|INFO)\][^\n]*connection status)");
  EXPECT_FALSE(std::regex_search(log, loud_link_line)) << log;
}

// What a backup export cut short had written is gone after a stop signal (the stop removes it) and
// after a kill (the next start does); names that merely look alike are the user's and stay.
TEST_F(ProgramStop, AStopDuringAnExportLeavesNoPartialArchiveOrSnapshot) {
  struct Case {
    const char* name;
    int signal;
  };
  for (const Case c : {Case{"a stop signal", SIGTERM}, Case{"a kill", SIGKILL}}) {
    SCOPED_TRACE(c.name);
    TempDir case_temp;
    prepare_clinic_in(case_temp);
    for (int i = 0; i < 8; ++i) {
      write_text_file(papers() / ("paper-" + std::to_string(i) + ".pdf"), std::string(2 << 20, char('a' + i)));
    }
    Program program(folders, with_test_hooks());
    ASSERT_TRUE(program.wait_for_interface()) << program.err();
    ASSERT_EQ(call(program, "test/hold-backup", R"({"held":true})").status, 200);
    std::thread exporting([&] { command(program, "export_backup"); });
    EXPECT_TRUE(eventually(
        [&] {
          return !names_like(desktop(), kPartialArchive).empty() && !names_like(folders.app_dir(), kSnapshot).empty();
        },
        60s))
        << program.err();
    ::kill(program.pid(), c.signal);
    const auto status = program.wait_for_exit();
    exporting.join();
    if (c.signal == SIGTERM) {
      EXPECT_EQ(status, 0) << program.err();
      EXPECT_TRUE(names_like(desktop(), kPartialArchive).empty());
      EXPECT_TRUE(names_like(folders.app_dir(), kSnapshot).empty());
    } else {
      EXPECT_EQ(names_like(desktop(), kPartialArchive).size(), 1u);
      EXPECT_EQ(names_like(folders.app_dir(), kSnapshot).size(), 1u);
    }
    EXPECT_TRUE(names_like(desktop(), kFinishedArchive).empty());

    // A crash of an older run left one more; the user keeps files of their own that look alike.
    write_text_file(folders.app_dir() / ".backup-snapshot-Crash0", "left by a crash");
    const std::vector<fs::path> look_alike = {
        desktop() / ".tellaro-quillon-backup-2026-03-05T10-07-09.zip.part-Ab3dE",
        desktop() / ".tellaro-quillon-backup-notes.zip.part-Ab3dEf",
        desktop() / "tellaro-quillon-backup-2026-03-05T10-07-09.zip.part-Ab3dEf",
        folders.app_dir() / ".backup-snapshot-Ab3dEf.keep",
        folders.app_dir() / ".restore-Ab3dEf",
    };
    for (const auto& path : look_alike) write_text_file(path, "the user's");
    Program next(folders);
    ASSERT_TRUE(next.wait_for_interface()) << next.err();
    EXPECT_TRUE(eventually(
        [&] {
          return names_like(desktop(), kPartialArchive).empty() && names_like(folders.app_dir(), kSnapshot).empty();
        },
        30s));
    EXPECT_EQ(next.stop(), 0) << next.err();
    for (const auto& path : look_alike) EXPECT_TRUE(fs::exists(path)) << path;
  }
}

// Closing the window is no stop signal: an export the doctor started finishes, whole, and the
// program ends after it; a stop signal during that wait still ends it within its grace, and the
// export's partial files with it.
TEST_F(ProgramStop, ClosingTheWindowLetsARunningExportFinish) {
  VirtualDisplay display;
  if (!display.available()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  struct Case {
    const char* name;
    bool signal_after_close;
  };
  for (const Case c : {Case{"the export finishes", false}, Case{"a stop signal comes meanwhile", true}}) {
    SCOPED_TRACE(c.name);
    TempDir case_temp;
    prepare_clinic_in(case_temp);
    write_text_file(papers() / "paper-1.pdf", std::string(4 << 20, 'p'));
    Program program(folders, with_test_hooks(display.name()));
    ASSERT_TRUE(program.wait_for_interface()) << program.out() << program.err();
    // The hold lets go by itself: the window's token stops working with the window.
    const auto hold = std::chrono::duration_cast<std::chrono::seconds>(4 * platform::kStopGrace + 4s);
    const auto held_at = std::chrono::steady_clock::now();
    ASSERT_EQ(call(program, "test/hold-backup",
                   nlohmann::json{{"held", true}, {"seconds", c.signal_after_close ? 600 : hold.count()}}.dump())
                  .status,
              200);
    std::thread exporting([&] { command(program, "export_backup"); });
    EXPECT_TRUE(eventually([&] { return !names_like(desktop(), kPartialArchive).empty(); }, 60s)) << program.err();
    ASSERT_EQ(command(program, "plugin:window|close").status, 200);
    ASSERT_TRUE(program.wait_for_output("the window is closed")) << program.out();

    if (c.signal_after_close) {
      const auto signalled = std::chrono::steady_clock::now();
      ::kill(program.pid(), SIGTERM);
      EXPECT_EQ(program.wait_for_exit(), 0) << program.err();
      // The stop's own bounds (its grace, the step under way, the replies), and a margin that the
      // machine's load decides.
      EXPECT_LT(std::chrono::steady_clock::now() - signalled, 2 * platform::kStopGrace + scaled(1s));
      exporting.join();
      EXPECT_TRUE(names_like(desktop(), kPartialArchive).empty());
      EXPECT_TRUE(names_like(desktop(), kFinishedArchive).empty());
      EXPECT_TRUE(names_like(folders.app_dir(), kSnapshot).empty());
      continue;
    }
    EXPECT_EQ(program.wait_for_exit(), 0) << program.err();
    // It lasted as long as the export did, well past a stop's grace after the close.
    EXPECT_GE(std::chrono::steady_clock::now() - held_at, hold);
    exporting.join();
    const auto archives = names_like(desktop(), kFinishedArchive);
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_TRUE(names_like(desktop(), kPartialArchive).empty());

    // The archive is whole: restored, it brings back the clinic as it was.
    {
      db::Connection database(folders.database_file());
      database.exec("DELETE FROM patients");
    }
    fs::remove(papers() / "paper-1.pdf");
    {
      Program restoring(folders, with_test_hooks());
      ASSERT_TRUE(restoring.wait_for_interface()) << restoring.err();
      const auto restored = command(restoring, "restore_backup",
                                    nlohmann::json{{"filePath", (desktop() / archives[0]).string()}}.dump());
      EXPECT_EQ(restored.status, 200) << restored.body;
      EXPECT_EQ(restoring.stop(), 0) << restoring.err();
    }
    Program after(folders);
    ASSERT_TRUE(after.wait_for_interface()) << after.err();
    EXPECT_EQ(after.stop(), 0) << after.err();
    EXPECT_EQ(count("SELECT COUNT(*) FROM patients WHERE id = 'p1'"), 1);
    EXPECT_EQ(read_text_file(papers() / "paper-1.pdf"), std::string(4 << 20, 'p'));
  }
}


// The program on a fraction of one processor (shared with a busy loop): saves from the window
// while a large form is stored each wait at most for the turn under way, however late the
// scheduler lets them run, and none fails.
TEST_F(ProgramStop, OnAFractionOfOneProcessorEverySaveWaitsAtMostForOneTurnOfAForm) {
  prepare_clinic();
  const PaperForm form = paper_form(100, 1000);
  Program program(folders, with_test_hooks());
  ASSERT_TRUE(program.wait_for_interface()) << program.err();
  const std::uint16_t port = lan_port_of(program);
  ASSERT_NE(port, 0) << program.out();
  const int cpu = a_processor_of_ours();
  pin_threads(program.pid(), cpu);
  BusyLoop busy(cpu);

  int saved = 0;
  std::vector<std::string> failures;
  const auto save = [&] {
    const std::string id = "patient-" + std::to_string(saved);
    const auto started = std::chrono::steady_clock::now();
    const auto created = command(program, "patients_create",
                                 nlohmann::json{{"data", patient_form(id, "Patient " + std::to_string(saved), {"Asthma"})},
                                                {"openSession", false}}
                                     .dump());
    if (created.status != 200) failures.push_back(created.body);
    ++saved;
    return std::chrono::steady_clock::now() - started;
  };
  // The control: saves on the same processor with nothing else to wait for.
  std::chrono::steady_clock::duration slowest_alone{};
  for (int i = 0; i < 3; ++i) slowest_alone = std::max(slowest_alone, save());

  std::atomic<bool> answered = false;
  LanReply reply;
  std::thread sender([&] {
    reply = send_form(port, form);
    answered = true;
  });
  std::vector<std::chrono::steady_clock::duration> during;
  while (!answered || during.size() < 20) during.push_back(save());
  sender.join();
  EXPECT_EQ(program.stop(), 0) << program.err();

  const auto ms = [](auto duration) { return std::chrono::duration_cast<std::chrono::milliseconds>(duration); };
  std::ranges::sort(during);
  const auto p99 = during[(during.size() * 99 - 1) / 100];
  const auto longest_turn = longest_turn_in(read_text_file(folders.product_log()));
  std::printf("on one shared processor: %zu saves during the form, p99 %lld ms, slowest %lld ms; alone %lld ms; "
              "longest turn %lld ms\n",
              during.size(), static_cast<long long>(ms(p99).count()), static_cast<long long>(ms(during.back()).count()),
              static_cast<long long>(ms(slowest_alone).count()), static_cast<long long>(longest_turn.count()));
  EXPECT_EQ(reply.status, 200) << reply.body << reply.failure;
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << saved << " saves failed, the first: " << failures[0];
  EXPECT_GT(longest_turn.count(), 0) << "the turns are logged";
  // A turn under way, then the save itself with the form's next turn queued beside it.
  EXPECT_LE(during.back(), longest_turn + 4 * slowest_alone);
  EXPECT_EQ(count("SELECT COUNT(*) FROM papers"), 100);
  expect_every_file_with_its_record();
}

// A stop signal once every document of a form is in the papers folder: the station is told the
// form was stored, and a later start finds each paper once.
TEST_F(ProgramStop, AStopAfterAFormsDocumentsAreStoredStillAnswersIt) {
  prepare_clinic();
  const PaperForm form = paper_form(300, 1, 1024);
  ProgramOptions options = with_test_hooks();
  options.environment.emplace_back("QUILLON_TEST_HOLD_PAPER_ANSWER", "1");
  Program program(folders, options);
  ASSERT_TRUE(program.wait_for_interface()) << program.err();
  const std::uint16_t port = lan_port_of(program);
  ASSERT_NE(port, 0) << program.out();
  LanReply reply;
  std::thread sender([&] { reply = send_form(port, form); });
  // The answer is held a moment once every document is in place: the stop comes then.
  ASSERT_TRUE(program.wait_for_output("test hook: the form is stored, its answer held")) << program.out();
  EXPECT_EQ(names_like(papers(), R"(paper-.*\.pdf)").size(), 300u);
  ::kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.wait_for_exit(), 0) << program.err();
  sender.join();
  EXPECT_EQ(reply.status, 200) << reply.body << reply.failure;

  Program next(folders);
  ASSERT_TRUE(next.wait_for_interface()) << next.err();
  EXPECT_EQ(next.stop(), 0) << next.err();
  EXPECT_EQ(count("SELECT COUNT(*) FROM papers"), 300);
  EXPECT_EQ(count("SELECT COUNT(DISTINCT file_path) FROM papers"), 300);
  expect_every_file_with_its_record();
}

// A kill (a power cut) while a form's files are in the papers folder and their records not yet
// committed, and while a template or a snapshot was being copied: the next start removes those
// files and partial copies by their exact names, and nothing that merely looks like them.
TEST_F(ProgramStop, AKillLeavesNoPaperFileWithoutItsRecordNorAPartialCopy) {
  prepare_clinic();
  ProgramOptions options = with_test_hooks();
  options.environment.emplace_back("QUILLON_TEST_HOLD_PAPER_COMMIT", "1");
  Program program(folders, options);
  ASSERT_TRUE(program.wait_for_interface()) << program.err();
  const std::uint16_t port = lan_port_of(program);
  ASSERT_NE(port, 0) << program.out();
  std::thread sender([&] { send_form(port, paper_form(20, 3)); });
  ASSERT_TRUE(program.wait_for_output("test hook: papers moved in, their commit held")) << program.out();
  EXPECT_FALSE(names_like(papers(), R"(paper-.*\.pdf)").empty()) << "the files are in place";
  ::kill(program.pid(), SIGKILL);
  program.wait_for_exit();
  sender.join();

  const fs::path assets = folders.main_dir() / "assets";
  const std::vector<fs::path> killed_copies = {
      assets / ".print-paper-0b9f6c1e-2d4a-4c8e-9f3b-5a6d7e8f9a0b.pdf.part-Ab3dEf",
      folders.app_dir() / ".backup-snapshot-Ab3dEf-journal",
  };
  const std::vector<fs::path> look_alike = {
      assets / ".print-paper-notes.pdf.part-Ab3dEf",
      assets / "print-paper-0b9f6c1e-2d4a-4c8e-9f3b-5a6d7e8f9a0b.pdf.part-Ab3dEf",
      folders.app_dir() / ".backup-snapshot-Ab3dEf-journal.keep",
      papers() / ".incoming-notes",
  };
  for (const auto& path : killed_copies) write_text_file(path, "cut short");
  for (const auto& path : look_alike) write_text_file(path, "the user's");
  {
    Program next(folders);
    ASSERT_TRUE(next.wait_for_interface()) << next.err();
    EXPECT_TRUE(eventually([&] { return std::ranges::none_of(killed_copies, [](const fs::path& p) { return fs::exists(p); }); },
                           30s));
    EXPECT_EQ(next.stop(), 0) << next.err();
  }
  for (const auto& path : look_alike) EXPECT_TRUE(fs::exists(path)) << path;
  fs::remove(papers() / ".incoming-notes");
  EXPECT_EQ(count("SELECT COUNT(*) FROM papers"), 0);
  expect_every_file_with_its_record();
}

// Closing the window while a form is still arriving lets it arrive, be stored and be answered;
// a form that starts after the close is refused, so that the program ends.
TEST_F(ProgramStop, ClosingTheWindowLetsAFormStillArrivingFinish) {
  VirtualDisplay display;
  if (!display.available()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  prepare_clinic();
  Program program(folders, with_test_hooks(display.name()));
  ASSERT_TRUE(program.wait_for_interface()) << program.out() << program.err();
  const std::uint16_t port = lan_port_of(program);
  ASSERT_NE(port, 0) << program.out();
  const PaperForm form = paper_form(5, 2);
  const std::string head = "POST /add-paper HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" +
                           std::string(kFormBoundary) + "\r\nContent-Length: " + std::to_string(form.body.size()) +
                           "\r\n\r\n";
  SlowSender arriving(port);
  ASSERT_TRUE(arriving.send(head + form.body.substr(0, form.body.size() / 2)));
  ASSERT_EQ(command(program, "plugin:window|close").status, 200);
  ASSERT_TRUE(program.wait_for_output("the window is closed")) << program.out();
  const LanReply late = send_form(port, paper_form(1, 1));
  EXPECT_EQ(late.status, 503) << late.body << late.failure;
  EXPECT_FALSE(late.header("retry-after").empty());
  ASSERT_TRUE(arriving.send(form.body.substr(form.body.size() / 2)));
  EXPECT_EQ(arriving.status(), 200);
  EXPECT_EQ(program.wait_for_exit(), 0) << program.err();
  EXPECT_EQ(count("SELECT COUNT(*) FROM papers"), 5);
  expect_every_file_with_its_record();
}

// A second start while a closed window's export finishes waits for that program to end, then
// opens its own window: the doctor is never left with nothing.
TEST_F(ProgramStop, ASecondStartDuringAClosedWindowsExportOpensOnceItEnds) {
  VirtualDisplay display;
  if (!display.available()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  prepare_clinic();
  Program program(folders, with_test_hooks(display.name()));
  ASSERT_TRUE(program.wait_for_interface()) << program.out() << program.err();
  ASSERT_EQ(call(program, "test/hold-backup", R"({"held":true,"seconds":8})").status, 200);
  std::thread exporting([&] { command(program, "export_backup"); });
  EXPECT_TRUE(eventually([&] { return !names_like(desktop(), kPartialArchive).empty(); }, 60s)) << program.err();
  ASSERT_EQ(command(program, "plugin:window|close").status, 200);
  ASSERT_TRUE(program.wait_for_output("the window is closed")) << program.out();

  Program second(folders, with_test_hooks(display.name()));
  EXPECT_TRUE(second.wait_for_interface(scaled(120s))) << second.out() << second.err();
  // It opened after the first had ended (its export whole), not in place of it.
  EXPECT_EQ(program.wait_for_exit(0s), std::optional<int>(0)) << program.err();
  exporting.join();
  EXPECT_EQ(names_like(desktop(), kFinishedArchive).size(), 1u);
  EXPECT_EQ(second.stop(), 0) << second.err();
}

}  // namespace
}  // namespace quillon::testing
