#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "fakes/http_peer.hpp"
#include "platform/single_instance.hpp"
#include "platform/stop_signals.hpp"
#include "support/program.hpp"
#include "support/raw_client.hpp"
#include "support/squat.hpp"
#include "support/temp_dir.hpp"

namespace quillon::testing {
namespace {

const std::string kDatabaseIssue = "There were an issue with the database. Please contact support.";
const std::regex kLogLine(R"(^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[[^\]\n]+\]\[(ERROR|WARN|INFO|DEBUG|TRACE)\] .*$)");

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A plain connection to the program's database file, for checks and for preparing cases.
class Database {
 public:
  explicit Database(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      throw std::runtime_error("cannot open " + file.string());
    }
    sqlite3_busy_timeout(db_, 5000);
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void execute(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string text = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(sql + ": " + text);
    }
  }
  std::optional<std::string> text(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    }
    std::optional<std::string> result;
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL) {
      result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    return result;
  }
  std::optional<std::string> conn_status() { return text("SELECT value FROM config WHERE key = 'conn_status'"); }

 private:
  sqlite3* db_ = nullptr;
};

int get_status(int port, const std::string& path) {
  httplib::Client client("127.0.0.1", port);
  client.set_tcp_nodelay(true);
  client.set_connection_timeout(5);
  auto response = client.Get(path.c_str());
  return response ? response->status : -1;
}

// One program's folders under a fresh temporary root.
struct ProgramCase : ::testing::Test {
  TempDir temp;
  ProgramFolders folders{temp.path()};

  // Starts the program, waits for the interface and stops it again.
  void run_once() {
    Program program(folders);
    ASSERT_TRUE(program.wait_for_interface()) << program.out() << program.err();
    ASSERT_EQ(program.stop(), 0) << program.err();
  }
};

TEST_F(ProgramCase, FirstStartCreatesTheFoldersAndTheDatabaseAndServes) {
  Program program(folders);
  ASSERT_TRUE(program.wait_for_interface()) << program.out() << program.err();
  EXPECT_EQ(count_of(program.out(), "\nInterface: ") + (program.out().rfind("Interface: ", 0) == 0), 1u);
  for (const auto& folder : {"main", "main/database", "main/assets", "main/assets/papers", "main/.temp"}) {
    EXPECT_TRUE(std::filesystem::is_directory(folders.app_dir() / folder)) << folder;
  }
  EXPECT_FALSE(std::filesystem::exists(folders.app_dir() / "restore-backup"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folders.database_file()));
  EXPECT_TRUE(std::filesystem::exists(folders.database_file().string() + "-wal"));
  EXPECT_EQ(get_status(program.port(), "/"), 200);
  EXPECT_EQ(program.stop(), 0) << program.err();

  Database db(folders.database_file());
  EXPECT_EQ(db.conn_status(), "Disconnected");
  EXPECT_EQ(db.text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(count_of(program.err(), kDatabaseIssue), 0u);
}

// The window layer is a module of its own: a headless process maps none of the GUI libraries, nor
// the libraries opened at their first use (HTTP requests, archives, digests, opening links).
TEST_F(ProgramCase, AHeadlessStartMapsNoWindowLibrary) {
  Program program(folders);
  ASSERT_TRUE(program.wait_for_interface()) << program.out() << program.err();
  const std::string mapped = program.mapped_files();
  ASSERT_NE(mapped.find("libsqlite3"), std::string::npos) << mapped;
  for (const char* library : {"libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcoregtk", "libgstreamer",
                              "tellaro-quillon-window", "libcurl", "libzip", "libcrypto", "libglib-2.0", "libjpeg",
                              "libzstd", "libbrotli"}) {
    EXPECT_EQ(mapped.find(library), std::string::npos) << library;
  }
  EXPECT_EQ(program.stop(), 0) << program.err();
}

TEST_F(ProgramCase, ConnStatusWrittenBetweenRunsIsResetAtStart) {
  run_once();
  Database(folders.database_file()).execute("UPDATE config SET value = 'Connected' WHERE key = 'conn_status'");
  Program program(folders);
  ASSERT_TRUE(program.wait_for_interface()) << program.err();
  EXPECT_EQ(Database(folders.database_file()).conn_status(), "Disconnected");
  EXPECT_EQ(program.stop(), 0);
}

TEST_F(ProgramCase, StopSignalsEndTheProgramCleanly) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    Program program(folders);
    ASSERT_TRUE(program.wait_for_interface()) << program.err();
    ::kill(program.pid(), signal_number);
    EXPECT_EQ(program.wait_for_exit(), 0) << program.err();
  }
  EXPECT_EQ(count_of(read_text_file(folders.product_log()), "[ERROR]"), 0u);
}

