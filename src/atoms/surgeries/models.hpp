#pragma once

#include <string_view>

#include "atoms/catalogs/models.hpp"

namespace quillon {

// The surgeries catalog; an entry's usage count is the number of operations of the surgery.
struct SurgeriesCatalog {
  static constexpr std::string_view kCountKey = "count";
  static constexpr std::string_view kCountColumn = "count";
};

using SurgeryMini = CatalogMini<SurgeriesCatalog>;
using Surgery = CatalogItem<SurgeriesCatalog>;
using SurgeryCreateOrUpdate = CatalogCreateOrUpdate<SurgeriesCatalog>;
QUILLON_NAMED_INSTANCE(SurgeryMini, "SurgeryMini")
QUILLON_NAMED_INSTANCE(Surgery, "Surgery")
QUILLON_NAMED_INSTANCE(SurgeryCreateOrUpdate, "SurgeryCreateOrUpdate")

}  // namespace quillon
