/*
 * Declares the commands that page through, list whole, create, update and delete the tests
 * catalog's entries, with AppHandle only forward-declared because it is passed by reference.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "atoms/tests/models.hpp"
#include "utils/types.hpp"

namespace quillon {

class AppHandle;

PaginatedResponse<Test> tests_list(AppHandle& app, std::string search, std::int32_t page);
std::vector<TestMini> tests_list_all(AppHandle& app);
void tests_create(AppHandle& app, TestCreateOrUpdate data);
void tests_update(AppHandle& app, TestCreateOrUpdate data);
void tests_delete(AppHandle& app, std::string id);

}  // namespace quillon
