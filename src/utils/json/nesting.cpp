/*
 * Bounds how deeply JSON text may nest before a tree is built from it. One scan counts the
 * brackets outside strings and stops at the first one past the limit. One entry point hands out
 * that bracket's position; the other turns it into a parse error, or runs the real parse when
 * there is none.
 */
#include "utils/json/nesting.hpp"

#include <fmt/format.h>

namespace quillon::json {
namespace {

struct Place {
  std::size_t offset = 0;  // bytes up to and including the bracket
  TextPosition position;
};

std::optional<Place> first_bracket_too_deep(std::string_view text) {
  std::size_t depth = 0;
  std::size_t line = 1;
  std::size_t line_start = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // an escaped quotation mark or backslash does not end the string
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > kMaxNesting) return Place{i + 1, {line, i + 1 - line_start}};
        break;
      case ']':
      case '}':
        // A stray closing bracket leaves the count at 0: the unsigned value would wrap, and the
        // next opening bracket would count as level 0.
        if (depth > 0) --depth;
        break;
      case '\n':
        ++line;
        line_start = i + 1;
        break;
      default: break;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<TextPosition> nesting_past_limit(std::string_view text) {
  const auto place = first_bracket_too_deep(text);
  if (!place) return std::nullopt;
  return place->position;
}

nlohmann::json parse_bounded(std::string_view text) {
  if (const auto place = first_bracket_too_deep(text)) {
    nlohmann::detail::position_t position;
    position.chars_read_total = place->offset;
    position.chars_read_current_line = place->position.column;
    position.lines_read = place->position.line - 1;
    throw nlohmann::json::parse_error::create(
        101, position, fmt::format("syntax error while parsing value - nesting deeper than {} levels", kMaxNesting),
        nullptr);
  }
  return nlohmann::json::parse(text);
}

}  // namespace quillon::json
