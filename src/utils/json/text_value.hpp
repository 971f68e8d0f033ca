#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// JSON text parsed for the strict readers: unlike a parsed argument object, it keeps an object's
// entries in the order of the text, repeated keys included, and the places in the text that
// reader errors point at.
namespace quillon::json {

enum class ValueKind { Null, Bool, Integer, Unsigned, Float, String, Array, Object };

// Line and column counted from 1; the column is the byte offset within the line.
struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 0;
};

struct TextEntry;

struct TextValue {
  ValueKind kind = ValueKind::Null;
  // Where reading stops when this value has the wrong type: the last byte of a scalar, the
  // opening bracket of an array or object.
  TextPosition token;
  // The closing bracket of an array or object (the token for a scalar).
  TextPosition end;
  bool boolean = false;
  std::int64_t integer = 0;            // Integer: a negative integer
  std::uint64_t unsigned_integer = 0;  // Unsigned: an integer from 0
  double number = 0;                   // Float: a number with a fraction or exponent, or too large an integer
  std::string text;
  std::vector<TextValue> elements;
  std::vector<TextEntry> entries;
};

struct TextEntry {
  std::string key;
  TextPosition key_end;  // the closing quotation mark of the key
  TextValue value;
};

// Parses one JSON value, with white space around it. Malformed text throws a ReadError of kind
// Syntax whose text carries the position of the fault. Nesting deeper than kMaxNesting (nesting.hpp)
// levels is refused as it is reached.
TextValue parse_text(std::string_view text);

}  // namespace quillon::json
