#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace quillon::logging {

enum class Level { Error, Warn, Info, Debug, Trace };

// Files of the log folder larger than this at start are deleted and begun anew.
inline constexpr std::uintmax_t kMaxLogFileSize = 40000;

// Opens the three targets (standard output, "<product>.log" and "logs.log" in `folder`).
// A file larger than 40000 bytes at start is deleted and begun anew. Throws on failure.
void open_targets(const std::string& folder, std::string_view product_name);

// Closes the targets; later records go to standard error again (tests and process end).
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
