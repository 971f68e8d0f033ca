#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

#include "handlers/command_server.hpp"
#include "utils/helpers/db.hpp"

namespace quillon::testing {

// The command surface over a fresh database, with the rows the prescribing commands read but do
// not write (patients, visits and their prescription lines) inserted directly.
class PrescribingServer : public CommandServer {
 public:
  void exec(const std::string& sql, const std::vector<db::Value>& values = {}) { db::execute(pool(), sql, values); }

  std::int64_t count(const std::string& sql, const std::vector<db::Value>& values = {}) {
    return db::fetch_one(pool(), sql, values, [](db::Statement& row) { return row.column_int64(0); });
  }

  std::vector<std::string> texts(const std::string& sql, const std::vector<db::Value>& values = {}) {
    return db::fetch_all(pool(), sql, values, [](db::Statement& row) { return row.column_text(0); });
  }

  void medication(const std::string& id, const std::string& name, bool deleted = false) {
    exec("INSERT INTO medications (id, name, is_deleted) VALUES (?, ?, ?)", {id, name, deleted});
  }

  // A finished visit of a new patient, prescribing the given medications, one line each.
  void visit_prescribing(const std::string& visit_id, const std::vector<std::string>& medication_ids) {
    const std::string patient_id = "patient-of-" + visit_id;
    exec(
        "INSERT INTO patients (id, full_name, birth_date, phone_number, job, address, weight, height, "
        "number_children, number_pregnancies, number_miscarriages, blood_type, created_at) "
        "VALUES (?, 'Patient', '1990-01-01T00:00:00Z', '', '', '', 0, 0, 0, 0, 0, '', '2024-01-01T00:00:00Z')",
        {patient_id});
    exec(
        "INSERT INTO visits (id, patient_id, price, datetime, status) VALUES (?, ?, 0, '2024-01-01T10:00:00Z', "
        "'Finished')",
        {visit_id, patient_id});
    for (const auto& medication_id : medication_ids) {
      exec("INSERT INTO visits__medications (id, visit_id, medication_id, frequency, note) VALUES (?, ?, ?, '', '')",
           {fmt::format("line-{}", ++lines_), visit_id, medication_id});
    }
  }

 private:
  int lines_ = 0;
};

}  // namespace quillon::testing
