#pragma once

#include <string_view>

#include "atoms/catalogs/models.hpp"

namespace quillon {

// The chronic_illnesses catalog; an entry's usage count is the number of patients linked to the illness.
struct ChronicIllnessesCatalog {
  static constexpr std::string_view kCountKey = "patientsCount";
  static constexpr std::string_view kCountColumn = "patients_count";
};

using ChronicIllnessMini = CatalogMini<ChronicIllnessesCatalog>;
using ChronicIllness = CatalogItem<ChronicIllnessesCatalog>;
using ChronicIllnessCreateOrUpdate = CatalogCreateOrUpdate<ChronicIllnessesCatalog>;
QUILLON_NAMED_INSTANCE(ChronicIllnessMini, "ChronicIllnessMini")
QUILLON_NAMED_INSTANCE(ChronicIllness, "ChronicIllness")
QUILLON_NAMED_INSTANCE(ChronicIllnessCreateOrUpdate, "ChronicIllnessCreateOrUpdate")

}  // namespace quillon
