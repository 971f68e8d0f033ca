/*
 * Checks JSON text and lets readers walk it in place, without building a tree. check_text scans
 * the whole text and throws a ReadError with line and column at the first fault. A TextReader then
 * goes front to back with one shared place: it reads a scalar whole or a container's opening
 * bracket, hands each member to a visitor, and passes over what the visitor left unread. A
 * container can therefore be walked only while the reader still stands just after its bracket.
 * Counting members ahead works on a copy of the place.
 */
#include "utils/json/text_reader.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "utils/error.hpp"
#include "utils/json/nesting.hpp"
#include "utils/json/read_error.hpp"
#include "utils/json/utf8.hpp"

namespace quillon::json {
namespace {

using Place = TextReader::Place;

// One pass over JSON text from a place: checks it (the faults and their texts are those of every
// reader of the program), passes over values without building them, or reads scalars.
class Scanner {
 public:
  // The place is held by reference: each consumed byte moves the caller's place too, so scanners
  // made one after another, or nested, over the same place carry on from each other.
  Scanner(std::string_view text, Place& place) : text_(text), place_(place) {}

  // Exactly one value, with nothing but white space around it; an empty text fails as an
  // unfinished value.
  void check_document() {
    skip_value(0);
    skip_white_space();
    if (!at_end()) fail_at_next("trailing characters");
  }

  // One value, built into nothing.
  void skip_value(std::size_t depth) {
    skip_white_space();
    if (at_end()) fail_here("EOF while parsing a value");
    switch (peek()) {
      case '[':
        open(depth);
        rest_of_array([&] { skip_value(depth + 1); });
        return;
      case '{':
        open(depth);
        rest_of_object(false, [&](std::string_view, TextPosition) { skip_value(depth + 1); });
        return;
      default: {
        TextItem scalar;
        read_scalar(scalar, false);
      }
    }
  }

  // The value here: a scalar read whole (its text only when `keep_text`), or the opening
  // bracket of an array or object, which is all that is consumed of it.
  void read_value(TextItem& item, std::size_t depth, bool keep_text) {
    skip_white_space();
    if (at_end()) fail_here("EOF while parsing a value");
    if (peek() == '[' || peek() == '{') {
      item.kind = peek() == '[' ? ValueKind::Array : ValueKind::Object;
      open(depth);
      // Taken after the bracket is consumed, so the column is that of the bracket, counted from 1,
      // and `begin` is the index of the first byte inside. place_of relies on this pair.
      item.token = position();
      item.begin = place_.index;
      return;
    }
    read_scalar(item, keep_text);
  }

  // The members of the array whose opening bracket was consumed, each read by `element`; the
  // reader stands after the closing bracket. How many there were.
  template <class Element>
  std::size_t rest_of_array(Element&& element) {
    skip_white_space();
    if (!at_end() && peek() == ']') {
      consume();
      return 0;
    }
    std::size_t count = 0;
    while (true) {
      // The callback must consume exactly one whole member, since the next byte other than white
      // space has to be a comma or the closing bracket.
      element();
      ++count;
      skip_white_space();
      if (at_end()) fail_here("EOF while parsing a list");
      if (peek() == ']') {
        consume();
        return count;
      }
      if (peek() != ',') fail_at_next("expected `,` or `]`");
      consume();
      skip_white_space();
      // Checked here because the element reader would report a `]` as "expected value". Text that
      // ends after the comma is left for the element reader to refuse.
      if (!at_end() && peek() == ']') fail_at_next("trailing comma");
    }
  }

