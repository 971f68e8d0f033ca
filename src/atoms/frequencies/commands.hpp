#pragma once

#include <string>
#include <vector>

#include "atoms/frequencies/models.hpp"

namespace quillon {

class AppHandle;

// Every frequency with its premade-prescription mentions, by shortcut and then by name.
std::vector<Frequency> frequencies_list(AppHandle& app);
// Adds the frequency unless one of the same name (ASCII case aside) exists.
void frequencies_create(AppHandle& app, FrequencyCreateOrUpdate data);
// Adds every given frequency whose name is not yet in the table (byte for byte).
void frequencies_seed(AppHandle& app, std::vector<FrequencyCreateOrUpdate> data);
void frequencies_update(AppHandle& app, FrequencyCreateOrUpdate data);
// Refused while a premade prescription line carries the frequency's name.
void frequencies_delete(AppHandle& app, std::string id);

}  // namespace quillon