TEST_F(ProgramCase, LogLinesHaveOneFormatInStandardOutputAndBothFiles) {
  run_once();
  const std::string product = read_text_file(folders.product_log());
  const std::string extra = read_text_file(folders.extra_log());
  ASSERT_FALSE(product.empty());
  EXPECT_EQ(product, extra);
  EXPECT_EQ(product.find('\r'), std::string::npos);

  Program second(folders);
  ASSERT_TRUE(second.wait_for_interface()) << second.err();
  ASSERT_EQ(second.stop(), 0);
  const std::string added = read_text_file(folders.product_log()).substr(product.size());
  EXPECT_EQ(read_text_file(folders.extra_log()).substr(product.size()), added);

  // Every record of the run is on standard output too, in the same order, around the one
  // Interface line.
  std::vector<std::string> out_records;
  for (const auto& line : lines_of(second.out())) {
    if (line.rfind("Interface: ", 0) == 0) continue;
    EXPECT_TRUE(std::regex_match(line, kLogLine)) << line;
    out_records.push_back(line);
  }
  const auto file_records = lines_of(added);
  EXPECT_EQ(out_records, file_records);
  for (const auto& line : file_records) EXPECT_TRUE(std::regex_match(line, kLogLine)) << line;
}

// A log file over its size at start is begun anew, and so is one that the run's records would take
// past it; one with room for them is kept.
TEST_F(ProgramCase, LogFileOverTheLimitIsBegunAnewAndOneAtTheLimitKept) {
  struct Case {
    std::uintmax_t size;
    bool kept;
  };
  for (const Case c : {Case{40001, false}, Case{40000, false}, Case{30000, true}}) {
    SCOPED_TRACE(c.size);
    std::filesystem::create_directories(folders.log_dir());
    const std::string old_text(c.size, 'x');
    for (const auto& file : {folders.product_log(), folders.extra_log()}) std::ofstream(file) << old_text;
    run_once();
    for (const auto& file : {folders.product_log(), folders.extra_log()}) {
      const std::string text = read_text_file(file);
      const bool kept = text.rfind(old_text, 0) == 0;
      EXPECT_EQ(kept, c.kept) << file;
      EXPECT_LE(text.size(), 40000u) << file;
      EXPECT_TRUE(std::regex_match(lines_of(text).back(), kLogLine));
    }
  }
}

TEST_F(ProgramCase, SecondLaunchHandsOverAndExitsWithoutTouchingTheLogs) {
  const auto first_started = std::chrono::steady_clock::now();
  Program first(folders);
  ASSERT_TRUE(first.wait_for_interface()) << first.err();
  // The control, measured in this run on this machine: a whole start, init included.
  const auto first_start = std::chrono::steady_clock::now() - first_started;
  const std::string product = read_text_file(folders.product_log());
  const std::string extra = read_text_file(folders.extra_log());

  const auto started = std::chrono::steady_clock::now();
  Program second(folders);
  EXPECT_EQ(second.wait_for_exit(), 0);
  const auto took = std::chrono::steady_clock::now() - started;
  // Handing over is less than a start: it never waits out the hand-over's time-out.
  EXPECT_LT(took, 2 * first_start + 2s) << "the first start took "
                                         << std::chrono::duration_cast<std::chrono::milliseconds>(first_start).count()
                                         << " ms";
  EXPECT_EQ(second.err().find("did not answer"), std::string::npos) << second.err();
  EXPECT_EQ(second.out(), "");
  EXPECT_EQ(read_text_file(folders.product_log()), product);
  EXPECT_EQ(read_text_file(folders.extra_log()), extra);

  // A deep link of a second launch reaches the running program.
  Program linked(folders, {.arguments = {"tellaro-quillon://open/patient?id=7"}});
  EXPECT_EQ(linked.wait_for_exit(), 0);
  EXPECT_TRUE(first.wait_for_output("tellaro-quillon://open/patient?id=7")) << first.out();
  EXPECT_EQ(get_status(first.port(), "/"), 200);
  EXPECT_EQ(first.stop(), 0);
}

TEST_F(ProgramCase, StagedRestoreIsTheDatabaseThatOpens) {
  run_once();
  const auto staged = folders.app_dir() / "restore-backup";
  std::filesystem::copy(folders.main_dir(), staged, std::filesystem::copy_options::recursive);
  Database(staged / "database" / "database.v2.db")
      .execute("INSERT INTO config(key, value) VALUES ('restore_marker', 'restored')");
  std::ofstream(staged / "assets" / "papers" / "paper-from-backup.pdf") << "%PDF";
  Database(folders.database_file()).execute("INSERT INTO config(key, value) VALUES ('old_marker', 'old')");

  run_once();
  EXPECT_FALSE(std::filesystem::exists(staged));
  EXPECT_TRUE(std::filesystem::exists(folders.main_dir() / "assets" / "papers" / "paper-from-backup.pdf"));
  Database db(folders.database_file());
  EXPECT_EQ(db.text("SELECT value FROM config WHERE key = 'restore_marker'"), "restored");
  EXPECT_EQ(db.text("SELECT value FROM config WHERE key = 'old_marker'"), std::nullopt);
  EXPECT_EQ(db.conn_status(), "Disconnected");
}

