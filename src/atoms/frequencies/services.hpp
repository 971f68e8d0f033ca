#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "atoms/frequencies/models.hpp"
#include "utils/helpers/db.hpp"

namespace quillon {

// Every frequency with the number of premade prescription lines whose frequency text is its name
// byte for byte; by shortcut (the empty one first), then by name, then by id.
std::vector<Frequency> list_frequencies(db::Pool& pool);

// The plain insert of one frequency.
void create_frequency(db::Connection& connection, const FrequencyCreateOrUpdate& data);

// Inserts the frequency unless one exists whose name equals its name, ASCII letters compared
// without regard to case ("%" and "_" are plain characters). The test and the insert run under
// the write lock, so two overlapping creations of one name add one row. Answers whether it added.
bool create_frequency_unless_named(db::Pool& pool, const FrequencyCreateOrUpdate& data);

// Inserts every record whose name no frequency had before the call (byte for byte), in one
// transaction; records of one new name are all inserted.
void seed_frequencies(db::Pool& pool, const std::vector<FrequencyCreateOrUpdate>& data);

void update_frequency(db::Pool& pool, const FrequencyCreateOrUpdate& data);

// Deletes the frequency unless premade prescription lines carry its name; then it is refused
// with the number of those lines, and nothing changes. An unknown id deletes nothing.
void delete_frequency(db::Pool& pool, std::string_view id);

}  // namespace quillon
