/*
 * Builds the errors of the JSON readers and the pieces of text they are made of. A reader
 * describes what it met with a found_ function, passes that to a builder such as invalid_type, and
 * gets an error without a position. Where the value came from JSON text, at() then makes a placed
 * copy, whose message carries the line and column while its reason stays bare.
 */
#include "utils/json/read_error.hpp"

#include <fmt/format.h>

#include <utility>

#include "utils/json/writer.hpp"

namespace quillon::json {

// The base is initialised before the members, so Error gets `reason` before it is moved into
// `reason_`. Line and column stay 0, which marks the error as unplaced.
ReadError::ReadError(ReadErrorKind kind, std::string reason)
    : Error(reason), kind_(kind), reason_(std::move(reason)) {}

ReadError::ReadError(ReadErrorKind kind, std::string reason, std::size_t line, std::size_t column)
    : Error(fmt::format("{} at line {} column {}", reason, line, column)),
      kind_(kind),
      reason_(std::move(reason)),
      line_(line),
      column_(column) {}

// Starts from the bare reason, not from the full message, so placing an error that already has a
// position replaces it instead of adding a second suffix.
ReadError ReadError::at(std::size_t line, std::size_t column) const {
  return ReadError(kind_, reason_, line, column);
}

ReadError missing_field(std::string_view key) {
  return ReadError(ReadErrorKind::MissingField, fmt::format("missing field `{}`", key));
}

ReadError duplicate_field(std::string_view key) {
  return ReadError(ReadErrorKind::DuplicateField, fmt::format("duplicate field `{}`", key));
}

ReadError invalid_length(std::size_t count, std::string_view expected) {
  return ReadError(ReadErrorKind::InvalidLength, fmt::format("invalid length {}, expected {}", count, expected));
}

ReadError too_many_elements(std::size_t count) {
  return invalid_length(count, "fewer elements in array");
}

ReadError invalid_type(std::string_view found, std::string_view expected) {
  return ReadError(ReadErrorKind::InvalidType, fmt::format("invalid type: {}, expected {}", found, expected));
}

ReadError invalid_value(std::string_view found, std::string_view expected) {
  return ReadError(ReadErrorKind::InvalidValue, fmt::format("invalid value: {}, expected {}", found, expected));
}

ReadError unknown_variant(std::string_view text, std::span<const std::string_view> variants) {
  // variants_text gives an empty string for no variants, which would leave the sentence ending in
  // "expected ".
  if (variants.empty()) {
    return ReadError(ReadErrorKind::UnknownVariant,
                     fmt::format("unknown variant `{}`, there are no variants", text));
  }
  return ReadError(ReadErrorKind::UnknownVariant,
                   fmt::format("unknown variant `{}`, expected {}", text, variants_text(variants)));
}

ReadError syntax_error(std::string_view description) {
  return ReadError(ReadErrorKind::Syntax, std::string(description));
}

std::string found_null() { return "null"; }

std::string found_bool(bool value) { return fmt::format("boolean `{}`", value); }

std::string found_integer(std::int64_t value) { return fmt::format("integer `{}`", value); }

std::string found_unsigned(std::uint64_t value) { return fmt::format("integer `{}`", value); }

std::string found_float(double value) { return fmt::format("floating point `{}`", format_f64(value)); }

std::string found_string(std::string_view text) {
  // Quotation marks, reverse solidi and control characters escaped, so that the text stays on
  // one line and its end is visible.
  std::string out = "string \"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
          // U+0080..U+009F, the second block of control characters.
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
          ++i;
        } else {
          // Other bytes go through unchanged, which keeps multi-byte UTF-8 sequences whole
          // although the loop works byte by byte.
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string found_sequence() { return "sequence"; }

std::string found_map() { return "map"; }

std::string variants_text(std::span<const std::string_view> variants) {
  switch (variants.size()) {
    case 0: return "";
    case 1: return fmt::format("`{}`", variants[0]);
    case 2: return fmt::format("`{}` or `{}`", variants[0], variants[1]);
    // Three or more names are joined by commas alone, with no "or" before the last.
    default: {
      std::string out = "one of ";
      for (std::size_t i = 0; i < variants.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("`{}`", variants[i]);
      }
      return out;
    }
  }
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

}  // namespace quillon::json