// Changes the recorded checksum of the third migration, as if its text had changed after release.
void tamper_migration_checksum(const std::filesystem::path& database_file) {
  Database db(database_file);
  const auto table = db.text("SELECT name FROM sqlite_master WHERE type = 'table' AND sql LIKE '%checksum%'");
  ASSERT_TRUE(table);
  db.execute("UPDATE \"" + *table + "\" SET checksum = zeroblob(48) WHERE version = (SELECT version FROM \"" +
             *table + "\" ORDER BY version LIMIT 1 OFFSET 2)");
}

TEST_F(ProgramCase, TamperedMigrationChecksumWarnsOnceAndStartsAnyway) {
  run_once();
  tamper_migration_checksum(folders.database_file());
  const std::string log_before = read_text_file(folders.product_log());
  Program program(folders);
  ASSERT_TRUE(program.wait_for_interface()) << program.out() << program.err();
  EXPECT_EQ(get_status(program.port(), "/"), 200);
  EXPECT_EQ(program.stop(), 0);
  EXPECT_EQ(count_of(program.err(), kDatabaseIssue + "\n"), 1u) << program.err();
  const std::string added = read_text_file(folders.product_log()).substr(log_before.size());
  EXPECT_EQ(count_of(added, "[WARN] " + kDatabaseIssue + "\n"), 1u) << added;
  EXPECT_EQ(Database(folders.database_file()).conn_status(), "Disconnected");
}

TEST_F(ProgramCase, FileThatIsNotADatabaseStopsTheProgramWithAnErrorRecord) {
  std::filesystem::create_directories(folders.database_file().parent_path());
  std::ofstream(folders.database_file()) << std::string(4096, 'n') << "this is not a database";
  Program program(folders);
  const auto status = program.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_EQ(program.out().find("Interface: "), std::string::npos);
  const std::string log = read_text_file(folders.product_log());
  EXPECT_EQ(count_of(log, "[tellaro_quillon::utils::panic][ERROR] Panic happened : panicked at "), 1u) << log;
  EXPECT_EQ(count_of(program.err(), kDatabaseIssue), 0u);
}

TEST_F(ProgramCase, InitToInterfaceAnsweringOnAnExistingDatabase) {
  run_once();
  std::vector<double> spawn_to_answer;
  std::vector<double> init_reported;
  const std::regex init_line(R"(init finished in (\d+(?:\.\d+)?) ms)");
  for (int round = 0; round < 5; ++round) {
    const auto started = std::chrono::steady_clock::now();
    Program program(folders);
    ASSERT_TRUE(program.wait_for_interface()) << program.err();
    ASSERT_EQ(get_status(program.port(), "/"), 200);
    spawn_to_answer.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    std::smatch match;
    const std::string out = program.out();
    if (std::regex_search(out, match, init_line)) init_reported.push_back(std::stod(match[1]));
    ASSERT_EQ(program.stop(), 0);
  }
  std::sort(spawn_to_answer.begin(), spawn_to_answer.end());
  std::sort(init_reported.begin(), init_reported.end());
  ASSERT_EQ(init_reported.size(), 5u);
  std::printf("start to first answer (process start included), median of 5: %.1f ms\n", spawn_to_answer[2]);
  std::printf("init to interface listening, median of 5: %.1f ms\n", init_reported[2]);
  // Figures only (speed belongs in the benchmarks): each start answered within wait_for_interface's
  // time-out, and the reported init is a part of what was measured around it.
  EXPECT_LE(init_reported[2], spawn_to_answer[2]);
}

// The X window id of the top-level window titled `title`, from xwininfo's tree.
std::optional<std::string> window_id(const std::string& display, const std::string& title) {
  auto result = run_command({"xwininfo", "-root", "-tree"}, {{"DISPLAY", display}}, 10s);
  if (!result || result->status != 0) return std::nullopt;
  std::smatch match;
  const std::regex line("(0x[0-9a-f]+) \"" + title + "\"");
  if (!std::regex_search(result->out, match, line)) return std::nullopt;
  return match[1];
}

// How many colours the window shows; 0 when it cannot be captured.
std::size_t window_colours(const std::string& display, const std::string& window, const std::filesystem::path& file) {
  auto shot = run_command({"import", "-window", window, file.string()}, {{"DISPLAY", display}}, 30s);
  if (!shot || shot->status != 0) return 0;
  auto count = run_command({"convert", file.string(), "-format", "%k", "info:"}, {}, 30s);
  if (!count || count->status != 0) return 0;
  return std::stoul("0" + count->out);
}

