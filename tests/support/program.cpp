/*
 * Runs child processes for tests and gathers what they write and how they end. Program starts the
 * program under test with a private environment, and two reader threads append its output to
 * strings guarded by one mutex, waking the waiting methods through a condition variable. Exit is
 * tracked apart from output: reap() stores the status once, and the waits build on it.
 * VirtualDisplay and run_command share the environment and pipe helpers but do their work in the
 * calling thread.
 */
#include "support/program.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace quillon::testing {
namespace {

using Environment = std::map<std::string, std::string>;

// Copies the environment of the test process without the variables that would tie a run to the
// user's session. Callers put their own values on top of the copy.
Environment inherited_environment() {
  Environment environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    // An entry without an equals sign has no name to store it under.
    if (equals == std::string::npos) continue;
    const std::string name = text.substr(0, equals);
    // The run gets its own folders, display and settings.
    if (name == "HOME" || name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name.rfind("XDG_", 0) == 0 ||
        name.rfind("QUILLON_", 0) == 0) {
      continue;
    }
    environment[name] = text.substr(equals + 1);
  }
  // GTK and WebKit keep caches for the process's life; they are not leaks of the program.
  if (!environment.count("ASAN_OPTIONS")) environment["ASAN_OPTIONS"] = "detect_leaks=0";
  return environment;
}

std::vector<std::string> flatten(const Environment& environment) {
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  return entries;
}

// Builds the null-terminated pointer array that the spawn calls expect. The pointers lead into the
// strings of `texts`, so that vector must outlive the result and stay unchanged.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Owns both ends of a pipe; -1 marks an end that was closed or handed over, so closing twice does
// nothing.
class Pipe {
 public:
  Pipe() {
    // Close-on-exec keeps other children from inheriting the write end, which would hold the
    // stream open after its real writer has gone.
    if (::pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  // Hands the descriptor to the caller, who must close it from then on.
  int release_read() { return std::exchange(fds_[0], -1); }
  void close_read() {
    if (fds_[0] >= 0) ::close(std::exchange(fds_[0], -1));
  }
  void close_write() {
    if (fds_[1] >= 0) ::close(std::exchange(fds_[1], -1));
  }

 private:
  int fds_[2] = {-1, -1};
};

// Folds both ways of ending into one number, as a shell does: exit code 3 gives 3, and death by
// SIGKILL (9) gives 137.
int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Starts a child with standard input from /dev/null and its output on the two given descriptors.
// The caller keeps its own copies of these and must close them. Gives the process id, or -1 when
// the start fails.
pid_t spawn(const std::vector<std::string>& argv, Environment environment, int out_fd, int err_fd, bool search_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 do not carry close-on-exec, so descriptors 1 and 2 survive the exec
  // while the pipe's own descriptors close.
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  // The test process blocks no signals of its own, but reset them for the child anyway.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  // An ignored signal stays ignored across exec, so these go back to their default action;
  // otherwise stop() might send a SIGTERM that has no effect.
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> arguments = argv;
  auto argument_pointers = pointers(arguments);
  // Kept in a named variable because the pointers built from it must stay valid until the spawn
  // call returns.
  auto environment_texts = flatten(environment);
  auto environment_pointers = pointers(environment_texts);
  pid_t pid = -1;
  // Both calls return an error number directly, with 0 for success; only the first looks the name
  // up in PATH.
  const int failed = search_path ? posix_spawnp(&pid, arguments[0].c_str(), &actions, &attributes,
                                                argument_pointers.data(), environment_pointers.data())
                                 : posix_spawn(&pid, arguments[0].c_str(), &actions, &attributes,
                                               argument_pointers.data(), environment_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return failed ? -1 : pid;
}

}  // namespace

Program::Program(const ProgramFolders& folders, ProgramOptions options) {
  for (const auto& folder : {folders.home(), folders.data_home(), folders.runtime_dir()}) {
    std::filesystem::create_directories(folder);
  }
  // Replaces the mode with 0700, as the XDG base directory rules demand of a runtime folder.
  std::filesystem::permissions(folders.runtime_dir(), std::filesystem::perms::owner_all);

  Environment environment = inherited_environment();
  environment["HOME"] = folders.home().string();
  environment["XDG_DATA_HOME"] = folders.data_home().string();
  environment["XDG_RUNTIME_DIR"] = folders.runtime_dir().string();
  environment["XDG_CONFIG_HOME"] = (folders.root / "config").string();
  environment["XDG_CACHE_HOME"] = (folders.root / "cache").string();
  environment["XDG_DESKTOP_DIR"] = (folders.home() / "Desktop").string();
  environment["QUILLON_INTERFACE_PORT"] = "0";
  environment["QUILLON_LAN_PORT"] = "0";
  environment["QUILLON_LOCAL_IP"] = "127.0.0.1";
  if (options.display) {
    environment["DISPLAY"] = *options.display;
  } else {
    environment["QUILLON_HEADLESS"] = "1";
  }
  // Applied last, so that a caller's value replaces the defaults set above.
  for (const auto& [name, value] : options.environment) environment[name] = value;

  // Another build of the program may be measured against the same tests (figures before a change).
  const char* other_build = std::getenv("QUILLON_TEST_PROGRAM_PATH");
  std::vector<std::string> argv{other_build != nullptr ? other_build : QUILLON_PROGRAM_PATH};
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());

  Pipe out;
  Pipe err;
  pid_ = spawn(argv, environment, out.write_end(), err.write_end(), false);
  // Thrown before the reader threads start, so only the pipes need releasing, which their
  // destructors do.
  if (pid_ < 0) throw std::runtime_error("cannot start " + argv[0]);
  // The parent must drop its write ends, or the readers would never see the end of the streams.
  out.close_write();
  err.close_write();
  // Each reader takes over its descriptor and closes it in collect(). Reading both streams at the
  // same time keeps the program from blocking on a full pipe.
  out_reader_ = std::thread([this, fd = out.release_read()] { collect(fd, out_); });
  err_reader_ = std::thread([this, fd = err.release_read()] { collect(fd, err_); });
}

Program::~Program() {
  // The program is stopped before the joins, since a reader returns only when its stream ends.
  if (!status_) stop(scaled(20s));
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

// Runs on a reader thread until the stream ends or fails. The lock is taken only after read()
// returns, so a silent program does not block the accessors.
void Program::collect(int fd, std::string& into) {
  char buffer[8192];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof(buffer));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    std::lock_guard lock(mutex_);
    into.append(buffer, std::size_t(count));
    changed_.notify_all();
  }
  ::close(fd);
  std::lock_guard lock(mutex_);
  // Waiters also watch this count: at 0 no more output can come, so they give up before their
  // time-out.
  --open_streams_;
  changed_.notify_all();
}

