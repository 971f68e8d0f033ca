#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "utils/error.hpp"

// The failures of the JSON readers, with the exact texts that reach the interface and the
// secretary station, and the command-argument texts that wrap them.
namespace quillon::json {

enum class ReadErrorKind {
  MissingField,
  DuplicateField,
  InvalidLength,
  InvalidType,
  InvalidValue,
  UnknownVariant,
  Syntax,
};

class ReadError : public Error {
 public:
  ReadError(ReadErrorKind kind, std::string reason);

  ReadErrorKind kind() const noexcept { return kind_; }
  // The text without the position suffix.
  const std::string& reason() const noexcept { return reason_; }
  // 0 when the error was raised on a parsed value rather than on JSON text.
  std::size_t line() const noexcept { return line_; }
  std::size_t column() const noexcept { return column_; }

  // The same error, placed in JSON text: the text gains " at line {line} column {column}".
  ReadError at(std::size_t line, std::size_t column) const;

 private:
  ReadError(ReadErrorKind kind, std::string reason, std::size_t line, std::size_t column);

  ReadErrorKind kind_;
  std::string reason_;
  std::size_t line_ = 0;
  std::size_t column_ = 0;
};

ReadError missing_field(std::string_view key);
ReadError duplicate_field(std::string_view key);
// An array form shorter than the record: "invalid length 3, expected struct X with 4 elements".
ReadError invalid_length(std::size_t count, std::string_view expected);
// An array form longer than the record.
ReadError too_many_elements(std::size_t count);
ReadError invalid_type(std::string_view found, std::string_view expected);
ReadError invalid_value(std::string_view found, std::string_view expected);
ReadError unknown_variant(std::string_view text, std::span<const std::string_view> variants);
ReadError syntax_error(std::string_view description);

// What a reader found, as its error texts name it.
std::string found_null();
std::string found_bool(bool value);
std::string found_integer(std::int64_t value);
std::string found_unsigned(std::uint64_t value);
std::string found_float(double value);
std::string found_string(std::string_view text);
std::string found_sequence();
std::string found_map();

// "`en`", "`en` or `ar`", "one of `A`, `B`, `C`".
std::string variants_text(std::span<const std::string_view> variants);

// Command arguments. The failure of one argument is invalid_args_text wrapping one of the others
// or a reader's text.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);

}  // namespace quillon::json