bool installed(const std::string& tools) {
  return run_command({"sh", "-c", "for t in " + tools + "; do command -v $t || exit 1; done"})
             .value_or(CommandResult{})
             .status == 0;
}

std::filesystem::path artifacts_dir() {
  const auto folder = std::filesystem::path(QUILLON_PROGRAM_PATH).parent_path() / "artifacts";
  std::filesystem::create_directories(folder);
  return folder;
}

// Waits for a top-level window titled "Tellaro Quillon" whose _NET_WM_WINDOW_TYPE is (or is not) a dialog.
std::optional<std::string> wait_for_product_window(Program& program, const std::string& display, bool dialog) {
  for (auto deadline = std::chrono::steady_clock::now() + quillon::testing::scaled(60s); std::chrono::steady_clock::now() < deadline;) {
    if (auto window = window_id(display, "Tellaro Quillon")) {
      auto type = run_command({"xprop", "-id", *window, "_NET_WM_WINDOW_TYPE"}, {{"DISPLAY", display}}, 10s);
      const bool is_dialog = type && type->out.find("_NET_WM_WINDOW_TYPE_DIALOG") != std::string::npos;
      if (is_dialog == dialog) return window;
    }
    if (program.wait_for_exit(200ms)) return std::nullopt;
  }
  return std::nullopt;
}

TEST_F(ProgramCase, DatabaseWarningOnADisplayBlocksStartUpUntilClosed) {
  if (!installed("Xvfb xwininfo xprop xdotool import")) {
    GTEST_SKIP() << "Xvfb, x11-utils, xdotool or ImageMagick is not installed (scripts/setup.sh installs them)";
  }
  run_once();
  tamper_migration_checksum(folders.database_file());
  VirtualDisplay display;
  ASSERT_TRUE(display.available()) << "Xvfb did not start";
  Program program(folders, {.display = display.name()});

  const auto dialog = wait_for_product_window(program, display.name(), true);
  ASSERT_TRUE(dialog) << program.out() << program.err();
  window_colours(display.name(), *dialog, artifacts_dir() / "database-warning.png");
  // Init waits for the dialog: nothing is served yet.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(program.out().find("init finished"), std::string::npos);

  // Focus the dialog and press Return, as a user does to accept it (OK is its only button).
  auto pressed = run_command({"xdotool", "windowfocus", "--sync", *dialog, "key", "Return"}, {{"DISPLAY", display.name()}});
  ASSERT_TRUE(pressed && pressed->status == 0);
  EXPECT_TRUE(program.wait_for_output("init finished", 30s)) << program.out();
  EXPECT_TRUE(wait_for_product_window(program, display.name(), false)) << program.out() << program.err();
  EXPECT_EQ(program.stop(), 0) << program.err();
  EXPECT_EQ(count_of(program.err(), kDatabaseIssue), 0u);
}

// Waits until the page has drawn something: the window shows more than its background. How many
// colours it showed last, its screenshot in `screenshot`.
std::size_t wait_for_drawn_page(const std::string& display, const std::string& window,
                                const std::filesystem::path& screenshot) {
  std::size_t colours = 0;
  for (auto deadline = std::chrono::steady_clock::now() + quillon::testing::scaled(60s);
       colours <= 1 && std::chrono::steady_clock::now() < deadline;) {
    colours = window_colours(display, window, screenshot);
    if (colours <= 1) std::this_thread::sleep_for(500ms);
  }
  return colours;
}

TEST_F(ProgramCase, MainWindowShowsTheInterfaceOnADisplay) {
  if (!installed("Xvfb xwininfo xprop import")) {
    GTEST_SKIP() << "Xvfb, x11-utils or ImageMagick is not installed (scripts/setup.sh installs them)";
  }
  VirtualDisplay display;
  ASSERT_TRUE(display.available()) << "Xvfb did not start";
  Program program(folders, {.display = display.name()});

  const auto window = wait_for_product_window(program, display.name(), false);
  ASSERT_TRUE(window) << "no window titled \"Tellaro Quillon\"\n" << program.out() << program.err();

  const auto screenshot = artifacts_dir() / "main-window.png";
  const std::size_t colours = wait_for_drawn_page(display.name(), *window, screenshot);
  EXPECT_GT(colours, 1u) << "the window stayed blank; see " << screenshot << "\n" << program.out();
  std::printf("screenshot: %s (%zu colours)\n", screenshot.c_str(), colours);

  // A second launch with windows exits too, and the first keeps running.
  Program second(folders, {.display = display.name()});
  EXPECT_EQ(second.wait_for_exit(), 0);
  EXPECT_FALSE(program.wait_for_exit(100ms));
  EXPECT_EQ(program.stop(), 0) << program.err();
  EXPECT_TRUE(std::filesystem::is_regular_file(folders.database_file()));
  // The web view keeps its data (local storage among it) under the application folder.
  EXPECT_TRUE(std::filesystem::is_directory(folders.app_dir() / "webview"));
}

