/*
 * Rejects blank names before the frequency services touch the database, and passes listing and
 * deletion straight through to them.
 */
#include "atoms/frequencies/commands.hpp"

#include "atoms/frequencies/services.hpp"
#include "core/state/app_state.hpp"
#include "utils/helpers/fns.hpp"

namespace quillon {
namespace {

void require_name(const FrequencyCreateOrUpdate& data) {
  if (is_blank(data.name)) throw Error("A frequency needs a name");
}

}  // namespace

std::vector<Frequency> frequencies_list(AppHandle& app) { return list_frequencies(*app.state().pool); }

// The service's false for a name already present is dropped here, so a duplicate ends quietly
// without an error.
void frequencies_create(AppHandle& app, FrequencyCreateOrUpdate data) {
  require_name(data);
  create_frequency_unless_named(*app.state().pool, data);
}

void frequencies_seed(AppHandle& app, std::vector<FrequencyCreateOrUpdate> data) {
  // Every name is checked before the first write, so one blank name rejects the whole list.
  for (const auto& frequency : data) require_name(frequency);
  seed_frequencies(*app.state().pool, data);
}

void frequencies_update(AppHandle& app, FrequencyCreateOrUpdate data) {
  require_name(data);
  update_frequency(*app.state().pool, data);
}

void frequencies_delete(AppHandle& app, std::string id) { delete_frequency(*app.state().pool, id); }

}  // namespace quillon
