#pragma once

#include <string>

#include "utils/records/records.hpp"

namespace quillon {

// An instruction sheet. content is the rich-text editor's HTML, stored and returned unchanged;
// the interface renders it only through its sanitizer.
struct Instruction {
  std::string id;
  std::string title;
  std::string content;
};
QUILLON_RECORD(Instruction, id, title, content)

struct InstructionCreateOrUpdate {
  std::string id;
  std::string title;
  std::string content;
};
QUILLON_RECORD(InstructionCreateOrUpdate, id, title, content)

}  // namespace quillon
