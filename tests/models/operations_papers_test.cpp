/*
 * Checks the operation and paper records in each direction they travel: from database rows, to
 * JSON replies, from JSON input and into TypeScript declarations. Rows come from an in-memory
 * database with the real schema, filled by seed_operation, which must run before any query or
 * insert that relies on patient p1. Input is tested with tables of texts and expected errors,
 * where an empty error means that the text is accepted.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "atoms/operations/models.hpp"
#include "atoms/papers/models.hpp"
#include "models/model_support.hpp"

namespace quillon {
namespace {

using testing::SchemaDatabase;
using testing::value_error;

// Parents go in before the operation that refers to them by id. The negative profit makes sure the
// sign survives reading and writing.
void seed_operation(SchemaDatabase& db) {
  db.exec(R"(
    INSERT INTO patients (id, full_name, birth_date, phone_number, gender, job, address, weight, height,
      number_children, number_pregnancies, number_miscarriages, blood_type, created_at)
    VALUES ('p1', 'Sara', '1985-07-07T21:00:00+00:00', '0780', 'Female', '', '', 60, 160, 0, 0, 0, '',
      '2024-01-01T00:00:00+00:00');
    INSERT INTO surgeries (id, name) VALUES ('s1', 'Appendectomy');
    INSERT INTO hospitals (id, name) VALUES ('h1', 'Central');
    INSERT INTO operations (id, patient_id, surgery_id, hospital_id, assistant, anesthetist, anesthesia, summary,
      price, profit, status, datetime, created_at)
    VALUES ('o1', 'p1', 's1', 'h1', 'Dr. Noor', 'Dr. Adel', 'General', 'Uneventful', 150000, -2000, 'Finished',
      '2024-06-01T08:00:00+00:00', '2024-05-20T10:00:00+00:00');
  )");
}

TEST(OperationRecords, RowsAndWritersFollowEachRecordsOwnOrder) {
  SchemaDatabase db;
  seed_operation(db);
  // The mini record mixes columns of four tables. Since members are matched by column name, the
  // joined ones need aliases such as patient_name; o.* supplies the rest.
  const auto mini = db.row<OperationMini>(R"(
    SELECT o.*, p.gender AS patient_gender, p.full_name AS patient_name, p.birth_date AS patient_birth_date,
      s.name AS surgery_name, h.name AS hospital_name
    FROM operations o JOIN patients p ON p.id = o.patient_id JOIN surgeries s ON s.id = o.surgery_id
      JOIN hospitals h ON h.id = o.hospital_id)");
  // The four numbers are page, page size, total pages and total items. Keys come out in the
  // record's own order, so "status" is written last here although the table has it before the
  // date.
  EXPECT_EQ(records::to_json_text(PaginatedResponse<OperationMini>{{mini}, 1, 20, 1, 1}),
            R"({"data":[{"id":"o1","patientGender":"Female","patientName":"Sara",)"
            R"("patientBirthDate":"1985-07-07T21:00:00+00:00","surgeryName":"Appendectomy","hospitalName":"Central",)"
            R"("price":150000,"profit":-2000,"datetime":"2024-06-01T08:00:00+00:00","assistant":"Dr. Noor",)"
            R"("anesthetist":"Dr. Adel","anesthesia":"General","summary":"Uneventful","status":"Finished"}],)"
            R"("page":1,"pageSize":20,"totalPages":1,"totalItems":1})");

  OperationFull full;
  full.operation = db.row<Operation>("SELECT * FROM operations");
  // Only the id is set; the other patient members keep their defaults, and the checks below skip
  // most of them.
  full.patient.id = "p1";
  full.surgery = db.row<SurgeryMini>("SELECT * FROM surgeries");
  full.hospital = db.row<HospitalMini>("SELECT * FROM hospitals");
  const std::string text = records::to_json_text(std::optional<OperationFull>(full));
  // Cuts the text before the nested patient. The search includes the closing quote and colon, so
  // it does not stop early at "patientId".
  EXPECT_EQ(text.substr(0, text.find(R"(,"patient":)")),
            R"({"operation":{"id":"o1","patientId":"p1","surgeryId":"s1","hospitalId":"h1","assistant":"Dr. Noor",)"
            R"("anesthetist":"Dr. Adel","anesthesia":"General","summary":"Uneventful","price":150000,"profit":-2000,)"
            R"("datetime":"2024-06-01T08:00:00+00:00","createdAt":"2024-05-20T10:00:00+00:00","status":"Finished"})");
  // The "operations":[]} at the front closes the patient, which proves that surgery and hospital
  // follow it as siblings and are not nested in it.
  EXPECT_THAT(text, ::testing::EndsWith(R"("operations":[]},"surgery":{"id":"s1","name":"Appendectomy"},)"
                                        R"("hospital":{"id":"h1","name":"Central"}})"));
  // An empty optional is written as null, not as an empty object.
  EXPECT_EQ(records::to_json_text(std::optional<OperationFull>()), "null");

  EXPECT_EQ(records::to_json_text(OperationsStatistics{{{"Appendectomy", 3}}, {}}),
            R"({"mostCommonSurgeries":[{"name":"Appendectomy","count":3}],"mostCommonHospitals":[]})");
  // `id` is present, so the error names the next member in order that has no column.
  EXPECT_EQ(db.row_error<Operation>("SELECT id FROM operations"), "no column found for name: patient_id");
  // 2147483648 is one more than the largest 32-bit signed integer. SQLite stores it without
  // complaint, so the limit has to be enforced when the row is read.
  db.exec("UPDATE operations SET price = 2147483648");
  EXPECT_EQ(db.row_error<Operation>("SELECT * FROM operations"),
            "error occurred while decoding column \"price\": integer 2147483648 out of range for i32");
}

TEST(OperationRecords, InputReadsAllThirteenKeys) {
  // Holds the thirteen keys of the record plus "patient", which the record does not have and which
  // must be ignored.
  const std::string whole =
      R"({"id":"o1","patientId":"p1","surgeryName":"Appendectomy","hospitalName":"Central","assistant":"",)"
      R"("anesthetist":"","anesthesia":"","summary":"","price":-1,"profit":0,"datetime":"2024-06-01T08:00:00Z",)"
      R"("createdAt":"","status":"Done","patient":{}})";
  const auto input = records::read_json_text<OperationCreateOrUpdate>(whole);
  EXPECT_EQ(input.price, -1);
  EXPECT_EQ(input.status, "Done");  // the table, not the record, refuses it
  EXPECT_EQ(input.surgery_name, "Appendectomy");

  // Makes a variant of the whole input by replacing the first match of `part`, or by removing it
  // when `by` is left out. `part` must occur in the text: otherwise find gives npos and replace
  // throws std::out_of_range.
  const auto without = [&](const std::string& part, const std::string& by = "") {
    std::string text = whole;
    text.replace(text.find(part), part.size(), by);
    return text;
  };
  struct Case {
    std::string text;
    std::string error;
  };
  // The array form is read by position, so it cannot report a missing key, only a wrong length:
  // thirteen elements pass and twelve fail. Numbers are refused both for a fraction and for
  // exceeding 32 bits, each with a different message.
  const std::vector<Case> cases = {
      {without(R"("createdAt":"",)"), "missing field `createdAt`"},
      {without(R"("price":-1)", R"("price":1.5)"), "invalid type: floating point `1.5`, expected i32"},
      {without(R"("price":-1)", R"("price":2147483648)"), "invalid value: integer `2147483648`, expected i32"},
      {without(R"("status":"Done")", R"("status":null)"), "invalid type: null, expected a string"},
      {R"(["o1","p1","s","h","","","","",0,0,"d","",""])", ""},
      {R"(["o1","p1","s","h","","","","",0,0,"d",""])",
       "invalid length 12, expected struct OperationCreateOrUpdate with 13 elements"},
      {R"("o1")", R"(invalid type: string "o1", expected struct OperationCreateOrUpdate)"},
  };
  for (const Case& c : cases) EXPECT_EQ(value_error<OperationCreateOrUpdate>(c.text), c.error) << c.text;
}

TEST(PaperRecords, RowsCarryTestNamesAsTextAndRepliesAsLists) {
  SchemaDatabase db;
  seed_operation(db);
  // Paper a1 is linked to two tests and a2 to none, which covers both the joined and the empty
  // list.
  db.exec(R"(
    INSERT INTO tests (id, name) VALUES ('t1', 'Blood Sugar'), ('t2', 'Lipid Profile');
    INSERT INTO papers (id, patient_id, datetime, file_path, note, connection_id)
    VALUES ('a1', 'p1', '2024-05-01T09:30:00+00:00', 'main/assets/papers/a1.jpg', 'fasting', 'c-9'),
           ('a2', 'p1', '2024-05-02T09:30:00+00:00', 'main/assets/papers/a2.jpg', '', '');
    INSERT INTO papers__tests (id, paper_id, test_id) VALUES ('l1', 'a1', 't1'), ('l2', 'a1', 't2');
  )");
  // The type argument sets how `tests` is held: a string here, because GROUP_CONCAT returns one
  // text. The left joins keep a2 in the result although it has no link.
  const auto rows = db.rows<Paper<std::string>>(R"(
    SELECT p.*, GROUP_CONCAT(DISTINCT(t.name)) AS tests FROM papers p
      LEFT JOIN papers__tests l ON l.paper_id = p.id LEFT JOIN tests t ON t.id = l.test_id
    GROUP BY p.id ORDER BY p.id)");
  ASSERT_EQ(rows.size(), 2U);
  // SQLite promises no order for the joined names, so both are accepted.
  EXPECT_THAT(rows[0].tests, ::testing::AnyOf("Blood Sugar,Lipid Profile", "Lipid Profile,Blood Sugar"));
  EXPECT_EQ(rows[0].connection_id, "c-9");
  // GROUP_CONCAT over no names gives NULL, which the reader turns into an empty text and does not
  // refuse.
  EXPECT_EQ(rows[1].tests, "");

  // With the default type argument `tests` is a list, so an untested paper is written with [] and
  // not with an empty string.
  const std::vector<Paper<>> replies = {
      {"a1", "fasting", "2024-05-01T09:30:00+00:00", "/data/main/assets/papers/a1.jpg", "c-9",
       {"Blood Sugar", "Lipid Profile"}},
      {"a2", "", "2024-05-02T09:30:00+00:00", "/data/main/assets/papers/a2.jpg", "", {}},
  };
  EXPECT_EQ(records::to_json_text(replies),
            R"([{"id":"a1","note":"fasting","datetime":"2024-05-01T09:30:00+00:00",)"
            R"("filePath":"/data/main/assets/papers/a1.jpg","connectionId":"c-9","tests":["Blood Sugar","Lipid Profile"]},)"
            R"({"id":"a2","note":"","datetime":"2024-05-02T09:30:00+00:00","filePath":"/data/main/assets/papers/a2.jpg",)"
            R"("connectionId":"","tests":[]}])");
  EXPECT_EQ(records::to_json_text(std::vector<Paper<>>{}), "[]");

  // This record needs just these two columns. The path comes back as stored, relative, unlike the
  // absolute paths in the replies above.
  const auto file = db.row<PaperFileRow>("SELECT id, file_path FROM papers WHERE id = 'a2'");
  EXPECT_EQ(file.file_path, "main/assets/papers/a2.jpg");
}

TEST(PaperRecords, InputReadsAnOptionalDateTime) {
  struct Case {
    std::string text;
    std::string error;
  };
  // In an object the date may be null or left out. In an array it may be null but not left out,
  // since the length must be six: five elements fail even though only the date is absent. When
  // several keys are missing, as in {"file":"f"}, the first in record order is named.
  const std::vector<Case> cases = {
      {R"({"note":"","file":"/home/u/scan.png","patientId":"p1","connectionId":"","tests":[]})", ""},
      {R"({"note":"","file":"f","patientId":"p1","connectionId":"","tests":[],"datetime":null})", ""},
      {R"({"note":"","file":"f","patientId":"p1","connectionId":"","tests":[],"datetime":5})",
       "invalid type: integer `5`, expected a string"},
      {R"({"note":"","file":"f","patientId":"p1","connectionId":"","tests":"CBC"})",
       R"(invalid type: string "CBC", expected a sequence)"},
      {R"({"note":"","file":"f","patientId":"p1","tests":[]})", "missing field `connectionId`"},
      {R"({"file":"f"})", "missing field `note`"},
      {R"(["","f","p1","",[]])", "invalid length 5, expected struct PaperCreateOrUpdate with 6 elements"},
      {R"(["","f","p1","",["CBC"],null])", ""},
      {"[]", "invalid length 0, expected struct PaperCreateOrUpdate with 6 elements"},
  };
  for (const Case& c : cases) EXPECT_EQ(value_error<PaperCreateOrUpdate>(c.text), c.error) << c.text;
  // The cases above look only at errors; this one checks that a given date and test list really
  // arrive in the record.
  const auto input = records::read_json_text<PaperCreateOrUpdate>(
      R"({"note":"n","file":"f","patientId":"p1","connectionId":"","tests":["CBC"],"datetime":"2024-05-01T09:30:00+00:00"})");
  EXPECT_EQ(input.datetime, "2024-05-01T09:30:00+00:00");
  EXPECT_EQ(input.tests, std::vector<std::string>{"CBC"});
}

// Nested records appear by name, without their fields, and an optional text becomes "string |
// null".
TEST(OperationRecords, BindingsOfOperationsAndPapers) {
  EXPECT_EQ(records::ts_declaration<OperationFull>(),
            "export type OperationFull = { operation: Operation, patient: Patient, surgery: SurgeryMini, "
            "hospital: HospitalMini };");
  EXPECT_EQ(records::ts_declaration<OperationsStatistics>(),
            "export type OperationsStatistics = { mostCommonSurgeries: Common[], mostCommonHospitals: Common[] };");
  EXPECT_EQ(records::ts_declaration<PaperCreateOrUpdate>(),
            "export type PaperCreateOrUpdate = { note: string, file: string, patientId: string, connectionId: string, "
            "tests: string[], datetime: string | null };");
  records::TypeRegistry registry;
  // The outer vector gives the last [], the default list of tests the string[] inside the
  // brackets.
  EXPECT_EQ(records::ts_type(records::binding_type<std::vector<Paper<>>>(registry)), "Paper<string[]>[]");
  // The generic is registered under its bare name, without the argument. The line above must run
  // first, as the result of find is dereferenced at once.
  EXPECT_EQ(registry.find("Paper")->module, "src/atoms/papers/models");
  EXPECT_EQ(testing::binding_module<OperationFull>(), "src/atoms/operations/models");
}

}  // namespace
}  // namespace quillon
