#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// Splits a comma-joined list (a GROUP_CONCAT column): the empty text gives no piece, one leading
// comma is dropped, and the rest is cut at every comma, empty pieces kept, nothing trimmed.
std::vector<std::string> split_comma_list(std::string_view text);

// Whether `text` is empty once trimmed: it holds nothing but white space (the ASCII blanks and
// line ends, and the Unicode spaces, line and paragraph separators and the byte-order mark).
bool is_blank(std::string_view text);

// Whether the secretary station's version text ("v2.4.1") satisfies >=2.0.0, <3.2.0. The first
// character is dropped whatever it is; the rest must be a semantic version. A pre-release never
// satisfies this requirement (none of its bounds names a pre-release); build metadata is ignored.
bool is_compatible_version(std::string_view text);

// This station's local IPv4 address in dotted form, or the empty text when none is found.
std::string get_local_ip_text();

}  // namespace quillon
