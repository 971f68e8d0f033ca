#pragma once

#include <string_view>

#include "atoms/catalogs/models.hpp"

namespace quillon {

// The diagnoses catalog; an entry's usage count is the number of distinct visits that list the diagnosis.
struct DiagnosesCatalog {
  static constexpr std::string_view kCountKey = "visitsCount";
  static constexpr std::string_view kCountColumn = "visits_count";
};

using DiagnosisMini = CatalogMini<DiagnosesCatalog>;
using Diagnosis = CatalogItem<DiagnosesCatalog>;
using DiagnosisCreateOrUpdate = CatalogCreateOrUpdate<DiagnosesCatalog>;
QUILLON_NAMED_INSTANCE(DiagnosisMini, "DiagnosisMini")
QUILLON_NAMED_INSTANCE(Diagnosis, "Diagnosis")
QUILLON_NAMED_INSTANCE(DiagnosisCreateOrUpdate, "DiagnosisCreateOrUpdate")

}  // namespace quillon
