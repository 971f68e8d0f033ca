#include "utils/log.hpp"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <sys/stat.h>

#include "utils/error.hpp"

namespace quillon::logging {
namespace {

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "TRACE";
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Trace: return spdlog::level::trace;
  }
  return spdlog::level::trace;
}

Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::critical:
    case spdlog::level::err: return Level::Error;
    case spdlog::level::warn: return Level::Warn;
    case spdlog::level::info: return Level::Info;
    case spdlog::level::debug: return Level::Debug;
    default: return Level::Trace;
  }
}

// spdlog names its levels "error", "warning", ...; the log promises "ERROR", "WARN", ...
class UpperLevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    const std::string_view name = level_name(from_spdlog(msg.level));
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<spdlog::custom_flag_formatter> clone() const override {
    return std::make_unique<UpperLevelFlag>();
  }
};

std::unique_ptr<spdlog::formatter> make_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, "\n");
  formatter->add_flag<UpperLevelFlag>('*').set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%*] %v");
  return formatter;
}

// A standard stream as a target: every record one whole line, flushed at once, so that readers
// of a pipe see lines as they happen.
class StreamSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit StreamSink(std::FILE* stream) : stream_(stream) { set_formatter(make_formatter()); }
  StreamSink(const StreamSink&) = delete;
  StreamSink& operator=(const StreamSink&) = delete;

  void print_raw(std::string_view line) {
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stream_);
    std::fputc('\n', stream_);
    std::fflush(stream_);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    std::fwrite(line.data(), 1, line.size(), stream_);
    std::fflush(stream_);
  }
  void flush_() override { std::fflush(stream_); }

 private:
  std::FILE* stream_;
};

// A log file: begun anew when it is past kMaxLogFileSize at start; during the run, before a record
// would take it past that size, it becomes the older file ("<name>.1.log", one kept) and a new
// one is begun.
using FileSink = spdlog::sinks::rotating_file_sink<std::mutex>;

// Descriptors for the signal path: standard output and the two files, opened on their own.
std::array<std::atomic<int>, 3> signal_fds{-1, -1, -1};
// Set anew by each open_targets, so that a rotation of files it no longer writes leaves them alone.
std::atomic<unsigned> targets_generation{0};
// Held while the descriptors are set or closed, and while a rotation hands one on.
std::mutex signal_fds_mutex;

std::shared_ptr<FileSink> open_file_sink(const std::filesystem::path& path, std::size_t index) {
  std::error_code error;
  if (std::filesystem::file_size(path, error) > kMaxLogFileSize && !error) {
    std::filesystem::remove(path, error);
    if (error) throw Error(fmt::format("cannot begin the log file {} anew: {}", path.string(), error.message()));
  }
  spdlog::file_event_handlers private_file;
  private_file.after_open = [index, generation = targets_generation.load(), opened = false](
                                const spdlog::filename_t&, std::FILE* file) mutable {
    ::fchmod(::fileno(file), 0600);
    ::fcntl(::fileno(file), F_SETFD, FD_CLOEXEC);
    // The file a rotation begins takes over the signal path's descriptor, by its number, so that
    // a handler never writes to a descriptor just closed.
    if (!std::exchange(opened, true)) return;
    std::lock_guard lock(signal_fds_mutex);
    const int signal_fd = signal_fds[index + 1].load();
    if (signal_fd >= 0 && generation == targets_generation.load()) ::dup3(::fileno(file), signal_fd, O_CLOEXEC);
  };
  try {
    auto sink = std::make_shared<FileSink>(path.string(), kMaxLogFileSize, 1, false, private_file);
    sink->set_formatter(make_formatter());
    return sink;
  } catch (const spdlog::spdlog_ex& failure) {
    throw Error(fmt::format("cannot open the log file {}: {}", path.string(), failure.what()));
  }
}

