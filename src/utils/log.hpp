#pragma once

#include <string_view>

#include <fmt/format.h>

namespace quillon::logging {

enum class Level { Error, Warn, Info, Debug, Trace };

// Opens the three targets (standard output, "<product>.log" and "logs.log" in `folder`).
// A file larger than 40000 bytes at start is deleted and begun anew. Throws on failure.
void open_targets(const std::string& folder, std::string_view product_name);

// Writes one record to every open target as one whole line. Before open_targets, records go
// to standard error.
void write(Level level, std::string_view target, std::string_view message);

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

}  // namespace quillon::logging