bool Program::wait_for_output(const std::string& text, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    // The wait also ends when both streams have closed, so the text is searched for again
    // afterwards to tell the two cases apart.
    return out_.find(text) != std::string::npos || open_streams_ == 0;
  }) && out_.find(text) != std::string::npos;
}

bool Program::wait_for_interface(std::chrono::milliseconds timeout) {
  // The closing newline is part of the pattern, so a line that has arrived only in part does not
  // match with a shortened token.
  static const std::regex line(R"((?:^|\n)Interface: (http://127\.0\.0\.1:(\d+)/#token=([^\s]+))\n)");
  std::unique_lock lock(mutex_);
  std::smatch match;
  const bool found = changed_.wait_for(lock, timeout, [&] {
    return std::regex_search(out_, match, line) || open_streams_ == 0;
  });
  if (!found || match.empty()) return false;
  // The match refers to positions inside out_, so its parts are copied while the lock is still
  // held.
  url_ = match[1];
  port_ = std::stoi(match[2]);
  token_ = match[3];
  return true;
}

// Collects the exit status at most once. After that the kernel may give the process id to another
// process, so a stored status answers without a further waitpid.
bool Program::reap(bool block) {
  if (status_) return true;
  int raw = 0;
  pid_t done;
  do {
    done = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  // Without blocking, waitpid returns 0 while the program still runs, and the status stays unset.
  if (done == pid_) status_ = decode_status(raw);
  return status_.has_value();
}

std::optional<int> Program::wait_for_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!reap(false)) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
  // Everything the program wrote is collected once both streams have ended.
  std::unique_lock lock(mutex_);
  // This wait has its own limit, because a process started by the program may still hold a stream
  // open; the status is returned either way.
  changed_.wait_for(lock, scaled(10s), [&] { return open_streams_ == 0; });
  return status_;
}

int Program::stop(std::chrono::milliseconds timeout) {
  // A program already reaped gets no signal, as its id may belong to another process by now.
  if (!status_) ::kill(pid_, SIGTERM);
  if (auto status = wait_for_exit(timeout)) return *status;
  ::kill(pid_, SIGKILL);
  // SIGKILL cannot be caught, so a blocking wait is fine here. It stores the status, which keeps
  // the destructor from stopping the program again.
  reap(true);
  return -1;
}

