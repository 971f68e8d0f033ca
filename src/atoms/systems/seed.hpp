#pragma once

#include <vector>

#include "atoms/systems/models.hpp"
#include "utils/helpers/db.hpp"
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

// When the stored list is exactly the shipped one in either language (the same systems and
// symptoms in the same order, none renamed, added, removed or switched off), gives it the names
// of `locale`; a list the doctor changed is theirs and stays. Runs on `connection`, inside the
// caller's transaction. Returns whether it renamed.
bool rename_shipped_review_of_systems(db::Connection& connection, Locale locale);

}  // namespace quillon
