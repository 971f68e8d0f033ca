#pragma once

#include <optional>
#include <string_view>

namespace quillon {

// The MIME type of a file name or path, from the text after the last "." of its last component,
// matched without regard to letter case. Nothing for a name without an extension or an
// extension the table does not know.
std::optional<std::string_view> mime_type_for_name(std::string_view name);

}  // namespace quillon
