/*
 * Gives tests a command server with short helpers for writing rows, calling commands and reading
 * the tables back. The row helpers insert directly through SQL, so a test can set up states and
 * times without going through the commands it checks. The call helpers send JSON to a command and
 * check the status, 200 for ok and 400 for refused, before returning the body. All of them work on
 * the same pool as the commands, so each side sees what the other has committed.
 */
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "handlers/command_server.hpp"
#include "utils/helpers/db.hpp"

namespace quillon::testing {

// The command surface over a fresh database, with helpers that write the rows a test starts from
// and read back what the commands stored.
class VisitsServer : public CommandServer {
 public:
  // The values fill the question marks in order.
  void exec(const std::string& sql, const std::vector<db::Value>& values = {}) { db::execute(pool(), sql, values); }

  // Reads only the first column, so the query should select a single value, such as a count.
  std::int64_t integer(const std::string& sql, const std::vector<db::Value>& values = {}) {
    return db::fetch_one(pool(), sql, values, [](db::Statement& row) { return row.column_int64(0); });
  }

  double real(const std::string& sql, const std::vector<db::Value>& values = {}) {
    return db::fetch_one(pool(), sql, values, [](db::Statement& row) { return row.column_double(0); });
  }

  std::string text(const std::string& sql, const std::vector<db::Value>& values = {}) {
    return db::fetch_one(pool(), sql, values, [](db::Statement& row) { return row.column_text(0); });
  }

  // Returns the first column of each row in the order of the query, so a test of order needs an
  // ORDER BY.
  std::vector<std::string> texts(const std::string& sql, const std::vector<db::Value>& values = {}) {
    return db::fetch_all(pool(), sql, values, [](db::Statement& row) { return row.column_text(0); });
  }

  // The birth date and phone number are fixed, and tests compare replies with them, so changing
  // them here breaks those expectations. Optional columns such as the file code are not set.
  void patient(const std::string& id, const std::string& name = "Patient", const std::string& gender = "NotSpecified",
               const std::string& created_at = "2024-01-01T00:00:00+00:00") {
    exec(
        "INSERT INTO patients (id, full_name, birth_date, phone_number, gender, job, address, weight, height, "
        "number_children, number_pregnancies, number_miscarriages, blood_type, created_at) "
        "VALUES (?, ?, '1990-01-01T00:00:00+00:00', '0555', ?, '', '', 60, 170, 0, 0, 0, '', ?)",
        {id, name, gender, created_at});
  }

  // The status and time are stored as given, without any check here, which lets a test place a
  // visit exactly on the edge of a range.
  void visit(const std::string& id, const std::string& patient_id, const std::string& status = "Finished",
             const std::string& datetime = "2024-01-01T10:00:00+00:00", std::int64_t price = 0) {
    exec("INSERT INTO visits (id, patient_id, price, datetime, status) VALUES (?, ?, ?, ?, ?)",
         {id, patient_id, price, datetime, status});
  }

  void operation(const std::string& id, const std::string& patient_id, const std::string& datetime,
                 std::int64_t profit, const std::string& status = "Finished") {
    // Every operation shares one surgery and one hospital. Ignoring a duplicate lets a test call
    // this helper repeatedly, and the two rows must exist before the operation that refers to
    // them.
    exec("INSERT OR IGNORE INTO surgeries (id, name) VALUES ('surgery', 'Surgery')");
    exec("INSERT OR IGNORE INTO hospitals (id, name) VALUES ('hospital', 'Hospital')");
    // The price is always 0 and only the profit varies; the creation time equals the operation
    // time.
    exec(
        "INSERT INTO operations (id, patient_id, surgery_id, hospital_id, assistant, anesthetist, anesthesia, "
        "summary, price, profit, status, datetime, created_at) VALUES (?, ?, 'surgery', 'hospital', '', '', '', '', "
        "0, ?, ?, ?, ?)",
        {id, patient_id, profit, status, datetime, datetime});
  }

  std::string status_of(const std::string& visit_id) {
    const auto found = db::fetch_optional(pool(), "SELECT status FROM visits WHERE id = ?", {visit_id},
                                          [](db::Statement& row) { return row.column_text(0); });
    // A deleted or unknown visit gives this marker instead of failing, so a test can assert that
    // it is gone.
    return found ? *found : "(none)";
  }

  // The reply body of a call that must succeed.
  nlohmann::json ok(const std::string& command, const nlohmann::json& arguments = nlohmann::json::object()) {
    const Reply reply = call(command, arguments.dump());
    // An expectation rather than an assertion, since a fatal assertion cannot be used in a
    // function that returns a value. The test therefore goes on after a wrong status.
    EXPECT_EQ(reply.status, 200) << command << " " << arguments.dump() << " -> " << reply.body;
    // With exceptions turned off, a body that is not JSON gives a discarded value instead of
    // throwing.
    return nlohmann::json::parse(reply.body, nullptr, false);
  }

  // The rejection text of a call that must fail.
  std::string refused(const std::string& command, const std::string& body) {
    // Takes the body as raw text, unlike ok, so a test can also send malformed JSON.
    const Reply reply = call(command, body);
    EXPECT_EQ(reply.status, 400) << command << " " << body << " -> " << reply.body;
    const auto parsed = nlohmann::json::parse(reply.body, nullptr, false);
    // A JSON string is returned without its quotes; any other body comes back unchanged.
    return parsed.is_string() ? parsed.get<std::string>() : reply.body;
  }

  // Everything in the visit tables, to show that a refused call wrote nothing.
  std::string visit_tables_snapshot() {
    std::string snapshot;
    // Includes the tables of names and patients as well as the visit links, so a new name left
    // behind by a refused call would show up.
    for (const char* table : {"visits", "visits__tests", "visits__complaints", "visits__positive_signs",
                              "visits__negative_signs", "visits__diagnoses", "visits__medications", "visits__symptoms",
                              "tests", "complaints", "signs", "diagnoses", "medications", "patients"}) {
      // A fixed row order makes two snapshots of unchanged tables equal as text.
      const auto rows = db::fetch_all(pool(), fmt::format("SELECT * FROM {} ORDER BY rowid", table), {},
                                      [](db::Statement& row) {
                                        std::string line;
                                        for (int i = 0; i < row.column_count(); ++i) {
                                          // Nulls are spelled out so that a change between null
                                          // and empty text is visible.
                                          line += (row.is_null(i) ? std::string("NULL") : row.column_text(i)) + "|";
                                        }
                                        return line;
                                      });
      snapshot += fmt::format("[{}]\n", table);
      for (const auto& line : rows) snapshot += line + "\n";
    }
    return snapshot;
  }
};

// A visit as visits_create takes it.
inline nlohmann::json visit_data(const std::string& id, const std::string& patient_id, std::int64_t price = 0,
                                 double weight = 0, double height = 0) {
  // Each inner pair starts with a string, so nlohmann::json builds an object, not an array. Apart
  // from weight and height, the measurements are all 0.
  return {{"id", id},
          {"patientId", patient_id},
          {"price", price},
          {"spo2", 0},
          {"heartRate", 0},
          {"temperature", 0},
          {"bloodSugar", 0},
          {"bloodPressureSystolic", 0},
          {"bloodPressureDiastolic", 0},
          {"weight", weight},
          {"height", height}};
}

}  // namespace quillon::testing
