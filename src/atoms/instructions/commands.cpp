/*
 * Instruction commands pass their arguments and the app's pool on to the sheet services. Creating
 * and updating check the title first, so a refused sheet never reaches the database. Retrieving
 * turns an absent row into an error, while the service itself answers with an empty optional.
 */
#include "atoms/instructions/commands.hpp"

#include <fmt/format.h>

#include "atoms/instructions/services.hpp"
#include "core/state/app_state.hpp"
#include "utils/helpers/fns.hpp"

namespace quillon {
namespace {

void require_title(const InstructionCreateOrUpdate& data) {
  if (is_blank(data.title)) throw Error("An instruction sheet needs a title");
}

}  // namespace

std::vector<Instruction> instructions_list(AppHandle& app) { return list_instructions(*app.state().pool); }

Instruction instructions_retrieve(AppHandle& app, std::string id) {
  auto found = find_instruction(*app.state().pool, id);
  if (!found) throw Error(fmt::format("No instruction sheet has the id \"{}\"", id));
  // The sheet is moved out of the local optional; returning *found alone would copy its HTML.
  return std::move(*found);
}

void instructions_create(AppHandle& app, InstructionCreateOrUpdate data) {
  require_title(data);
  create_instruction(*app.state().pool, data);
}

void instructions_update(AppHandle& app, InstructionCreateOrUpdate data) {
  require_title(data);
  update_instruction(*app.state().pool, data);
}

void instructions_delete(AppHandle& app, std::string id) { delete_instruction(*app.state().pool, id); }

}  // namespace quillon