struct Targets {
  std::shared_ptr<StreamSink> standard_output;
  std::vector<std::shared_ptr<FileSink>> files;
};

std::mutex open_mutex;
std::atomic<PeerLines*> program_peer_lines{nullptr};
std::shared_ptr<Targets> open_targets_now;  // read with std::atomic_load

StreamSink& standard_error_sink() {
  static StreamSink sink(stderr);
  return sink;
}

// Under signal_fds_mutex.
void close_signal_fds() {
  for (std::size_t i = 1; i < signal_fds.size(); ++i) {
    const int fd = signal_fds[i].exchange(-1);
    if (fd >= 0) ::close(fd);
  }
  signal_fds[0] = -1;
}

// Stack-only text building for the signal path.
class FixedLine {
 public:
  void append(std::string_view text) noexcept {
    const std::size_t room = buffer_.size() - 1 - size_;
    const std::size_t count = text.size() < room ? text.size() : room;
    std::memcpy(buffer_.data() + size_, text.data(), count);
    size_ += count;
  }
  void append_number(long value, int width) noexcept {
    char digits[24];
    int count = 0;
    do {
      digits[count++] = char('0' + value % 10);
      value /= 10;
    } while (value > 0 && count < 20);
    while (count < width) digits[count++] = '0';
    while (count > 0) append(std::string_view(&digits[--count], 1));
  }
  void end_line() noexcept {
    buffer_[size_++] = '\n';
  }
  std::string_view text() const noexcept { return {buffer_.data(), size_}; }

 private:
  std::array<char, 8192> buffer_{};
  std::size_t size_ = 0;
};

void write_fully(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(std::size_t(written));
  }
}

}  // namespace

void open_targets(const std::string& folder, std::string_view product_name) {
  // A log begun anew starts the peers' lines anew: what was left out is told where it was.
  if (auto* lines = program_peer_lines.load()) lines->flush();
  std::lock_guard lock(open_mutex);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw Error(fmt::format("cannot create the log folder {}: {}", folder, error.message()));

  ++targets_generation;
  auto targets = std::make_shared<Targets>();
  targets->standard_output = std::make_shared<StreamSink>(stdout);
  std::array<int, 2> fds{-1, -1};
  const std::array<std::string, 2> names{std::string(product_name), "logs"};
  try {
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto path = std::filesystem::path(folder) / (names[i] + ".log");
      targets->files.push_back(open_file_sink(path, i));
      fds[i] = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
  } catch (...) {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
    throw;
  }

  std::lock_guard fds_lock(signal_fds_mutex);
  close_signal_fds();
  signal_fds[0] = STDOUT_FILENO;
  signal_fds[1] = fds[0];
  signal_fds[2] = fds[1];
  std::atomic_store(&open_targets_now, std::move(targets));
}

void close_targets() {
  if (auto* lines = program_peer_lines.load()) lines->flush();
  std::lock_guard lock(open_mutex);
  {
    std::lock_guard fds_lock(signal_fds_mutex);
    close_signal_fds();
  }
  std::atomic_store(&open_targets_now, std::shared_ptr<Targets>());
}

void write(Level level, std::string_view target, std::string_view message) {
  const spdlog::details::log_msg record(spdlog::source_loc{}, target, to_spdlog(level), message);
  const auto targets = std::atomic_load(&open_targets_now);
  if (!targets) {
    standard_error_sink().log(record);
    return;
  }
  targets->standard_output->log(record);
  for (const auto& file : targets->files) {
    // A record that cannot be written to a file (a full disk) is on standard output still.
    try {
      file->log(record);
      file->flush();
    } catch (const std::exception&) {
    }
  }
}

