/*
 * Turns JSON text into a TextValue tree by recursive descent: parse_value picks a reader from the
 * first byte of a value, and the array and object readers call back into it one level deeper. The
 * readers share one cursor that only moves forward, so each leaves it just after what it has read
 * and the next goes on from there. Positions come from the same cursor, so they are taken right
 * after the byte they name is consumed, before any white space is skipped. The first fault throws,
 * and no partial tree is returned. Text is copied into the tree, decoded.
 */
#include "utils/json/text_value.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "utils/json/nesting.hpp"
#include "utils/json/read_error.hpp"
#include "utils/json/utf8.hpp"

namespace quillon::json {
namespace {

// Good for one document: the cursor is not set back after a parse.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  TextValue parse_document() {
    TextValue value = parse_value(0);
    skip_white_space();
    if (index_ < text_.size()) fail_at_next("trailing characters");
    return value;
  }

 private:
  bool at_end() const { return index_ >= text_.size(); }
  // Neither this nor consume() checks bounds, so at_end() has to be ruled out first.
  char peek() const { return text_[index_]; }

  void consume() {
    if (text_[index_] == '\n') {
      ++line_;
      line_start_ = index_ + 1;
    }
    ++index_;
  }

  // The position after everything consumed so far.
  TextPosition position() const { return {line_, index_ - line_start_}; }

  // Used when the text has ended or the offending byte is already consumed; the position is then
  // that of the last byte read.
  [[noreturn]] void fail_here(std::string_view description) const {
    const TextPosition at = position();
    throw syntax_error(description).at(at.line, at.column);
  }

  // Points at the offending byte, which is taken as consumed.
  [[noreturn]] void fail_at_next(std::string_view description) {
    // Needs an unread byte, so callers deal with the end of the text through fail_here first.
    consume();
    fail_here(description);
  }

  void skip_white_space() {
    while (!at_end()) {
      const char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      consume();
    }
  }

  // `depth` is the number of arrays and objects already open around this value, 0 for the document
  // itself.
  TextValue parse_value(int depth) {
    skip_white_space();
    if (at_end()) fail_here("EOF while parsing a value");
    switch (peek()) {
      case '{': return parse_object(depth);
      case '[': return parse_array(depth);
      case '"': {
        TextValue value;
        value.kind = ValueKind::String;
        value.text = parse_string();
        // The closing quotation mark has just been consumed, so both positions name it.
        value.token = value.end = position();
        return value;
      }
      case 't': return parse_literal("true", ValueKind::Bool, true);
      case 'f': return parse_literal("false", ValueKind::Bool, false);
      case 'n': return parse_literal("null", ValueKind::Null, false);
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number();
        fail_at_next("expected value");
    }
  }

  // A wrong byte is reported where it stands: "trux" fails at the x. What follows the word is left
  // to the caller, so "truex" fails there as an unexpected byte after a complete value.
  TextValue parse_literal(std::string_view word, ValueKind kind, bool boolean) {
    for (const char expected : word) {
      if (at_end()) fail_here("EOF while parsing a value");
      if (peek() != expected) fail_at_next("expected ident");
      consume();
    }
    TextValue value;
    value.kind = kind;
    value.boolean = boolean;
    value.token = value.end = position();
    return value;
  }

  void enter(int depth) {
    // The opening bracket is still unread here, so the error points at it. With depth counted from
    // 0, kMaxNesting brackets may be open at once and the next one is refused, which bounds the
    // recursion.
    if (static_cast<std::size_t>(depth) >= kMaxNesting) fail_at_next("recursion limit exceeded");
  }

  TextValue parse_array(int depth) {
    enter(depth);
    TextValue value;
    value.kind = ValueKind::Array;
    consume();
    value.token = position();
    skip_white_space();
    // The empty array is settled before the loop, since inside it a value must come first.
    if (!at_end() && peek() == ']') {
      consume();
      value.end = position();
      return value;
    }
    while (true) {
      // When the text ends after "[" or a comma, this call reports the missing value.
      value.elements.push_back(parse_value(depth + 1));
      skip_white_space();
      if (at_end()) fail_here("EOF while parsing a list");
      if (peek() == ']') {
        consume();
        value.end = position();
        return value;
      }
      if (peek() != ',') fail_at_next("expected `,` or `]`");
      consume();
      skip_white_space();
      // Without this look ahead, "[1,]" would reach parse_value and be reported as "expected
      // value" instead.
      if (!at_end() && peek() == ']') fail_at_next("trailing comma");
    }
  }

