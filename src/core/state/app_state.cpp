/*
 * Publishes the application state through atomic shared-pointer access: state() throws until
 * manage() has stored it, and a later manage() throws, keeping the first.
 */
#include "core/state/app_state.hpp"

#include "utils/error.hpp"

namespace quillon {

const AppState& AppHandle::state() const {
  auto state = std::atomic_load(&state_);
  if (!state) throw Error("state not managed for field `AppState`");
  return *state;
}

void AppHandle::manage(AppState state) {
  if (std::atomic_load(&state_)) throw Error("AppState is already managed");
  std::atomic_store(&state_, std::make_shared<const AppState>(std::move(state)));
}

}  // namespace quillon
