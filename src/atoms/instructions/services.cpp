/*
 * Stores instruction sheets in one table, with one SQL statement per function and values bound as
 * parameters, never spliced into the text. Both reads build their records through the same row
 * reader.
 */
#include "atoms/instructions/services.hpp"

namespace quillon {
namespace {

// Reads columns by name, so a query passed to it must select all three, in whatever order.
Instruction read_instruction(db::Statement& row) {
  return {row.column_text("id"), row.column_text("title"), row.column_text("content")};
}

}  // namespace

std::vector<Instruction> list_instructions(db::Pool& pool) {
  return db::fetch_all(pool, R"(SELECT id, title, content FROM "instructions" ORDER BY rowid)", {},
                       read_instruction);
}

std::optional<Instruction> find_instruction(db::Pool& pool, std::string_view id) {
  return db::fetch_optional(pool, R"(SELECT id, title, content FROM "instructions" WHERE "id" = ?)",
                            {id}, read_instruction);
}

void create_instruction(db::Pool& pool, const InstructionCreateOrUpdate& data) {
  db::execute(pool, R"(INSERT INTO "instructions" ("id", "title", "content") VALUES (?, ?, ?))",
              {data.id, data.title, data.content});
}

void update_instruction(db::Pool& pool, const InstructionCreateOrUpdate& data) {
  // The id is bound last because its placeholder stands in the WHERE clause; an unknown id changes
  // no row.
  db::execute(pool, R"(UPDATE "instructions" SET "title" = ?, "content" = ? WHERE "id" = ?)",
              {data.title, data.content, data.id});
}

void delete_instruction(db::Pool& pool, std::string_view id) {
  db::execute(pool, R"(DELETE FROM "instructions" WHERE "id" = ?)", {id});
}

}  // namespace quillon
