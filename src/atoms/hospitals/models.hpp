#pragma once

#include <string_view>

#include "atoms/catalogs/models.hpp"

namespace quillon {

// The hospitals catalog; an entry's usage count is the number of operations at the hospital.
struct HospitalsCatalog {
  static constexpr std::string_view kCountKey = "operationsCount";
  static constexpr std::string_view kCountColumn = "operations_count";
};

using HospitalMini = CatalogMini<HospitalsCatalog>;
using Hospital = CatalogItem<HospitalsCatalog>;
using HospitalCreateOrUpdate = CatalogCreateOrUpdate<HospitalsCatalog>;
QUILLON_NAMED_INSTANCE(HospitalMini, "HospitalMini")
QUILLON_NAMED_INSTANCE(Hospital, "Hospital")
QUILLON_NAMED_INSTANCE(HospitalCreateOrUpdate, "HospitalCreateOrUpdate")

}  // namespace quillon