// ---- at rest

// Longer than a turn of the link loop (5 s), so that each interval holds one.
constexpr auto kQuietInterval = 6s;
// A thread that polls or spins costs about the whole of the interval; a program at rest, with its
// link loop, a few hundredths of it even under sanitizers.
constexpr double kRestingShare = 0.2;

// The share of one core that the program and its web view's processes use over a quiet interval,
// once they have settled: intervals follow one another, at least two (the first may still hold the
// end of the page's loading), until one is below `resting` or the (scaled) time runs out. The
// smallest share seen.
double share_at_rest(const Program& program, double resting = kRestingShare) {
  double least = 1e9;
  int intervals = 0;
  const auto deadline = std::chrono::steady_clock::now() + scaled(60s);
  do {
    const auto used_before = program.cpu_time();
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kQuietInterval);
    const std::chrono::duration<double> used = program.cpu_time() - used_before;
    least = std::min(least, used / (std::chrono::steady_clock::now() - started));
    ++intervals;
  } while ((intervals < 2 || least >= resting) && std::chrono::steady_clock::now() < deadline);
  return least;
}

int post_command(const Program& program, httplib::Client& client, const std::string& command) {
  const httplib::Headers headers{{"Authorization", "Bearer " + program.token()}};
  auto response = client.Post(("/ipc/" + command).c_str(), headers, "{}", "application/json");
  return response ? response->status : -1;
}

TEST_F(ProgramCase, AHeadlessProgramAtRestUsesNoCpu) {
  struct Case {
    const char* name;
    int commands_first;  // answered, back to back on one connection, before the quiet interval
  };
  for (const Case& c : {Case{"just started", 0}, Case{"after a run of commands", 200}}) {
    SCOPED_TRACE(c.name);
    TempDir root;
    Program program(ProgramFolders{root.path()});
    ASSERT_TRUE(program.wait_for_interface()) << program.err();
    httplib::Client client("127.0.0.1", program.port());
    client.set_tcp_nodelay(true);
    client.set_keep_alive(true);
    for (int i = 0; i < c.commands_first; ++i) ASSERT_EQ(post_command(program, client, "get_settings"), 200);
    const double share = share_at_rest(program);
    std::printf("headless, %s: %.2f%% of a core at rest\n", c.name, share * 100);
    EXPECT_LT(share, kRestingShare);
    EXPECT_EQ(program.stop(), 0) << program.err();
  }
}

TEST_F(ProgramCase, AWindowAtRestUsesNoCpu) {
  if (!installed("Xvfb xwininfo xprop import")) {
    GTEST_SKIP() << "Xvfb, x11-utils or ImageMagick is not installed (scripts/setup.sh installs them)";
  }
  VirtualDisplay display;
  ASSERT_TRUE(display.available()) << "Xvfb did not start";
  struct Case {
    const char* name;
    bool visit_open;  // the header then shows the current visit's heartbeat
    double resting;   // the share of a core allowed at rest
  };
  // The heartbeat's 30 frames a second are painted by the web view and shown by the program's window
  // thread (about a seventh of a core under sanitizers): still far from a spinning thread.
  for (const Case& c : {Case{"home page", false, kRestingShare}, Case{"a visit open", true, 0.4}}) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const ProgramFolders at{root.path()};
    if (c.visit_open) {
      Program headless(at);
      ASSERT_TRUE(headless.wait_for_interface()) << headless.err();
      ASSERT_EQ(headless.stop(), 0) << headless.err();
      Database database(at.database_file());
      database.execute(
          "INSERT INTO patients (id, full_name, birth_date, phone_number, gender, job, address, weight, height, "
          "number_children, number_pregnancies, number_miscarriages, blood_type, created_at) VALUES ('patient', "
          "'Maya Haddad', '1990-01-01T00:00:00+00:00', '', 'Female', '', '', 60, 170, 0, 0, 0, '', "
          "'2024-01-01T00:00:00+00:00')");
      database.execute(
          "INSERT INTO visits (id, patient_id, price, datetime, status) VALUES ('visit', 'patient', 0, "
          "'2024-01-01T10:00:00+00:00', 'Checking')");
    }
    Program program(at, {.display = display.name()});
    const auto window = wait_for_product_window(program, display.name(), false);
    ASSERT_TRUE(window) << program.out() << program.err();
    const auto screenshot = artifacts_dir() / (std::string("window-at-rest-") + (c.visit_open ? "visit" : "home") + ".png");
    ASSERT_GT(wait_for_drawn_page(display.name(), *window, screenshot), 1u) << "the window stayed blank";
    const double share = share_at_rest(program, c.resting);
    std::printf("window, %s: %.2f%% of a core at rest (program and web view)\n", c.name, share * 100);
    EXPECT_LT(share, c.resting);
    EXPECT_EQ(program.stop(), 0) << program.err();
  }
}

}  // namespace
}  // namespace quillon::testing