  // As rest_of_array for an object: `entry(key, key_end)` reads each value (the key's text is
  // given only when `keep_keys`).
  template <class Entry>
  std::size_t rest_of_object(bool keep_keys, Entry&& entry) {
    skip_white_space();
    if (!at_end() && peek() == '}') {
      consume();
      return 0;
    }
    std::size_t count = 0;
    std::string key;
    while (true) {
      skip_white_space();
      if (at_end()) fail_here("EOF while parsing an object");
      // An empty object has returned already, so a closing brace at this point can only follow a
      // comma.
      if (peek() != '"') fail_at_next(peek() == '}' ? "trailing comma" : "key must be a string");
      key.clear();
      parse_string(keep_keys ? &key : nullptr);
      // Noted before the colon is passed, so that an error about the key points at its closing
      // quotation mark.
      const TextPosition key_end = position();
      skip_white_space();
      if (at_end()) fail_here("EOF while parsing an object");
      if (peek() != ':') fail_at_next("expected `:`");
      consume();
      // The key is a view of a buffer that the next round clears, so it holds only during the
      // call. It is empty when `keep_keys` is false.
      entry(std::string_view(key), key_end);
      ++count;
      skip_white_space();
      if (at_end()) fail_here("EOF while parsing an object");
      if (peek() == '}') {
        consume();
        return count;
      }
      if (peek() != ',') fail_at_next("expected `,` or `}`");
      consume();
    }
  }

  // The position after everything consumed so far.
  TextPosition position() const { return {place_.line, place_.index - place_.line_start}; }

  void skip_white_space() {
    while (!at_end()) {
      const char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      consume();
    }
  }

 private:
  bool at_end() const { return place_.index >= text_.size(); }
  char peek() const { return text_[place_.index]; }

  void consume() {
    // Line feeds are counted here alone. Code that moves the index directly must be sure that it
    // skips none, or later positions would be wrong.
    if (text_[place_.index] == '\n') {
      ++place_.line;
      place_.line_start = place_.index + 1;
    }
    ++place_.index;
  }

  [[noreturn]] void fail_here(std::string_view description) const {
    const TextPosition at = position();
    throw syntax_error(description).at(at.line, at.column);
  }

  // Points at the offending byte, which is taken as consumed.
  [[noreturn]] void fail_at_next(std::string_view description) {
    // There must be a byte left, so callers rule out the end of the text first. When the offending
    // byte is a line feed, the error is placed at column 0 of the next line.
    consume();
    fail_here(description);
  }

  // Consumes the opening bracket of a container at `depth`.
  void open(std::size_t depth) {
    // The outermost container has depth 0, so depths 0 to 255 open and the 257th level is refused.
    // Only a scan that passes its depth down sees the real level; the walks below start again at 0
    // for each item and leave the bound to check_text.
    if (depth >= kMaxNesting) fail_at_next("recursion limit exceeded");
    consume();
  }

  void read_scalar(TextItem& item, bool keep_text) {
    switch (peek()) {
      case '"':
        item.kind = ValueKind::String;
        parse_string(keep_text ? &item.text : nullptr);
        break;
      case 't': parse_literal("true", item, ValueKind::Bool, true); break;
      case 'f': parse_literal("false", item, ValueKind::Bool, false); break;
      case 'n': parse_literal("null", item, ValueKind::Null, false); break;
      default:
        if (peek() != '-' && (peek() < '0' || peek() > '9')) fail_at_next("expected value");
        parse_number(item);
    }
    // The position after the scalar, so its column is that of the scalar's last byte.
    item.token = position();
  }

  // Fails at the first byte that differs. What follows the word is left to the caller: in "truex"
  // the x is refused as a trailing character or a missing comma.
  void parse_literal(std::string_view word, TextItem& item, ValueKind kind, bool boolean) {
    for (const char expected : word) {
      if (at_end()) fail_here("EOF while parsing a value");
      if (peek() != expected) fail_at_next("expected ident");
      consume();
    }
    item.kind = kind;
    item.boolean = boolean;
  }

  // Expects the `u` to be consumed. Each digit shifts the earlier ones by four bits: "00e9" runs
  // through 0, 0, 14 and 233.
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

  // Encodes one code point in one to four bytes: U+00E9 becomes C3 A9, U+20AC becomes E2 82 AC.
  // Surrogates must not get here; parse_escape joins or refuses them first.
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