void write_from_signal_handler(Level level, std::string_view target, std::string_view message) noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Civil date from days since the epoch (H. Hinnant's algorithm): gmtime is not signal-safe.
  const long seconds = long(now.tv_sec);
  const long days = seconds / 86400;
  const long of_day = seconds % 86400;
  const long z = days + 719468;
  const long era = z / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long day = doy - (153 * mp + 2) / 5 + 1;
  const long month = mp < 10 ? mp + 3 : mp - 9;
  const long year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  FixedLine line;
  line.append("[");
  line.append_number(year, 4);
  line.append("-");
  line.append_number(month, 2);
  line.append("-");
  line.append_number(day, 2);
  line.append("][");
  line.append_number(of_day / 3600, 2);
  line.append(":");
  line.append_number(of_day % 3600 / 60, 2);
  line.append(":");
  line.append_number(of_day % 60, 2);
  line.append("][");
  line.append(target);
  line.append("][");
  line.append(level_name(level));
  line.append("] ");
  line.append(message);
  line.end_line();

  bool written = false;
  for (const auto& slot : signal_fds) {
    const int fd = slot.load();
    if (fd < 0) continue;
    write_fully(fd, line.text());
    written = true;
  }
  if (!written) write_fully(STDERR_FILENO, line.text());
}

void print_line(std::string_view line) {
  const auto targets = std::atomic_load(&open_targets_now);
  if (targets) {
    targets->standard_output->print_raw(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Each peer and kind of line is an entry from its first line written until its interval is over;
// an entry with lines left out is written (its count) and dropped by a timer thread, started with
// the first line left out, which sleeps while no count waits.
//
// Across all peers, the lines written in an interval (first lines and the counts of each peer) take
// at most kBytesAnInterval; the rest are counted together, in one line an interval. A peer cannot
// push a line out of the older log file in less than an hour of a minute's interval: it leaves at
// the second rotation after it, when the newer file has taken more than kMaxLogFileSize less one
// line (at most kBytesAnInterval), 39,520 bytes; in an hour the peers have at most 60 intervals of
// kBytesAnInterval and one count of the rest (under 163 bytes: a 64-byte target, a 20-digit count),
// 60 * (480 + 163) = 38,580 bytes.
struct PeerLines::State {
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kBytesAnInterval = 480;
  // A longer message is cut, so that every line fits the bytes of an interval.
  static constexpr std::size_t kMostMessageBytes = 300;

  struct Entry {
    Clock::time_point until;
    std::uint64_t left_out = 0;
    Level level = Level::Warn;
    std::string target;
  };

  explicit State(std::chrono::milliseconds interval) : interval(interval) {}

  const Clock::duration interval;
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::pair<std::string, std::string>, Entry> entries;  // by (peer, kind)
  Entry rest;  // the lines past the bytes of an interval
  Clock::time_point spending_until;
  std::size_t spent = 0;
  std::thread timer;
  bool stopping = false;

  // Under the lock: whether a record of `message` fits what is left of this interval's bytes; it
  // is taken when it does.
  bool take_room(Clock::time_point now, std::string_view target, Level level, std::string_view message) {
    if (now >= spending_until) {
      spending_until = now + interval;
      spent = 0;
    }
    // "[YYYY-MM-DD][HH:MM:SS][" target "][" level "] " message "\n"
    const std::size_t bytes = 23 + target.size() + 2 + level_name(level).size() + 2 + message.size() + 1;
    if (spent + bytes > kBytesAnInterval) return false;
    spent += bytes;
    return true;
  }

  // Under the lock: `count` more lines counted with the rest.
  void leave_to_rest(Clock::time_point now, Level level, std::string_view target, std::uint64_t count) {
    if (rest.left_out == 0) {
      rest = {now + interval, 0, level, std::string(target)};
      count_waits();
    }
    rest.left_out += count;
  }

  // Under the lock: the count of `key`, when there is one, is written (or left to the rest) and
  // set back.
  void write_count(Clock::time_point now, const std::pair<std::string, std::string>& key, Entry& entry, bool charged) {
    if (entry.left_out == 0) return;
    const std::string line = fmt::format("{}: {} more {} were left out of the log", key.first, entry.left_out, key.second);
    if (!charged || take_room(now, entry.target, entry.level, line)) {
      logging::write(entry.level, entry.target, line);
    } else {
      leave_to_rest(now, entry.level, entry.target, entry.left_out);
    }
    entry.left_out = 0;
  }

  void write_rest_count() {
    if (rest.left_out == 0) return;
    logging::write(rest.level, rest.target, fmt::format("{} more lines of peers were left out of the log", rest.left_out));
    rest.left_out = 0;
  }

  // Under the lock: writes the counts of the entries whose interval is over and drops those
  // entries; with `all`, every count, outside the bytes of an interval (the log is closing or
  // begun anew), and the bytes start anew.
  void write_due(Clock::time_point now, bool all) {
    for (auto it = entries.begin(); it != entries.end();) {
      if (!all && it->second.until > now) {
        ++it;
        continue;
      }
      write_count(now, it->first, it->second, !all);
      it = entries.erase(it);
    }
    if (all || rest.until <= now) write_rest_count();
    if (all) spending_until = {};
  }

  // When the next count is due; the end of time when none waits.
  Clock::time_point next_due() const {
    auto due = rest.left_out > 0 ? rest.until : Clock::time_point::max();
    for (const auto& [key, entry] : entries) {
      if (entry.left_out > 0) due = std::min(due, entry.until);
    }
    return due;
  }

  void run_timer() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      const auto due = next_due();
      if (due == Clock::time_point::max()) {
        changed.wait(lock);
      } else if (changed.wait_until(lock, due) == std::cv_status::timeout) {
        write_due(Clock::now(), false);
      }
    }
  }

  // Under the lock: a count now waits.
  void count_waits() {
    if (!timer.joinable()) {
      timer = std::thread([this] { run_timer(); });
    } else {
      changed.notify_one();
    }
  }
};

namespace {

// `text` cut to at most `most` bytes, on a character's boundary, with "…" when it was cut.
std::string cut_to(std::string text, std::size_t most) {
  if (text.size() <= most) return text;
  constexpr std::string_view kEllipsis = "\u2026";
  std::size_t end = most - kEllipsis.size();
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  text += kEllipsis;
  return text;
}

}  // namespace

PeerLines::PeerLines(std::chrono::milliseconds interval) : state_(std::make_shared<State>(interval)) {}

PeerLines::~PeerLines() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_one();
  if (state_->timer.joinable()) state_->timer.join();
  flush();
}

