#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace quillon::logging {

enum class Level { Error, Warn, Info, Debug, Trace };

// The size of each log file: one larger than this at start is begun anew, and one that a record
// would take past it during the run becomes the older file ("<name>.1.log", one kept) before that
// record begins a new one.
inline constexpr std::uintmax_t kMaxLogFileSize = 40000;

// Opens the three targets (standard output, "<product>.log" and "logs.log" in `folder`), each
// file within kMaxLogFileSize, after writing what peer_lines() has left out. Throws on failure.
void open_targets(const std::string& folder, std::string_view product_name);

// Writes what peer_lines() has left out, then closes the targets; later records go to standard
// error again (tests and process end).
void close_targets();

// Writes one record to every open target as one whole line. Before open_targets, records go
// to standard error.
void write(Level level, std::string_view target, std::string_view message);

// Writes one record with nothing but write(2) and stack memory, for fatal signal handlers.
// Best effort: a record being written by another thread at that moment may interleave.
void write_from_signal_handler(Level level, std::string_view target, std::string_view message) noexcept;

// Writes `line` and a line end to standard output, without the record prefix, flushed, and
// never inside another thread's record.
void print_line(std::string_view line);

// Lines that a peer can cause (a refused request, a body that cannot be read) are written at most
// once an interval for each peer address and kind of line: those left out meanwhile are counted,
// and one line tells how many ("127.0.0.9: 2999 more <kind> were left out of the log") before
// the next one is written, or once the interval is over. Across all peers, what is written in an
// interval has a bound in bytes; lines past it are counted together ("N more lines of peers were
// left out of the log"), so that no peer can push the older log file out in less than an hour of
// a minute's interval. A message is cut to 300 bytes. Thread-safe.
class PeerLines {
 public:
  explicit PeerLines(std::chrono::milliseconds interval);
  // Writes the counts left.
  ~PeerLines();
  PeerLines(const PeerLines&) = delete;
  PeerLines& operator=(const PeerLines&) = delete;

  // `kind` names the lines in the plural ("refused pairing requests (413)"); `message` makes the
  // line, and is called only when it is written.
  void write(Level level, std::string_view target, std::string_view peer, std::string_view kind,
             const std::function<std::string()>& message);
  // Writes every count now, outside the bound; the bound's interval starts anew (a log closing or
  // begun anew).
  void flush();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The program's: one line a minute.
PeerLines& peer_lines();

template <class... Args>
void warn_from_peer(std::string_view target, std::string_view peer, std::string_view kind,
                    fmt::format_string<Args...> format, Args&&... args) {
  peer_lines().write(Level::Warn, target, peer, kind, [&] { return fmt::format(format, std::forward<Args>(args)...); });
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Error, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Warn, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Info, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Debug, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Trace, target, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace quillon::logging
