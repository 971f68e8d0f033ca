#pragma once

#include <string_view>

#include "atoms/catalogs/models.hpp"

namespace quillon {

// The drugs catalog; an entry's usage count is the number of patients who take the drug.
struct DrugsCatalog {
  static constexpr std::string_view kCountKey = "patientsCount";
  static constexpr std::string_view kCountColumn = "patients_count";
};

using DrugMini = CatalogMini<DrugsCatalog>;
using Drug = CatalogItem<DrugsCatalog>;
using DrugCreateOrUpdate = CatalogCreateOrUpdate<DrugsCatalog>;
QUILLON_NAMED_INSTANCE(DrugMini, "DrugMini")
QUILLON_NAMED_INSTANCE(Drug, "Drug")
QUILLON_NAMED_INSTANCE(DrugCreateOrUpdate, "DrugCreateOrUpdate")

}  // namespace quillon
