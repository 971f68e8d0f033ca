/*
 * Gives tests a database of their own with short helpers that insert patients, visits, operations,
 * papers, catalog entries and the links between them, filling the columns a test does not care
 * about with fixed values. The helpers write plain SQL through one pool, bypassing the catalog
 * engine, and the readers fetch a single value back the same way. Foreign keys tie the rows
 * together, so a parent must be inserted before the rows that point to it.
 */
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/db_support.hpp"
#include "utils/helpers/db.hpp"
#include "utils/helpers/sql.hpp"

namespace quillon::testing {

// A migrated database with the records that catalog entries are linked from.
class ClinicDatabase {
 public:
  ClinicDatabase() : pool_(file_.start()) {}

  db::Pool& pool() { return *pool_; }
  // The caller shares ownership, so the pool can outlive this object, though file_ does not.
  std::shared_ptr<db::Pool> shared_pool() { return pool_; }

  void exec(const std::string& sql, const std::vector<db::Value>& values = {}) { db::execute(*pool_, sql, values); }

  // Reads the first column as an integer, so it also serves for a flag such as is_deleted, not
  // just for COUNT(*).
  std::int64_t count(const std::string& sql, const std::vector<db::Value>& values = {}) {
    return db::fetch_one(*pool_, sql, values, [](db::Statement& row) { return row.column_int64(0); });
  }

  std::string text(const std::string& sql, const std::vector<db::Value>& values = {}) {
    return db::fetch_one(*pool_, sql, values, [](db::Statement& row) { return row.column_text(0); });
  }

  // A catalog row written directly, as an older version or another subsystem may have left it.
  void entry(Table table, const std::string& id, const std::string& name, bool deleted = false) {
    // A table name cannot be a bound parameter, so it is formatted into the text while the values
    // are bound. No check for an existing name is made here, which lets tests set up twins and
    // deleted rows.
    exec(fmt::format(R"(INSERT INTO "{}" (id, name, is_deleted) VALUES (?, ?, ?))", table_name(table)),
         {id, name, deleted});
  }

  void patient(const std::string& id) {
    exec(
        "INSERT INTO patients (id, full_name, birth_date, phone_number, job, address, weight, height, "
        "number_children, number_pregnancies, number_miscarriages, blood_type, created_at) "
        "VALUES (?, 'Patient', '1990-01-01T00:00:00Z', '', '', '', 0, 0, 0, 0, 0, '', "
        "'2024-01-01T00:00:00Z')",
        {id});
  }

  void visit(const std::string& id, const std::string& patient_id, const std::string& status = "Finished") {
    exec(
        "INSERT INTO visits (id, patient_id, price, datetime, status) VALUES (?, ?, 0, "
        "'2024-01-01T10:00:00Z', ?)",
        {id, patient_id, status});
  }

  // The patient, the surgery and the hospital must all exist first.
  void operation(const std::string& id, const std::string& patient_id, const std::string& surgery_id,
                 const std::string& hospital_id, const std::string& status = "Scheduled") {
    exec(
        "INSERT INTO operations (id, patient_id, surgery_id, hospital_id, assistant, anesthetist, "
        "anesthesia, summary, price, profit, status, datetime, created_at) VALUES (?, ?, ?, ?, '', '', "
        "'', '', 0, 0, ?, '2024-01-01T10:00:00Z', '2024-01-01T10:00:00Z')",
        {id, patient_id, surgery_id, hospital_id, status});
  }

  void paper(const std::string& id, const std::string& patient_id) {
    exec(
        "INSERT INTO papers (id, patient_id, datetime, file_path, note, connection_id) VALUES (?, ?, "
        "'2024-01-01T10:00:00Z', '', '', '')",
        {id, patient_id});
  }

  // A link row (id, parent, entry) of a plain link table.
  void link(Table link_table, const std::string& parent_id, const std::string& entry_id) {
    // The columns are worked out from the table's name: patients__drugs gives patient_id and
    // drug_id. A name that matches no case falls through to visit_id and sign_id, as the positive
    // and negative sign tables do, so a new kind of link table needs its own case.
    const std::string table(table_name(link_table));
    const std::string parent_column = table.starts_with("patients__") ? "patient_id"
                                      : table.starts_with("papers__") ? "paper_id"
                                                                      : "visit_id";
    const std::string entry_column = table == "patients__chronic_illnesses" ? "chronic_illness_id"
                                     : table == "visits__diagnoses"         ? "diagnosis_id"
                                     : table == "visits__complaints"        ? "complaint_id"
                                     : table == "patients__allergies"       ? "allergy_id"
                                     : table == "patients__drugs"           ? "drug_id"
                                     : table == "patients__surgeries"       ? "surgery_id"
                                     : table.ends_with("tests")             ? "test_id"
                                                                            : "sign_id";
    // One counter serves every link table, so link ids do not repeat within a database. The first
    // is "link-1".
    const std::string id = fmt::format("link-{}", ++links_);
    // Complaint links also carry a duration, filled here with 1 day.
    if (link_table == Table::VisitsComplaints) {
      exec(fmt::format("INSERT INTO {} (id, {}, {}, duration_value, duration_type) VALUES (?, ?, ?, 1, 'Days')", table,
                       parent_column, entry_column),
           {id, parent_id, entry_id});
    } else {
      exec(fmt::format("INSERT INTO {} (id, {}, {}) VALUES (?, ?, ?)", table, parent_column, entry_column),
           {id, parent_id, entry_id});
    }
  }

 private:
  // Declared before pool_ because the constructor starts the pool from it. Members are destroyed
  // in reverse order, so this object lets go of the pool before the file goes.
  DatabaseFile file_;
  std::shared_ptr<db::Pool> pool_;
  int links_ = 0;
};

}  // namespace quillon::testing