std::string Program::out() const {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string Program::err() const {
  std::lock_guard lock(mutex_);
  return err_;
}

// Starts Xvfb and waits for the line that tells its display number. The name stays empty when the
// start fails or no full line arrives.
VirtualDisplay::VirtualDisplay(int width, int height) {
  Pipe number;
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const std::vector<std::string> argv{"Xvfb",         "-displayfd", "3", "-screen", "0",
                                      std::to_string(width) + "x" + std::to_string(height) + "x24",
                                      "-nolisten", "tcp", "-noreset"};
  // Xvfb writes the display number it chose to descriptor 3.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, null_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, null_fd, 2);
  posix_spawn_file_actions_adddup2(&actions, number.write_end(), 3);
  std::vector<std::string> arguments = argv;
  auto argument_pointers = pointers(arguments);
  auto environment_texts = flatten(inherited_environment());
  auto environment_pointers = pointers(environment_texts);
  const int failed = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argument_pointers.data(),
                                  environment_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(null_fd);
  // With this copy closed, an Xvfb that exits early ends the stream, and the loop below stops
  // instead of waiting out its time.
  number.close_write();
  if (failed) {
    pid_ = -1;
    return;
  }
  std::string text;
  char buffer[32];
  pollfd entry{number.read_end(), POLLIN, 0};
  while (text.find('\n') == std::string::npos && ::poll(&entry, 1, 10000) > 0) {
    const ssize_t count = ::read(number.read_end(), buffer, sizeof(buffer));
    if (count <= 0) break;
    text.append(buffer, std::size_t(count));
  }
  // The text "99\n" gives the name ":99".
  if (text.find('\n') != std::string::npos) name_ = ":" + text.substr(0, text.find('\n'));
}

VirtualDisplay::~VirtualDisplay() {
  // A failed start leaves -1 here, and kill() with -1 would signal every process the user may
  // signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int raw = 0;
  ::waitpid(pid_, &raw, 0);
}

// Reads the command's output in the calling thread until it ends or the deadline passes. Standard
// error is discarded, and the program is looked up in PATH.
std::optional<CommandResult> run_command(const std::vector<std::string>& argv,
                                         const std::vector<std::pair<std::string, std::string>>& environment,
                                         std::chrono::milliseconds timeout) {
  Environment full = inherited_environment();
  for (const auto& [name, value] : environment) full[name] = value;
  Pipe out;
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = spawn(argv, full, out.write_end(), null_fd, true);
  ::close(null_fd);
  out.close_write();
  if (pid < 0) return std::nullopt;

  CommandResult result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[8192];
  pollfd entry{out.read_end(), POLLIN, 0};
  bool timed_out = false;
  for (;;) {
    // Worked out anew on each turn, so that output arriving in small pieces cannot stretch the
    // total time.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    const int ready = ::poll(&entry, 1, int(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t count = ::read(out.read_end(), buffer, sizeof(buffer));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    result.out.append(buffer, std::size_t(count));
  }
  // Killed before the wait below, which would otherwise last as long as the command does. Output
  // gathered up to then is dropped.
  if (timed_out) ::kill(pid, SIGKILL);
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) return std::nullopt;
  result.status = decode_status(raw);
  return result;
}

namespace {

// The fields of /proc/<pid>/stat after the command name, which may hold spaces and parentheses.
std::vector<std::string> stat_fields(const std::filesystem::path& stat_file) {
  std::ifstream file(stat_file);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The last closing parenthesis ends the name: "7 (a) b) S 1" leaves "S" as field 0 and "1" as
  // field 1.
  const auto name_end = text.rfind(')');
  std::vector<std::string> fields;
  if (name_end == std::string::npos) return fields;
  std::istringstream rest(text.substr(name_end + 1));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

}  // namespace

// Takes one snapshot of /proc, mapping each parent to its children and each process to its ticks,
// then adds up the tree below the program.
std::chrono::milliseconds Program::cpu_time() const {
  // Fields after the name: state is 0, parent 1, user time 11, system time 12 (in clock ticks).
  std::map<pid_t, std::vector<pid_t>> children;
  std::map<pid_t, long long> ticks;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto fields = stat_fields(entry.path() / "stat");
    if (fields.size() < 13) continue;  // it ended meanwhile
    const pid_t pid = std::stoi(name);
    children[std::stoi(fields[1])].push_back(pid);
    ticks[pid] = std::stoll(fields[11]) + std::stoll(fields[12]);
  }
  long long total = 0;
  std::vector<pid_t> tree{pid_};
  // Walks by index because the list grows during the loop: each process appends its children,
  // which are visited in turn.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    total += ticks[tree[i]];
    const auto& below = children[tree[i]];
    tree.insert(tree.end(), below.begin(), below.end());
  }
  // Ticks become milliseconds: 250 ticks at 100 a second give 2500.
  return std::chrono::milliseconds(total * 1000 / ::sysconf(_SC_CLK_TCK));
}

std::string Program::mapped_files() const {
  std::ifstream maps("/proc/" + std::to_string(pid_) + "/maps");
  return std::string((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
}

}  // namespace quillon::testing