  void parse_escape(std::string* out) {
    if (at_end()) fail_here("EOF while parsing a string");
    const char c = peek();
    // Consumed before it is judged, so that the error for an unknown escape points at the
    // character itself.
    consume();
    char plain = 0;
    switch (c) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': break;
      default: fail_here("invalid escape");
    }
    if (c != 'u') {
      if (out) *out += plain;
      return;
    }
    unsigned code = read_hex4();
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
      // Each half carries ten bits. For D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    if (out) append_utf8(*out, code);
  }

  // A string's text into `out`, or only checked when there is none.
  void parse_string(std::string* out) {
    consume();  // the opening quotation mark
    while (true) {
      if (at_end()) fail_here("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        consume();
        return;
      }
      if (c == '\\') {
        consume();
        parse_escape(out);
      } else if (c < 0x20) {
        fail_at_next("control character (\\u0000-\\u001F) found while parsing a string");
      } else if (c < 0x80) {
        // A run of plain bytes at once: most of a string is.
        const std::size_t start = place_.index;
        while (!at_end()) {
          const auto next = static_cast<unsigned char>(peek());
          if (next == '"' || next == '\\' || next < 0x20 || next >= 0x80) break;
          ++place_.index;  // no line feed among them
        }
        if (out) out->append(text_, start, place_.index - start);
      } else {
        const std::size_t length = utf8_sequence_length(text_.substr(place_.index));
        if (length == 0) fail_at_next("invalid unicode code point");
        if (out) out->append(text_, place_.index, length);
        place_.index += length;  // no line feed inside a multi-byte sequence
      }
    }
  }

  void consume_digits() {
    while (!at_end() && peek() >= '0' && peek() <= '9') consume();
  }

  // The grammar is checked byte by byte before any conversion, because std::from_chars is looser
  // than JSON and would take "01" or "1.".
  void parse_number(TextItem& item) {
    const std::size_t start = place_.index;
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
    // The end of the digits before any point or exponent, sign included; parse_float needs it to
    // find the size of the number.
    const std::size_t integer_end = place_.index;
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

    const std::string_view literal = text_.substr(start, place_.index - start);
    if (!is_float) {
      // The sign picks the kind: "5" is Unsigned and "-5" is Integer, and "-0" is Integer 0. The
      // literal is well formed by now, so a conversion can fail only by range, and the number then
      // falls through to a float.
      if (negative) {
        std::int64_t integer = 0;
        const auto result = std::from_chars(literal.data(), literal.data() + literal.size(), integer);
        if (result.ec == std::errc()) {
          item.kind = ValueKind::Integer;
          item.integer = integer;
          return;
        }
      } else {
        std::uint64_t integer = 0;
        const auto result = std::from_chars(literal.data(), literal.data() + literal.size(), integer);
        if (result.ec == std::errc()) {
          item.kind = ValueKind::Unsigned;
          item.unsigned_integer = integer;
          return;
        }
      }
    }
    item.kind = ValueKind::Float;
    item.number = parse_float(literal, integer_end - start);
  }

  // An integer too large for 64 bits is read as a float, as the argument parser does.
  double parse_float(std::string_view literal, std::size_t integer_length) {
    double number = 0;
    const auto result = std::from_chars(literal.data(), literal.data() + literal.size(), number);
    if (result.ec == std::errc()) return number;
    // Out of range: an underflow reads as zero, an overflow is refused.
    const bool negative = literal.front() == '-';
    // from_chars reports overflow and underflow with the same code and leaves `number` untouched,
    // so the direction is worked out from the literal.
    const std::size_t exponent_at = literal.find_first_of("eE");
    const std::string_view mantissa = literal.substr(0, exponent_at);
    long long exponent = 0;
    if (exponent_at != std::string_view::npos) {
      std::string_view digits = literal.substr(exponent_at + 1);
      const bool exponent_negative = !digits.empty() && digits.front() == '-';
      if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
      for (const char c : digits) {
        // The cap keeps an exponent of any number of digits from overflowing, and is still far
        // beyond what a double's range needs.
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
        // In "250" the first significant digit has index 0 of 3 integer digits, so 3 - 0 - 1 = 2.
        // In "0.001" it has index 3 with 1 integer digit, so 1 - 3 - 1 = -3.
        magnitude = static_cast<long long>(integer_digits) - static_cast<long long>(digit_index) - 1;
        break;
      }
      ++digit_index;
    }
    // "1e400" gives 0 + 400 and is refused; "1e-400" gives -400 and reads as zero, with its sign
    // kept.
    if (magnitude + exponent > 0) fail_here("number out of range");
    return negative ? -0.0 : 0.0;
  }

