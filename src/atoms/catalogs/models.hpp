#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "utils/records/records.hpp"

// The one shape of the nine name catalogs' records. Each catalog's models.hpp gives its tag (the
// JSON key and column of its usage count) and names the three instances:
//
//   struct AllergiesCatalog {
//     static constexpr std::string_view kCountKey = "patientsCount";
//     static constexpr std::string_view kCountColumn = "patients_count";
//   };
//   using Allergy = CatalogItem<AllergiesCatalog>;
//   QUILLON_NAMED_INSTANCE(Allergy, "Allergy")
//
// The soft-delete column is_deleted belongs to no record.
namespace quillon {

// A reference to one entry.
template <class Catalog>
struct CatalogMini {
  std::string id;
  std::string name;

  QUILLON_RECORD_SHAPE(CatalogMini, id, name)
};

// One line of the catalog's paged list, with how many patients, visits, papers or operations use
// the entry; its key and column are the catalog's own.
template <class Catalog>
struct CatalogItem {
  std::string id;
  std::string name;
  std::int32_t count = 0;

  QUILLON_RECORD_SHAPE(CatalogItem, id, name, count)
};

// The argument of the create and rename commands. The interface strips commas from the name:
// lists of entry names travel joined with ",".
template <class Catalog>
struct CatalogCreateOrUpdate {
  std::string id;
  std::string name;

  QUILLON_RECORD_SHAPE(CatalogCreateOrUpdate, id, name)
};

}  // namespace quillon

template <class Catalog>
struct quillon::records::Naming<quillon::CatalogItem<Catalog>> {
  static constexpr std::string_view json_key(std::string_view member) {
    return member == "count" ? Catalog::kCountKey : std::string_view();
  }
  static constexpr std::string_view column(std::string_view member) {
    return member == "count" ? Catalog::kCountColumn : std::string_view();
  }
};