  // Entries are appended without looking for an earlier one of the same key, so repeated keys
  // reach the caller in text order.
  TextValue parse_object(int depth) {
    enter(depth);
    TextValue value;
    value.kind = ValueKind::Object;
    consume();
    value.token = position();
    skip_white_space();
    if (!at_end() && peek() == '}') {
      consume();
      value.end = position();
      return value;
    }
    while (true) {
      skip_white_space();
      if (at_end()) fail_here("EOF while parsing an object");
      // A closing brace can be met here only after a comma, because the empty object has already
      // returned.
      if (peek() != '"') fail_at_next(peek() == '}' ? "trailing comma" : "key must be a string");
      TextEntry entry;
      entry.key = parse_string();
      // Taken before white space is skipped, so that it names the key's closing quotation mark and
      // not a later byte.
      entry.key_end = position();
      skip_white_space();
      if (at_end()) fail_here("EOF while parsing an object");
      if (peek() != ':') fail_at_next("expected `:`");
      consume();
      entry.value = parse_value(depth + 1);
      value.entries.push_back(std::move(entry));
      skip_white_space();
      if (at_end()) fail_here("EOF while parsing an object");
      if (peek() == '}') {
        consume();
        value.end = position();
        return value;
      }
      if (peek() != ',') fail_at_next("expected `,` or `}`");
      consume();
    }
  }

