#pragma once

#include <source_location>
#include <stdexcept>
#include <string>

namespace quillon {

// A failure of the program's own code; it remembers where it was raised, so that the panic
// record can name the place.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message,
                 std::source_location where = std::source_location::current())
      : std::runtime_error(message), where_(where) {}

  const std::source_location& where() const noexcept { return where_; }

 private:
  std::source_location where_;
};

}  // namespace quillon
