#include "utils/helpers/uuid.hpp"

#include <array>

#include <uuid/uuid.h>

namespace quillon {

std::string new_uuid_v4() {
  uuid_t id;
  uuid_generate_random(id);
  std::array<char, 37> text{};
  uuid_unparse_lower(id, text.data());
  return std::string(text.data(), 36);
}

}  // namespace quillon