  // Reads exactly four digits of either case, most significant first: "00e9" gives 0xE9. Further
  // digits are left as ordinary characters of the string.
  unsigned read_hex4() {
    unsigned code = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) fail_here("EOF while parsing a string");
      const char c = peek();
      unsigned digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<unsigned>(c - 'A' + 10);
      } else {
        fail_at_next("invalid escape");
      }
      consume();
      code = code * 16 + digit;
    }
    return code;
  }

  // Splits the code into six-bit groups from the low end, the lead byte taking what remains: 0xE9
  // becomes C3 A9. Callers must have joined surrogate pairs before, as no surrogate is refused
  // here.
  static void append_utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  void parse_escape(std::string& out) {
    if (at_end()) fail_here("EOF while parsing a string");
    const char c = peek();
    // Consumed before the switch, so that an unknown escape is reported at its letter by
    // fail_here.
    consume();
    switch (c) {
      case '"': out += '"'; return;
      case '\\': out += '\\'; return;
      case '/': out += '/'; return;
      case 'b': out += '\b'; return;
      case 'f': out += '\f'; return;
      case 'n': out += '\n'; return;
      case 'r': out += '\r'; return;
      case 't': out += '\t'; return;
      case 'u': break;
      default: fail_here("invalid escape");
    }
    unsigned code = read_hex4();
    // A low surrogate has a meaning only as the second half of a pair, so it cannot come first.
    if (code >= 0xDC00 && code <= 0xDFFF) fail_here("lone leading surrogate in hex escape");
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (at_end()) fail_here("EOF while parsing a string");
      if (peek() != '\\') fail_at_next("unexpected end of hex escape");
      consume();
      if (at_end()) fail_here("EOF while parsing a string");
      if (peek() != 'u') fail_at_next("unexpected end of hex escape");
      consume();
      const unsigned low = read_hex4();
      if (low < 0xDC00 || low > 0xDFFF) fail_here("lone leading surrogate in hex escape");
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, code);
  }

  std::string parse_string() {
    consume();  // the opening quotation mark
    std::string out;
    while (true) {
      if (at_end()) fail_here("EOF while parsing a string");
      // Unsigned, since bytes from 0x80 could be negative as char and would pass for control
      // characters.
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        consume();
        return out;
      }
      if (c == '\\') {
        consume();
        parse_escape(out);
      } else if (c < 0x20) {
        fail_at_next("control character (\\u0000-\\u001F) found while parsing a string");
      } else if (c < 0x80) {
        out += static_cast<char>(c);
        consume();
      } else {
        // Raw bytes are checked and copied a whole sequence at a time, so the decoded text stays
        // well-formed UTF-8.
        const std::size_t length = utf8_sequence_length(text_.substr(index_));
        if (length == 0) fail_at_next("invalid unicode code point");
        out.append(text_, index_, length);
        index_ += length;  // no line feed inside a multi-byte sequence
      }
    }
  }

  void consume_digits() {
    while (!at_end() && peek() >= '0' && peek() <= '9') consume();
  }

  // Checks the JSON grammar by hand before converting, because std::from_chars would also take
  // forms that JSON forbids, such as "1." or "01".
  TextValue parse_number() {
    const std::size_t start = index_;
    const bool negative = peek() == '-';
    if (negative) consume();
    if (at_end()) fail_here("EOF while parsing a value");
    if (peek() == '0') {
      consume();
    } else if (peek() >= '1' && peek() <= '9') {
      consume_digits();
    } else {
      fail_at_next("invalid number");
    }
    // Includes the minus sign when there is one; parse_float takes it off again.
    const std::size_t integer_end = index_;
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      is_float = true;
      consume();
      if (at_end()) fail_here("EOF while parsing a value");
      if (peek() < '0' || peek() > '9') fail_at_next("invalid number");
      consume_digits();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      consume();
      if (!at_end() && (peek() == '+' || peek() == '-')) consume();
      if (at_end()) fail_here("EOF while parsing a value");
      if (peek() < '0' || peek() > '9') fail_at_next("invalid number");
      consume_digits();
    }
    // A leading zero followed by more digits ("01") is not a number.
    if (!at_end() && peek() >= '0' && peek() <= '9') fail_at_next("invalid number");

    const std::string_view literal = text_.substr(start, index_ - start);
    TextValue value;
    value.token = value.end = position();
    // An integer that does not fit its 64-bit type falls through to the float below:
    // 18446744073709551615 is Unsigned, 18446744073709551616 is Float. The sign picks the type, so
    // "-0" is Integer 0.
    if (!is_float) {
      if (negative) {
        std::int64_t integer = 0;
        const auto result = std::from_chars(literal.data(), literal.data() + literal.size(), integer);
        if (result.ec == std::errc()) {
          value.kind = ValueKind::Integer;
          value.integer = integer;
          return value;
        }
      } else {
        std::uint64_t integer = 0;
        const auto result = std::from_chars(literal.data(), literal.data() + literal.size(), integer);
        if (result.ec == std::errc()) {
          value.kind = ValueKind::Unsigned;
          value.unsigned_integer = integer;
          return value;
        }
      }
    }
    value.kind = ValueKind::Float;
    value.number = parse_float(literal, integer_end - start);
    return value;
  }

  // An integer too large for 64 bits is read as a float, as the argument parser does.
  double parse_float(std::string_view literal, std::size_t integer_length) {
    double number = 0;
    const auto result = std::from_chars(literal.data(), literal.data() + literal.size(), number);
    // The grammar is already checked, so what remains is a value out of a double's range.
    // from_chars does not say in which direction, hence the estimate from the digits below.
    if (result.ec == std::errc()) return number;
    // Out of range: an underflow reads as zero, an overflow is refused.
    const bool negative = literal.front() == '-';
    const std::size_t exponent_at = literal.find_first_of("eE");
    const std::string_view mantissa = literal.substr(0, exponent_at);
    long long exponent = 0;
    if (exponent_at != std::string_view::npos) {
      std::string_view digits = literal.substr(exponent_at + 1);
      const bool exponent_negative = !digits.empty() && digits.front() == '-';
      if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
      for (const char c : digits) {
        // The cap keeps a long exponent from overflowing while staying far beyond a double's
        // range.
        exponent = std::min(exponent * 10 + (c - '0'), 100000LL);
      }
      if (exponent_negative) exponent = -exponent;
    }
    // The power of ten of the first significant digit.
    long long magnitude = 0;
    std::size_t digit_index = 0;
    const std::size_t integer_digits = integer_length - (negative ? 1 : 0);
    for (const char c : mantissa) {
      if (c < '0' || c > '9') continue;
      if (c != '0') {
        // For "-0.001e400" there is one integer digit and the 1 has index 3, so the magnitude is 1
        // - 3 - 1 = -3. With the exponent that makes 397, an overflow; "1e-400" gives 0 - 400, an
        // underflow.
        magnitude = static_cast<long long>(integer_digits) - static_cast<long long>(digit_index) - 1;
        break;
      }
      ++digit_index;
    }
    if (magnitude + exponent > 0) fail_here("number out of range");
    return negative ? -0.0 : 0.0;
  }

  // A view: the caller's text must outlive the parser, though not the tree it returns.
  std::string_view text_;
  std::size_t index_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
};

}  // namespace

TextValue parse_text(std::string_view text) { return Parser(text).parse_document(); }

}  // namespace quillon::json
