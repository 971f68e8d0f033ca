#pragma once

#include <string_view>

#include "atoms/catalogs/models.hpp"

namespace quillon {

// The signs catalog; an entry's usage count is the number of distinct visits that list the sign as positive.
struct SignsCatalog {
  static constexpr std::string_view kCountKey = "visitsCount";
  static constexpr std::string_view kCountColumn = "visits_count";
};

using SignMini = CatalogMini<SignsCatalog>;
using Sign = CatalogItem<SignsCatalog>;
using SignCreateOrUpdate = CatalogCreateOrUpdate<SignsCatalog>;
QUILLON_NAMED_INSTANCE(SignMini, "SignMini")
QUILLON_NAMED_INSTANCE(Sign, "Sign")
QUILLON_NAMED_INSTANCE(SignCreateOrUpdate, "SignCreateOrUpdate")

}  // namespace quillon
