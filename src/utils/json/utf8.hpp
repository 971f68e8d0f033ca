#pragma once

#include <cstddef>
#include <string_view>

namespace quillon::json {

// The length of the well-formed UTF-8 sequence at the start of `bytes` (no overlong forms, no
// surrogates, nothing beyond U+10FFFF), or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}  // namespace quillon::json