void PeerLines::write(Level level, std::string_view target, std::string_view peer, std::string_view kind,
                      const std::function<std::string()>& message) {
  State& state = *state_;
  const auto now = State::Clock::now();
  std::lock_guard lock(state.mutex);
  auto key = std::pair(std::string(peer), std::string(kind));
  auto found = state.entries.find(key);
  if (found != state.entries.end() && found->second.until > now) {
    State::Entry& entry = found->second;
    if (entry.left_out++ == 0) state.count_waits();
    return;
  }
  // The entries whose interval is over go (their counts first), so that only this interval's stay.
  state.write_due(now, false);
  const std::string line = cut_to(message(), State::kMostMessageBytes);
  if (!state.take_room(now, target, level, line)) {
    state.leave_to_rest(now, level, target, 1);
    return;
  }
  state.entries.insert_or_assign(std::move(key), State::Entry{now + state.interval, 0, level, std::string(target)});
  logging::write(level, target, line);
}

void PeerLines::flush() {
  std::lock_guard lock(state_->mutex);
  state_->write_due(State::Clock::now(), true);
}

PeerLines& peer_lines() {
  // Never destroyed: lines may come from threads that outlive every owner.
  static PeerLines* lines = [] {
    auto* made = new PeerLines(std::chrono::minutes(1));
    program_peer_lines = made;
    return made;
  }();
  return *lines;
}

}  // namespace quillon::logging
