#pragma once

#include <string>

namespace quillon::bindgen {

// The whole text of ui/src/bindings.ts: one wrapper per command in catalogue order, one accessor
// per event, and the declaration of every named type that a command or an event reaches.
std::string bindings_module_text();

}  // namespace quillon::bindgen
