#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

// JSON text read straight into records, with no tree in between. The text is checked whole
// first (check_text), so that a fault anywhere in it is found before any value is read; a
// TextReader then walks it once, value by value, as a record's reader asks for them, and builds
// nothing but what that reader keeps.
namespace quillon::json {

enum class ValueKind { Null, Bool, Integer, Unsigned, Float, String, Array, Object };

// Line and column counted from 1; the column is the byte offset within the line.
struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 0;
};

// Text known to be one JSON value, with white space around it, nesting at most kMaxNesting
// levels (nesting.hpp).
class CheckedText {
 public:
  std::string_view text() const { return text_; }

 private:
  friend CheckedText check_text(std::string_view text);
  explicit CheckedText(std::string_view text) : text_(text) {}
  std::string_view text_;
};

// Checks `text` without building anything from it. Malformed text throws a ReadError of kind
// Syntax whose text carries the position of the first fault; nesting deeper than kMaxNesting is
// refused where it is reached.
CheckedText check_text(std::string_view text);

class TextReader;

// A value where a TextReader stands: a scalar, read whole, or an array or object, whose members
// are read by walking it (TextReader::walk_elements, walk_entries) once.
struct TextItem {
  ValueKind kind = ValueKind::Null;
  // Where reading stops when this value has the wrong type: the last byte of a scalar, the
  // opening bracket of an array or object.
  TextPosition token;
  bool boolean = false;
  std::int64_t integer = 0;            // Integer: a negative integer
  std::uint64_t unsigned_integer = 0;  // Unsigned: an integer from 0
  double number = 0;                   // Float: a number with a fraction or exponent, or too large an integer
  std::string text;

  // An array or object: the reader, and the offset just after its opening bracket.
  TextReader* reader = nullptr;
  std::size_t begin = 0;
  // Its closing bracket, once it has been walked or looked over.
  mutable TextPosition end;
  mutable bool end_known = false;
  mutable bool walked = false;
};

class TextReader {
 public:
  using ElementVisitor = std::function<void(const TextItem& element)>;
  using EntryVisitor = std::function<void(std::string_view key, const TextItem& value, TextPosition key_end)>;
  // Told of the memory that what is read from the text takes as it grows; it stops the reading
  // by throwing.
  using Charge = std::function<void(std::size_t bytes)>;

  explicit TextReader(CheckedText text, Charge charge = {}) : text_(text.text()), charge_(std::move(charge)) {}

  // The document's value; read it (walk it) before anything else.
  TextItem document();

  // Each element or entry in turn; whatever `visit` leaves unread of a member is passed over.
  void walk_elements(const TextItem& array, const ElementVisitor& visit);
  void walk_entries(const TextItem& object, const EntryVisitor& visit);

  // The members of an array or object, and its closing bracket, found by looking ahead without
  // moving the reader.
  std::size_t member_count(const TextItem& container);
  TextPosition end_of(const TextItem& container);

  void charge(std::size_t bytes) {
    if (charge_) charge_(bytes);
  }
  // Whether the lists read are kept, or each element dropped once it is read (a reading for the
  // text's faults only).
  bool keeps_lists() const { return keep_lists_; }
  void keep_lists(bool keep) { keep_lists_ = keep; }

  // Where a scan stands in the text.
  struct Place {
    std::size_t index = 0;
    std::size_t line = 1;
    std::size_t line_start = 0;
  };

 private:
  TextItem item_here();
  // Moves on to the end of `container`, whatever has been read of it.
  void finish(const TextItem& container);
  void start_walk(const TextItem& container);

  std::string_view text_;
  Charge charge_;
  bool keep_lists_ = true;
  Place place_;
};

}  // namespace quillon::json
