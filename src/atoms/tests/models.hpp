#pragma once

#include <string_view>

#include "atoms/catalogs/models.hpp"

namespace quillon {

// The tests catalog; an entry's usage count is the number of distinct paper links that name the test.
struct TestsCatalog {
  static constexpr std::string_view kCountKey = "mentionCount";
  static constexpr std::string_view kCountColumn = "mention_count";
};

using TestMini = CatalogMini<TestsCatalog>;
using Test = CatalogItem<TestsCatalog>;
using TestCreateOrUpdate = CatalogCreateOrUpdate<TestsCatalog>;
QUILLON_NAMED_INSTANCE(TestMini, "TestMini")
QUILLON_NAMED_INSTANCE(Test, "Test")
QUILLON_NAMED_INSTANCE(TestCreateOrUpdate, "TestCreateOrUpdate")

}  // namespace quillon
