#pragma once

#include <string>

namespace quillon {

// A random (version 4) UUID in its canonical 36-character lowercase form.
std::string new_uuid_v4();

}  // namespace quillon
