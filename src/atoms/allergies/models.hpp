#pragma once

#include <string_view>

#include "atoms/catalogs/models.hpp"

namespace quillon {

// The allergies catalog; an entry's usage count is the number of patients linked to the allergy.
struct AllergiesCatalog {
  static constexpr std::string_view kCountKey = "patientsCount";
  static constexpr std::string_view kCountColumn = "patients_count";
};

using AllergyMini = CatalogMini<AllergiesCatalog>;
using Allergy = CatalogItem<AllergiesCatalog>;
using AllergyCreateOrUpdate = CatalogCreateOrUpdate<AllergiesCatalog>;
QUILLON_NAMED_INSTANCE(AllergyMini, "AllergyMini")
QUILLON_NAMED_INSTANCE(Allergy, "Allergy")
QUILLON_NAMED_INSTANCE(AllergyCreateOrUpdate, "AllergyCreateOrUpdate")

}  // namespace quillon
