#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "atoms/instructions/models.hpp"
#include "utils/helpers/db.hpp"

namespace quillon {

// Every sheet, in the order in which they were created (an update keeps a sheet's place).
std::vector<Instruction> list_instructions(db::Pool& pool);
std::optional<Instruction> find_instruction(db::Pool& pool, std::string_view id);
// The title and the HTML body are stored exactly as given.
void create_instruction(db::Pool& pool, const InstructionCreateOrUpdate& data);
void update_instruction(db::Pool& pool, const InstructionCreateOrUpdate& data);
void delete_instruction(db::Pool& pool, std::string_view id);

}  // namespace quillon
