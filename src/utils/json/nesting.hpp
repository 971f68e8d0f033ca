#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "utils/json/text_reader.hpp"

// The nesting bound of every JSON text that comes from outside (request bodies, command arguments).
namespace quillon::json {

// Far deeper than any record of the program nests. A parser's tree grows with every level while a
// body of brackets is nothing but levels, so deeper text is refused before a parser builds it.
inline constexpr std::size_t kMaxNesting = 256;

// Where `text` opens an array or object at level kMaxNesting + 1 (the bracket, as check_text
// places errors), counting brackets outside strings; nothing when it nests no deeper. Allocates
// nothing. The text need not be JSON: in a malformed one the count is as good as the prefix
// before the fault, which is all that a parser would have read.
std::optional<TextPosition> nesting_past_limit(std::string_view text);

// nlohmann's parse of one JSON value that refuses nesting past kMaxNesting before building
// anything, with the same exception type as its other syntax errors (nlohmann::json::parse_error).
nlohmann::json parse_bounded(std::string_view text);

}  // namespace quillon::json
