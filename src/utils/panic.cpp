#include "utils/panic.hpp"

#include <fmt/format.h>

#include "utils/error.hpp"
#include "utils/log.hpp"

namespace quillon {

std::string panic_description(std::string_view text, const std::source_location& where) {
  std::string description =
      fmt::format("panicked at {}:{}:{}", where.file_name(), where.line(), where.column());
  if (!text.empty()) fmt::format_to(std::back_inserter(description), ":\n{}", text);
  return description;
}

std::string panic_description(const std::exception_ptr& failure,
                              const std::source_location& caught_at) {
  try {
    std::rethrow_exception(failure);
  } catch (const Error& error) {
    return panic_description(error.what(), error.where());
  } catch (const std::exception& error) {
    return panic_description(error.what(), caught_at);
  } catch (...) {
    return panic_description("", caught_at);
  }
}

void log_panic(std::string_view description) {
  logging::write(logging::Level::Error, kPanicTarget, fmt::format("Panic happened : {}", description));
}

void install_panic_hook() {}

}  // namespace quillon