  std::string_view text_;
  Place& place_;
};

// The place just after a container's opening bracket.
Place place_of(const TextItem& container) {
  // The start of the line is recovered from the column: with `begin` 7 and column 3 the line
  // started at index 4.
  return {container.begin, container.token.line, container.begin - container.token.column};
}

// Passes over the members of `container` from `place` to its closing bracket, which it notes.
std::size_t pass_over_members(std::string_view text, Place& place, const TextItem& container) {
  // Moves the place it is given: finish passes the reader's own, member_count a copy.
  Scanner scanner(text, place);
  const std::size_t count = container.kind == ValueKind::Array
                                ? scanner.rest_of_array([&] { scanner.skip_value(0); })
                                : scanner.rest_of_object(false, [&](std::string_view, TextPosition) { scanner.skip_value(0); });
  // Stored on the item itself, even through a const reference, so that end_of need not scan again.
  container.end = scanner.position();
  container.end_known = true;
  return count;
}

}  // namespace

CheckedText check_text(std::string_view text) {
  Place place;
  Scanner(text, place).check_document();
  return CheckedText(text);
}

// Leaves the reader after a scalar, or just inside a container whose members are still unread. The
// back pointer lets start_walk refuse an item of another reader.
TextItem TextReader::item_here() {
  TextItem item;
  Scanner(text_, place_).read_value(item, 0, true);
  item.reader = this;
  return item;
}

TextItem TextReader::document() { return item_here(); }

void TextReader::start_walk(const TextItem& container) {
  // A container is walked once, from its opening bracket: anything else is a reader's fault.
  if (container.walked || container.reader != this || place_.index != container.begin) {
    throw Error("JSON text walked out of order");
  }
  container.walked = true;
}

void TextReader::finish(const TextItem& container) {
  // Scalars were consumed whole when they were read.
  if (container.kind != ValueKind::Array && container.kind != ValueKind::Object) return;
  // The visitor walked it, so the reader already stands after its closing bracket; passing over it
  // again would eat the members that follow.
  if (container.walked) return;
  container.walked = true;
  pass_over_members(text_, place_, container);
}

// The visitor may walk the element, which moves the same place that this scanner refers to, so the
// loop resumes after whatever was read. An exception from the visitor leaves the reader in the
// middle of the array.
void TextReader::walk_elements(const TextItem& array, const ElementVisitor& visit) {
  start_walk(array);
  Scanner scanner(text_, place_);
  scanner.rest_of_array([&] {
    const TextItem element = item_here();
    visit(element);
    finish(element);
  });
  array.end = scanner.position();
  array.end_known = true;
}

// Works as walk_elements does, with the keys kept. Repeated keys are not looked for: each entry
// reaches the visitor in text order.
void TextReader::walk_entries(const TextItem& object, const EntryVisitor& visit) {
  start_walk(object);
  Scanner scanner(text_, place_);
  scanner.rest_of_object(true, [&](std::string_view key, TextPosition key_end) {
    const TextItem value = item_here();
    visit(key, value, key_end);
    finish(value);
  });
  object.end = scanner.position();
  object.end_known = true;
}

// Scans the whole container on each call, without moving the reader, so a walk can still follow.
// The item must be an array or object: anything that is not an array is scanned as an object.
std::size_t TextReader::member_count(const TextItem& container) {
  Place ahead = place_of(container);
  return pass_over_members(text_, ahead, container);
}

TextPosition TextReader::end_of(const TextItem& container) {
  // The end is known after a completed walk, a pass by finish or an earlier count; otherwise a
  // count is run just for the end that it notes.
  if (!container.end_known) member_count(container);
  return container.end;
}

}  // namespace quillon::json
