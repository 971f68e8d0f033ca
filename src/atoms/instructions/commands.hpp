#pragma once

#include <string>
#include <vector>

#include "atoms/instructions/models.hpp"

namespace quillon {

class AppHandle;

// Every sheet, in the order of creation.
std::vector<Instruction> instructions_list(AppHandle& app);
// The sheet with this id; an unknown id is a failure.
Instruction instructions_retrieve(AppHandle& app, std::string id);
void instructions_create(AppHandle& app, InstructionCreateOrUpdate data);
void instructions_update(AppHandle& app, InstructionCreateOrUpdate data);
void instructions_delete(AppHandle& app, std::string id);

}  // namespace quillon