namespace quillon::testing {
namespace {

int call_plugin(const Program& program, const std::string& key, const std::string& body) {
  httplib::Client client("127.0.0.1", program.port());
  client.set_tcp_nodelay(true);
  const httplib::Headers headers{{"Authorization", "Bearer " + program.token()}};
  auto response = client.Post(("/ipc/" + httplib::detail::encode_query_param(key)).c_str(), headers, body, "application/json");
  return response ? response->status : -1;
}

TEST_F(ProgramCase, TheInterfaceCanRestartTheProgram) {
  Program program(folders);
  ASSERT_TRUE(program.wait_for_interface()) << program.err();
  ASSERT_EQ(call_plugin(program, "plugin:process|restart", "{}"), 200);
  // The same process starts again in place: a second interface line, the same single instance.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (count_of(program.out(), "Interface: ") < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(count_of(program.out(), "Interface: "), 2u) << program.out() << program.err();
  EXPECT_EQ(program.stop(), 0) << program.err();
}

// The "Interface: " lines of standard output, in order.
std::vector<std::string> interface_lines(const std::string& out) {
  std::vector<std::string> lines;
  for (std::size_t at = out.find("Interface: "); at != std::string::npos; at = out.find("Interface: ", at + 1)) {
    lines.push_back(out.substr(at, out.find('\n', at) - at));
  }
  return lines;
}

TEST_F(ProgramCase, ARestartKeepsTheInterfaceAddressAndTheMainToken) {
  Program program(folders);
  ASSERT_TRUE(program.wait_for_interface()) << program.err();
  ASSERT_EQ(call_plugin(program, "plugin:process|restart", "{}"), 200);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (interface_lines(program.out()).size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const auto lines = interface_lines(program.out());
  ASSERT_EQ(lines.size(), 2u) << program.out() << program.err();
  // The page open in a browser carries on: same address, same token.
  EXPECT_EQ(lines[1], lines[0]);
  EXPECT_EQ(call_plugin(program, "plugin:app|version", "{}"), 200);
  EXPECT_EQ(program.stop(), 0) << program.err();
}

TEST_F(ProgramCase, AFreshStartKeepsTheApplicationFolderPrivate) {
  Program program(folders);
  ASSERT_TRUE(program.wait_for_interface()) << program.err();
  namespace fs = std::filesystem;
  const auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
  const fs::perms folder = fs::perms::owner_all;
  const fs::perms file = fs::perms::owner_read | fs::perms::owner_write;
  const std::vector<std::pair<fs::path, fs::perms>> cases = {
      {folders.app_dir(), folder},
      {folders.main_dir(), folder},
      {folders.main_dir() / "database", folder},
      {folders.main_dir() / "assets", folder},
      {folders.main_dir() / ".temp", folder},
      {folders.log_dir(), folder},
      {folders.database_file(), file},
      {folders.database_file().string() + "-wal", file},
      {folders.database_file().string() + "-shm", file},
      {folders.product_log(), file},
      {folders.extra_log(), file},
  };
  for (const auto& [path, wanted] : cases) {
    ASSERT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(mode(path), wanted) << path;
  }
  // A picked file uploaded by the page.
  httplib::Client client("127.0.0.1", program.port());
  const auto uploaded = client.Post("/upload?name=a.pdf", {{"Authorization", "Bearer " + program.token()}}, "%PDF",
                                    "application/octet-stream");
  ASSERT_TRUE(uploaded);
  ASSERT_EQ(uploaded->status, 200);
  EXPECT_EQ(mode(nlohmann::json::parse(uploaded->body).get<std::string>()), file);
  EXPECT_EQ(program.stop(), 0) << program.err();
}

// What an older install left open to others is closed soon after the start, behind the interface.
TEST_F(ProgramCase, AStartClosesWhatAnOlderInstallLeftOpen) {
  namespace fs = std::filesystem;
  run_once();
  const fs::path folder = folders.main_dir() / "assets" / "papers" / "old";
  const fs::path paper = folder / "scan.pdf";
  fs::create_directories(folder);
  std::ofstream(paper) << "%PDF";
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read, fs::perm_options::replace);
  fs::permissions(paper, fs::perms::all, fs::perm_options::replace);

  Program program(folders);
  ASSERT_TRUE(program.wait_for_interface()) << program.err();
  const auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
  const auto deadline = std::chrono::steady_clock::now() + quillon::testing::scaled(60s);
  while (mode(paper) != (fs::perms::owner_read | fs::perms::owner_write) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(mode(paper), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode(folder), fs::perms::owner_all);
  EXPECT_EQ(program.stop(), 0) << program.err();
}

// The program's own runtime folder is taken when the shared one is not private; a second launch
// still finds the running program there.
void expect_start_and_hand_over(const ProgramFolders& folders, const ProgramOptions& options) {
  Program first(folders, options);
  ASSERT_TRUE(first.wait_for_interface()) << first.err();
  EXPECT_EQ(get_status(first.port(), "/"), 200);
  ProgramOptions second_options = options;
  second_options.arguments = {"tellaro-quillon://open/patient?id=9"};
  Program second(folders, second_options);
  EXPECT_EQ(second.wait_for_exit(), 0) << second.err();
  EXPECT_TRUE(first.wait_for_output("tellaro-quillon://open/patient?id=9")) << first.out();
  EXPECT_EQ(first.stop(), 0) << first.err();
}

TEST_F(ProgramCase, ARuntimeFolderTakenByAnotherUserDoesNotStopTheStart) {
  int number = 0;
  for (const auto& [name, way] : squat_cases()) {
    SCOPED_TRACE(name);
    // XDG_RUNTIME_DIR unset: the folder of the shared temporary folder comes next.
    const auto shared_tmp = folders.root / fmt::format("tmp-{}", number++);
    std::filesystem::create_directories(shared_tmp);
    const auto shared = shared_tmp / fmt::format("com.tellaro.quillon-{}", ::getuid());
    squat(shared, way);
    expect_start_and_hand_over(folders, {.environment = {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", shared_tmp.string()}}});
    EXPECT_TRUE(std::filesystem::is_directory(folders.app_dir() / "runtime"));
    EXPECT_NE(read_text_file(folders.product_log()).find("[WARN] runtime folder passed over, not private to this user: " +
                                                        shared.string() + ": "),
              std::string::npos);
  }
  // The runtime folder of the environment taken the same way.
  squat(folders.root / "xdg-runtime", Squat::OpenFolderOfAnotherUser);
  expect_start_and_hand_over(folders, {.environment = {{"XDG_RUNTIME_DIR", (folders.root / "xdg-runtime").string()},
                                                       {"TMPDIR", (folders.root / "tmp-0").string()}}});
}

TEST_F(ProgramCase, AnInstanceSocketNameTakenByAnotherUserDoesNotStopTheStart) {
  // A runtime folder whose path is too long for a socket file: the socket gets an abstract name,
  // which another user has bound first.
  const auto long_runtime = folders.root / std::string(110, 'r');
  std::filesystem::create_directories(long_runtime);
  std::filesystem::permissions(long_runtime, std::filesystem::perms::owner_all);
  AbstractNameSquatter squatter(platform::detail::instance_socket_name(folders.app_dir()));
  ASSERT_TRUE(squatter.bound());
  expect_start_and_hand_over(folders, {.environment = {{"XDG_RUNTIME_DIR", long_runtime.string()}}});
  EXPECT_FALSE(squatter.received_anything());
}

TEST_F(ProgramCase, AnOlderInstallIsMadePrivateAtStart) {
  namespace fs = std::filesystem;
  run_once();
  // What an install from before kept its files with: readable by all, folders open to all.
  const fs::path outside = folders.root / "outside.txt";
  write_text_file(outside, "not ours to change");
  fs::permissions(outside, fs::perms(0644));
  const std::vector<fs::path> files = {
      folders.product_log(),
      folders.extra_log(),
      folders.app_dir() / "station-settings.json",
      folders.app_dir() / "tellaro-quillon-backup-2025-11-02T09-15-00.zip",
      folders.database_file(),
      folders.main_dir() / "assets" / "print-paper-1.png",
      folders.main_dir() / "assets" / "papers" / "paper-1.jpeg",
      folders.main_dir() / "assets" / "papers" / "older" / "paper-2.pdf",
  };
  for (const auto& file : files) {
    if (!fs::exists(file)) write_text_file(file, "old");
  }
  fs::create_symlink(outside, folders.main_dir() / "assets" / "link-out");
  for (const auto& entry : fs::recursive_directory_iterator(folders.app_dir())) {
    if (entry.is_symlink()) continue;
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
  }
  fs::permissions(folders.app_dir(), fs::perms(0755));

  run_once();
  const auto mode = [](const fs::path& path) { return fs::symlink_status(path).permissions() & fs::perms::all; };
  for (const auto& file : files) EXPECT_EQ(mode(file), fs::perms(0600)) << file;
  for (const auto& entry : fs::recursive_directory_iterator(folders.app_dir())) {
    if (entry.is_symlink() || entry.is_socket()) continue;
    EXPECT_EQ(mode(entry.path()), entry.is_directory() ? fs::perms(0700) : fs::perms(0600)) << entry.path();
  }
  EXPECT_EQ(mode(folders.app_dir()), fs::perms(0700));
  // A link is not followed.
  EXPECT_EQ(mode(outside), fs::perms(0644));
}

TEST_F(ProgramCase, ATakenInterfacePortDoesNotStopTheProgram) {
  const HeldPort holder;
  ASSERT_TRUE(holder.held());
  const std::string taken = std::to_string(holder.port());

  Program program(folders, {.environment = {{"QUILLON_INTERFACE_PORT", taken}}});
  ASSERT_TRUE(program.wait_for_interface()) << program.err();
  EXPECT_NE(std::to_string(program.port()), taken);
  EXPECT_EQ(get_status(program.port(), "/"), 200);
  EXPECT_EQ(program.stop(), 0) << program.err();
}

// An update server that takes the check and holds its answer until released (or destroyed). The
// program reaches online services over https only.
class HeldUpdateServer {
 public:
  explicit HeldUpdateServer(const std::string& host) : peer_(host, HttpPeer::Scheme::Https) {
    peer_.server().Get(R"(/updates/.*)", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      asked_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
      response.status = 204;
    });
    peer_.start();
  }
  ~HeldUpdateServer() { release(); }

  // What a program needs to reach this server.
  std::vector<std::pair<std::string, std::string>> environment() const {
    return {{"QUILLON_ONLINE_SERVICES_URL", peer_.origin()}, {"QUILLON_CA_FILE", peer_.ca_file().string()}};
  }
  bool wait_for_check(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return asked_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool asked_ = false;
  bool released_ = false;
  HttpPeer peer_;
};

// A stop signal ends the program within its grace whatever still runs: here an update check that
// the server holds (the check's own time-out is 30 s).
TEST_F(ProgramCase, AStopSignalEndsTheProgramWhileACommandStillRuns) {
  HeldUpdateServer updates("127.0.0.57");
  Program program(folders, {.environment = updates.environment()});
  ASSERT_TRUE(program.wait_for_interface()) << program.err();
  std::thread check([&] { call_plugin(program, "plugin:updater|check", "{}"); });
  const bool asked = updates.wait_for_check(60s);

  const auto signalled = std::chrono::steady_clock::now();
  ::kill(program.pid(), SIGTERM);
  const auto status = program.wait_for_exit();
  const auto took = std::chrono::steady_clock::now() - signalled;
  updates.release();
  check.join();
  ASSERT_TRUE(asked) << program.err();
  EXPECT_EQ(status, 0) << program.err();
  std::printf("stop signal to exit with a command still running: %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  // The program's own grace, with a margin proportional to it.
  EXPECT_LT(took, 2 * platform::kStopGrace + 1s);
  const std::string log = read_text_file(folders.product_log());
  EXPECT_NE(log.find("[WARN] work still running"), std::string::npos) << log;
  EXPECT_EQ(count_of(log, "[ERROR]"), 0u) << log;
}

// Nor does a command still running hold up a restart: the program comes back within the grace and
// a start, with the same address and main token.
TEST_F(ProgramCase, ARestartComesWhileACommandStillRuns) {
  HeldUpdateServer updates("127.0.0.58");
  const auto launched = std::chrono::steady_clock::now();
  Program program(folders, {.environment = updates.environment()});
  ASSERT_TRUE(program.wait_for_interface()) << program.err();
  // The control, measured in this run: a whole start.
  const auto start = std::chrono::steady_clock::now() - launched;
  std::thread check([&] { call_plugin(program, "plugin:updater|check", "{}"); });
  const bool asked = updates.wait_for_check(60s);

  const auto restarting = std::chrono::steady_clock::now();
  const int restart = call_plugin(program, "plugin:process|restart", "{}");
  const auto deadline = restarting + 60s;
  while (interface_lines(program.out()).size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  const auto took = std::chrono::steady_clock::now() - restarting;
  updates.release();
  check.join();
  ASSERT_TRUE(asked) << program.err();
  EXPECT_EQ(restart, 200);
  const auto lines = interface_lines(program.out());
  ASSERT_EQ(lines.size(), 2u) << program.out() << program.err();
  EXPECT_EQ(lines[1], lines[0]);
  std::printf("restart asked to interface back with a command still running: %lld ms (a start: %lld ms)\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(start).count()));
  EXPECT_LT(took, 2 * (platform::kStopGrace + start) + 1s)
      << "a start took " << std::chrono::duration_cast<std::chrono::milliseconds>(start).count() << " ms";
  EXPECT_NE(read_text_file(folders.product_log()).find("[WARN] work still running"), std::string::npos);
  EXPECT_EQ(call_plugin(program, "plugin:app|version", "{}"), 200);
  EXPECT_EQ(program.stop(), 0) << program.err();
}

TEST_F(ProgramCase, TheInterfaceCanEndTheProgramWithAStatus) {
  Program program(folders);
  ASSERT_TRUE(program.wait_for_interface()) << program.err();
  ASSERT_EQ(call_plugin(program, "plugin:process|exit", R"({"code":3})"), 200);
  EXPECT_EQ(program.wait_for_exit(), 3) << program.err();
}

}  // namespace
}  // namespace quillon::testing
