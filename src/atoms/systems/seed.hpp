#pragma once

#include <vector>

#include "atoms/systems/models.hpp"
#include "utils/types.hpp"

namespace quillon {

class AppHandle;

// The review of systems the program ships: the body systems of a clinical review, each with its
// common symptoms, in the given language. The ids are the same in every language.
std::vector<SystemCreateOrUpdate> review_of_systems(Locale locale);

// At start: when no system is stored yet (a new database, or one from before the list was
// shipped), seeds review_of_systems() in the language of the stored settings. Returns whether
// it seeded.
bool seed_review_of_systems_when_empty(AppHandle& app);

}  // namespace quillon
