/*
 * Declares the call that switches one symptom, found by id, on or off.
 */
#pragma once

#include <string>

namespace quillon {

class AppHandle;

void symptoms_set_symptom_is_active(AppHandle& app, std::string id, bool is_active);

}  // namespace quillon
