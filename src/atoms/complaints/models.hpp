#pragma once

#include <string_view>

#include "atoms/catalogs/models.hpp"

namespace quillon {

// The complaints catalog; an entry's usage count is the number of distinct visits that list the complaint.
struct ComplaintsCatalog {
  static constexpr std::string_view kCountKey = "visitsCount";
  static constexpr std::string_view kCountColumn = "visits_count";
};

using ComplaintMini = CatalogMini<ComplaintsCatalog>;
using Complaint = CatalogItem<ComplaintsCatalog>;
using ComplaintCreateOrUpdate = CatalogCreateOrUpdate<ComplaintsCatalog>;
QUILLON_NAMED_INSTANCE(ComplaintMini, "ComplaintMini")
QUILLON_NAMED_INSTANCE(Complaint, "Complaint")
QUILLON_NAMED_INSTANCE(ComplaintCreateOrUpdate, "ComplaintCreateOrUpdate")

}  // namespace quillon
