/*
 * Checks the application's SQLite schema on a started database, first by its structure and then by
 * its behaviour. The structural test turns the tables, indexes and triggers into sorted or ordered
 * text lines and compares them with lists built by hand here, so a schema change has to be
 * repeated in those lists. The other tests seed rows through the fixture and watch what deletes,
 * bad references, bad values and missing columns do. Catalog rows must be seeded before the
 * patients, prescriptions and sheets that refer to them.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <string>
#include <vector>

#include "db/db_support.hpp"
#include "utils/helpers/sql.hpp"

namespace quillon {
namespace {

using testing::DatabaseFile;
using testing::scalar_int;
using testing::scalar_text;

// A table as PRAGMA table_info and foreign_key_list describe it, one line per column or key.
std::vector<std::string> describe(db::Connection& connection, const std::string& table) {
  auto lines = db::fetch_all(
      connection, "SELECT name, type, \"notnull\", pk, dflt_value FROM pragma_table_info(?)",
      {table}, [](db::Statement& row) {
        std::string line = row.column_text(0) + " " + row.column_text(1);
        if (row.column_int64(2)) line += " NOT NULL";
        // pk is zero for a column outside the primary key and otherwise its position in the key,
        // counted from 1, so any nonzero value marks a key column.
        if (row.column_int64(3)) line += " PRIMARY KEY";
        // The default comes back as the SQL text of the schema, quotes included. An empty-string
        // default therefore reads DEFAULT '', while a column without a default gives NULL and adds
        // nothing.
        if (!row.is_null(4)) line += " DEFAULT " + row.column_text(4);
        return line;
      });
  // Sorting by the referring column gives the keys a fixed order that does not depend on how
  // SQLite numbers them. The column names from, table and to are SQL keywords and need their
  // quotes.
  auto keys = db::fetch_all(
      connection,
      "SELECT \"from\", \"table\", \"to\", on_update, on_delete FROM pragma_foreign_key_list(?) "
      "ORDER BY \"from\"",
      {table}, [](db::Statement& row) {
        // A visit's key to its patient reads "patient_id -> patients(id) ON UPDATE NO ACTION ON
        // DELETE CASCADE".
        return fmt::format("{} -> {}({}) ON UPDATE {} ON DELETE {}", row.column_text(0),
                           row.column_text(1), row.column_text(2), row.column_text(3),
                           row.column_text(4));
      });
  // Key lines follow the column lines, and the expected lists keep to the same layout.
  lines.insert(lines.end(), keys.begin(), keys.end());
  return lines;
}

// Builds the expected description of the tables, keyed by table name, in the exact text that
// describe() produces. Column lines stand in the order of the table's columns, and key lines come
// last, sorted by column name. The comparison is by whole vectors, so a moved line counts as a
// difference.
std::map<std::string, std::vector<std::string>> expected_schema() {
  const std::string id = "id TEXT NOT NULL PRIMARY KEY";
  // A key to the row that owns this one: deleting the owner deletes the row with it.
  const auto owner = [](const std::string& column, const std::string& table) {
    return fmt::format("{} -> {}(id) ON UPDATE NO ACTION ON DELETE CASCADE", column, table);
  };
  // A key to a shared row, such as a catalog entry: the shared row cannot be deleted while this
  // one refers to it.
  const auto item = [](const std::string& column, const std::string& table) {
    return fmt::format("{} -> {}(id) ON UPDATE NO ACTION ON DELETE RESTRICT", column, table);
  };
  // The three columns that the plain catalog tables have in common. A table with more columns
  // appends them to this list.
  const auto catalog = [&] {
    return std::vector<std::string>{id, "name TEXT NOT NULL",
                                    "is_deleted BOOLEAN NOT NULL DEFAULT false"};
  };
  // Key lines sort by column name, as the description above orders them.
  const auto link = [&](const std::string& owner_column, const std::string& owner_table,
                        const std::string& item_column, const std::string& item_table,
                        std::vector<std::string> extra = {}) {
    // The extra columns of a link table come after its two references and before the key lines.
    std::vector<std::string> lines{id, owner_column + " TEXT NOT NULL",
                                   item_column + " TEXT NOT NULL"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    // Example: "allergy_id" sorts before "patient_id", so patients__allergies lists the RESTRICT
    // key first, while in patients__surgeries "patient_id" precedes "surgery_id" and the CASCADE
    // key leads.
    if (item_column < owner_column) {
      lines.push_back(item(item_column, item_table));
      lines.push_back(owner(owner_column, owner_table));
    } else {
      lines.push_back(owner(owner_column, owner_table));
      lines.push_back(item(item_column, item_table));
    }
    return lines;
  };
  // Starts with a space because it is appended directly to a column name.
  const std::string yes_no = " TEXT NOT NULL DEFAULT 'NotSpecified'";

  std::map<std::string, std::vector<std::string>> schema;
  schema["config"] = {"key TEXT NOT NULL PRIMARY KEY", "value TEXT NOT NULL"};
  for (const char* name :
       {"allergies", "chronic_illnesses", "surgeries", "hospitals", "tests", "complaints", "signs",
        "diagnoses", "medications", "drugs", "instructions_tags"}) {
    schema[name] = catalog();
  }
  // mentions is the last column, after is_deleted, which is why appending to the catalog list is
  // enough.
  schema["medications"].push_back("mentions INTEGER NOT NULL DEFAULT 0");
  schema["frequencies"] = {id, "name TEXT NOT NULL", "shortcut TEXT NOT NULL"};
  schema["instructions"] = {id, "title TEXT NOT NULL", "content TEXT NOT NULL"};
  schema["premade_prescriptions"] = {id, "name TEXT NOT NULL"};
  schema["premade_prescriptions__medications"] =
      link("premade_prescription_id", "premade_prescriptions", "medication_id", "medications",
           {"frequency TEXT NOT NULL", "note TEXT NOT NULL"});
  // papers has one foreign key only, to its patient. connection_id is a plain text column without
  // a key line, despite its name.
  schema["papers"] = {id,
                      "patient_id TEXT NOT NULL",
                      "datetime DATETIME NOT NULL",
                      "file_path TEXT NOT NULL",
                      "note TEXT NOT NULL",
                      "connection_id TEXT NOT NULL",
                      owner("patient_id", "patients")};
  schema["papers__tests"] = link("paper_id", "papers", "test_id", "tests");
  schema["systems"] = {id, "name TEXT NOT NULL", "is_active BOOLEAN NOT NULL DEFAULT true"};
  schema["symptoms"] = {id, "system_id TEXT NOT NULL", "label TEXT NOT NULL",
                        "is_active BOOLEAN NOT NULL DEFAULT true", owner("system_id", "systems")};
  schema["patients"] = {id,
                        "full_name TEXT NOT NULL",
                        "birth_date DATETIME NOT NULL",
                        "phone_number TEXT NOT NULL",
                        "gender TEXT NOT NULL DEFAULT 'NotSpecified'",
                        "marital_status TEXT NOT NULL DEFAULT 'NotSpecified'",
                        "job TEXT NOT NULL",
                        "address TEXT NOT NULL",
                        "weight REAL NOT NULL",
                        "height REAL NOT NULL",
                        "number_children INTEGER NOT NULL",
                        "number_pregnancies INTEGER NOT NULL",
                        "number_miscarriages INTEGER NOT NULL",
                        "is_smoker" + yes_no,
                        "is_alcoholic" + yes_no,
                        "is_pregnant" + yes_no,
                        "had_ivf" + yes_no,
                        "had_iui" + yes_no,
                        "baby_feeding_method TEXT NOT NULL DEFAULT 'NotSpecified'",
                        "baby_birth_method TEXT NOT NULL DEFAULT 'NotSpecified'",
                        "blood_type TEXT NOT NULL",
                        "created_at DATETIME NOT NULL",
                        "is_breastfeeding" + yes_no,
                        "file_code TEXT NOT NULL DEFAULT ''"};
  schema["patients__allergies"] = link("patient_id", "patients", "allergy_id", "allergies");
  schema["patients__surgeries"] = link("patient_id", "patients", "surgery_id", "surgeries");
  schema["patients__chronic_illnesses"] =
      link("patient_id", "patients", "chronic_illness_id", "chronic_illnesses");
  schema["patients__drugs"] = link("patient_id", "patients", "drug_id", "drugs");
  // These key lines are sorted by hand, as link() is not used here: hospital_id, patient_id,
  // surgery_id. Deleting the patient takes the operation along, while its hospital and surgery are
  // held in place.
  schema["operations"] = {id,
                          "patient_id TEXT NOT NULL",
                          "surgery_id TEXT NOT NULL",
                          "hospital_id TEXT NOT NULL",
                          "assistant TEXT NOT NULL",
                          "anesthetist TEXT NOT NULL",
                          "anesthesia TEXT NOT NULL",
                          "summary TEXT NOT NULL",
                          "price INTEGER NOT NULL",
                          "profit INTEGER NOT NULL",
                          "status TEXT NOT NULL DEFAULT 'Scheduled'",
                          "datetime DATETIME NOT NULL",
                          "created_at DATETIME NOT NULL",
                          item("hospital_id", "hospitals"),
                          owner("patient_id", "patients"),
                          item("surgery_id", "surgeries")};
  // The measurements and notes carry defaults, so a visit can be inserted with only its id,
  // patient, price and datetime. Even return_date is NOT NULL with an empty text as its default,
  // so a visit without a return date stores '' and not NULL.
  schema["visits"] = {id,
                      "patient_id TEXT NOT NULL",
                      "price INTEGER NOT NULL",
                      "datetime DATETIME NOT NULL",
                      "status TEXT NOT NULL DEFAULT 'Checking'",
                      "spo2 REAL NOT NULL DEFAULT 0",
                      "heart_rate REAL NOT NULL DEFAULT 0",
                      "temperature REAL NOT NULL DEFAULT 0",
                      "blood_sugar REAL NOT NULL DEFAULT 0",
                      "blood_pressure_systolic REAL NOT NULL DEFAULT 0",
                      "blood_pressure_diastolic REAL NOT NULL DEFAULT 0",
                      "report TEXT NOT NULL DEFAULT ''",
                      "tests_note TEXT NOT NULL DEFAULT ''",
                      "present_ill_history TEXT NOT NULL DEFAULT ''",
                      "examination_note TEXT NOT NULL DEFAULT ''",
                      "return_date DATETIME NOT NULL DEFAULT ''",
                      "diagnoses_note TEXT NOT NULL DEFAULT ''",
                      "prescription_note TEXT NOT NULL DEFAULT ''",
                      "weight REAL NOT NULL DEFAULT 0",
                      "height REAL NOT NULL DEFAULT 0",
                      "le_va_numerator INTEGER NOT NULL DEFAULT 0",
                      "le_va_denominator INTEGER NOT NULL DEFAULT 0",
                      "le_iop REAL NOT NULL DEFAULT 0",
                      "re_va_numerator INTEGER NOT NULL DEFAULT 0",
                      "re_va_denominator INTEGER NOT NULL DEFAULT 0",
                      "re_iop REAL NOT NULL DEFAULT 0",
                      "eyesight_note TEXT NOT NULL DEFAULT ''",
                      owner("patient_id", "patients")};
  schema["visits__tests"] = link("visit_id", "visits", "test_id", "tests");
  schema["visits__complaints"] =
      link("visit_id", "visits", "complaint_id", "complaints",
           {"duration_value INTEGER NOT NULL", "duration_type TEXT NOT NULL"});
  // The positive and negative signs live in two tables of the same shape that share the signs
  // catalog.
  schema["visits__positive_signs"] = link("visit_id", "visits", "sign_id", "signs");
  schema["visits__negative_signs"] = link("visit_id", "visits", "sign_id", "signs");
  schema["visits__diagnoses"] = link("visit_id", "visits", "diagnosis_id", "diagnoses");
  schema["visits__medications"] = link("visit_id", "visits", "medication_id", "medications",
                                       {"frequency TEXT NOT NULL", "note TEXT NOT NULL"});
  schema["visits__symptoms"] = link("visit_id", "visits", "symptom_id", "symptoms");
  schema["instructions__instructions_tags"] =
      link("instruction_id", "instructions", "instruction_tag_id", "instructions_tags");
  // The adjacent raw strings of patient_fields join into a single column line, since no comma
  // separates them. The show_ columns here have a default but no NOT NULL, unlike those of
  // rx_settings.
  schema["settings"] = {
      "id INTEGER NOT NULL PRIMARY KEY",
      "locale TEXT NOT NULL DEFAULT 'en'",
      "default_visit_price INTEGER NOT NULL DEFAULT 0",
      R"(patient_fields TEXT NOT NULL DEFAULT '["fullName","gender","birthDate","phoneNumber",)"
      R"("address","maritalStatus","job","chronicIllnesses","allergies","surgeries"]')",
      R"(weekend_days TEXT NOT NULL DEFAULT '["5"]')",
      "show_vital_signs BOOLEAN DEFAULT true",
      "show_body_measurements BOOLEAN DEFAULT false",
      "show_complaints BOOLEAN DEFAULT true",
      "show_examination BOOLEAN DEFAULT true",
      "show_eyesight_examination BOOLEAN DEFAULT true"};
  schema["rx_settings"] = {
      "id INTEGER NOT NULL PRIMARY KEY",
      "prefix TEXT NOT NULL DEFAULT '\xD8\xA7\xD9\x84\xD8\xAF\xD9\x83\xD8\xAA\xD9\x88\xD8\xB1'",
      "doctor_name TEXT NOT NULL DEFAULT ''",
      "speciality TEXT NOT NULL DEFAULT ''",
      "phone_number TEXT NOT NULL DEFAULT ''",
      "address TEXT NOT NULL DEFAULT ''",
      "legal_registration TEXT NOT NULL DEFAULT ''",
      "certificates TEXT NOT NULL DEFAULT '[]'",
      "name_font_family TEXT NOT NULL DEFAULT 'Tajawal'",
      "name_font_size INTEGER NOT NULL DEFAULT 42",
      "theme TEXT NOT NULL DEFAULT 'Dark'",
      "speciality_font_family TEXT NOT NULL DEFAULT 'Tajawal'",
      "speciality_font_size INTEGER NOT NULL DEFAULT 18",
      "margin INTEGER NOT NULL DEFAULT 0",
      "footer_note TEXT NOT NULL DEFAULT ''",
      "print_paper_template_path TEXT NOT NULL DEFAULT ''",
      "print_paper_mode TEXT NOT NULL DEFAULT 'Base'",
      "show_address BOOLEAN NOT NULL DEFAULT true",
      "show_phone_number BOOLEAN NOT NULL DEFAULT true",
      "show_legal_registration BOOLEAN NOT NULL DEFAULT false",
      "show_diagnoses BOOLEAN NOT NULL DEFAULT false",
      "show_footer_note BOOLEAN NOT NULL DEFAULT false",
      "show_vital_signs BOOLEAN NOT NULL DEFAULT false",
      "show_body_measurement BOOLEAN NOT NULL DEFAULT false"};
  return schema;
}

// Gives a test a started database, helpers that seed it, and a direct connection on which the
// statements run. The usual order is seed_catalogs(), then seed_patient() or
// seed_prescription_and_sheet(), then the statement under test through run() or failure_of().
class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = file.start();
    // Opened after the start, on the same file. SQLite switches foreign key enforcement per
    // connection, so the cascade and refusal tests depend on it being on for this one.
    connection.emplace(file.path);
  }

  // One patient with every kind of dependent row, and the catalog entries they use.
  void seed_patient(const std::string& patient) {
    // Ids are built from the patient's id, so several patients can be seeded side by side and a
    // test can name the rows: 'p1' owns 'p1v1', 'p1paper' and 'p1op'. The enumerated columns are
    // left out here and take their defaults.
    run(fmt::format(
        "INSERT INTO patients (id, full_name, birth_date, phone_number, job, address, weight, "
        "height, number_children, number_pregnancies, number_miscarriages, blood_type, "
        "created_at) VALUES ('{0}', 'Name', '1990-01-01', '', '', '', 70, 170, 0, 0, 0, 'A+', "
        "'2024-01-01T10:00:00+00:00')",
        patient));
    for (const char* visit : {"v1", "v2"}) {
      // For patient "p1" and visit "v1" this is "p1v1", and the complaint row below becomes
      // 'p1v1c'.
      const std::string v = patient + visit;
      // The link rows are inserted without column lists, so their values must follow the column
      // order of the tables. An added or moved column breaks these statements.
      run(fmt::format(
          "INSERT INTO visits (id, patient_id, price, datetime, status) VALUES ('{0}', '{1}', "
          "100, '2024-01-02T10:00:00+00:00', 'Finished');"
          "INSERT INTO visits__tests VALUES ('{0}t', '{0}', 'test1');"
          "INSERT INTO visits__complaints VALUES ('{0}c', '{0}', 'complaint1', 2, 'Days');"
          "INSERT INTO visits__positive_signs VALUES ('{0}ps', '{0}', 'sign1');"
          "INSERT INTO visits__negative_signs VALUES ('{0}ns', '{0}', 'sign1');"
          "INSERT INTO visits__diagnoses VALUES ('{0}d', '{0}', 'diagnosis1');"
          "INSERT INTO visits__medications VALUES ('{0}m', '{0}', 'medication1', '1x3', '');"
          "INSERT INTO visits__symptoms VALUES ('{0}s', '{0}', 'symptom1');",
          v, patient));
    }
    // The paper is linked to both tests, whereas the visits use test1 only. That leaves test2 held
    // by papers alone, which the deletion tests rely on. The operation gives no status and becomes
    // 'Scheduled'.
    run(fmt::format(
        "INSERT INTO papers VALUES ('{0}paper', '{0}', '2024-01-03', 'main/assets/papers/x.jpg', "
        "'', '');"
        "INSERT INTO papers__tests VALUES ('{0}pt1', '{0}paper', 'test1');"
        "INSERT INTO papers__tests VALUES ('{0}pt2', '{0}paper', 'test2');"
        "INSERT INTO operations (id, patient_id, surgery_id, hospital_id, assistant, anesthetist, "
        "anesthesia, summary, price, profit, datetime, created_at) VALUES ('{0}op', '{0}', "
        "'surgery1', 'hospital1', '', '', '', '', 1000, 200, '2024-02-01', '2024-01-01');"
        "INSERT INTO patients__allergies VALUES ('{0}a', '{0}', 'allergy1');"
        "INSERT INTO patients__surgeries VALUES ('{0}s', '{0}', 'surgery1');"
        "INSERT INTO patients__chronic_illnesses VALUES ('{0}c', '{0}', 'illness1');"
        "INSERT INTO patients__drugs VALUES ('{0}d', '{0}', 'drug1');",
        patient));
  }

  void seed_catalogs() {
    // Systems must precede symptoms, which refer to them. symptom2 and its system2 are used by no
    // visit, so they can still be deleted after a patient is seeded; symptom1 and system1 cannot.
    run("INSERT INTO allergies (id, name) VALUES ('allergy1', 'Dust');"
        "INSERT INTO chronic_illnesses (id, name) VALUES ('illness1', 'Asthma');"
        "INSERT INTO surgeries (id, name) VALUES ('surgery1', 'Appendectomy');"
        "INSERT INTO hospitals (id, name) VALUES ('hospital1', 'Central');"
        "INSERT INTO tests (id, name) VALUES ('test1', 'CBC'), ('test2', 'ECG');"
        "INSERT INTO complaints (id, name) VALUES ('complaint1', 'Cough');"
        "INSERT INTO signs (id, name) VALUES ('sign1', 'Fever');"
        "INSERT INTO diagnoses (id, name) VALUES ('diagnosis1', 'Flu');"
        "INSERT INTO medications (id, name) VALUES ('medication1', 'Paracetamol');"
        "INSERT INTO drugs (id, name) VALUES ('drug1', 'Aspirin');"
        "INSERT INTO instructions_tags (id, name) VALUES ('tag1', 'Diet');"
        "INSERT INTO systems (id, name) VALUES ('system1', 'Respiratory'), ('system2', 'Skin');"
        "INSERT INTO symptoms (id, system_id, label) VALUES ('symptom1', 'system1', 'Wheeze'), "
        "('symptom2', 'system2', 'Rash')");
  }

  // A premade prescription and an instruction sheet, linked to medication1 and tag1.
  void seed_prescription_and_sheet() {
    // Needs seed_catalogs() first, because medication1 and tag1 must exist.
    run("INSERT INTO premade_prescriptions VALUES ('pp', 'Cold');"
        "INSERT INTO premade_prescriptions__medications VALUES ('ppm', 'pp', 'medication1', '', '');"
        "INSERT INTO instructions VALUES ('i', 'Diet', '<p>x</p>');"
        "INSERT INTO instructions__instructions_tags VALUES ('it', 'i', 'tag1');");
  }

  void run(const std::string& sql) { connection->exec(sql); }

  // The condition is the whole clause with its WHERE, pasted into the statement as it is; left
  // empty, the entire table is counted.
  std::int64_t count(const std::string& table, const std::string& condition = "") {
    return scalar_int(*connection, fmt::format("SELECT COUNT(*) FROM {} {}", table, condition));
  }

  // The SQLite error of a statement that must fail.
  db::SqlError failure_of(const std::string& sql) {
    try {
      run(sql);
    } catch (const db::SqlError& failure) {
      return failure;
    }
    // ADD_FAILURE marks the test as failed but does not leave the function, so a value still has
    // to be returned: an error with zero codes and an empty text.
    ADD_FAILURE() << "succeeded: " << sql;
    return db::SqlError(0, 0, "");
  }

  // Members are destroyed in reverse order, so the connection and the fixture's hold on the pool
  // go before the database file object does.
  DatabaseFile file;
  std::shared_ptr<db::Pool> pool;
  std::optional<db::Connection> connection;
};

TEST_F(SchemaTest, TablesColumnsAndKeysAreExactlyTheSchema) {
  const auto expected = expected_schema();
  // An assertion, so a map that is out of step with the table count stops the test before the
  // tables are compared one by one.
  ASSERT_EQ(expected.size(), kTableCount);
  for (const auto& [table, lines] : expected) {
    EXPECT_EQ(describe(*connection, table), lines) << table;
  }
  // Besides the primary keys' own indexes, only the indexes that the lists and reads use; the
  // only triggers keep the search indexes and the medications' mentions in step.
  // An index on an expression is named by its text.
  const auto indexes = db::fetch_all(*connection,
                                     "SELECT tbl_name || COALESCE('(' || (SELECT group_concat(name, ',') FROM "
                                     "pragma_index_info(s.name)) || ')', substr(sql, instr(sql, '('))) FROM "
                                     "sqlite_schema AS s WHERE type = 'index' AND sql IS NOT NULL ORDER BY 1",
                                     {}, [](db::Statement& row) { return row.column_text(0); });
  // Entries are the table with its indexed columns in index order. SQLite's automatic indexes have
  // no SQL text and are filtered out. An expression has no column name, so the concatenation
  // yields NULL and the index text from its first parenthesis is used instead. Sort direction does
  // not show for plain columns, so "medications(is_deleted,mentions,id,name)" stands here twice
  // for two separate indexes.
  std::vector<std::string> expected_indexes = {
      "operations(hospital_id)",     "operations(surgery_id)",     "papers__tests(test_id)",
      "patients__allergies(allergy_id)", "patients__chronic_illnesses(chronic_illness_id)",
      "patients__drugs(drug_id)",    "visits__complaints(complaint_id)", "visits__diagnoses(diagnosis_id)",
      "visits__positive_signs(sign_id)",
      "patients(full_name,phone_number,file_code)", "patients(birth_date,full_name,phone_number,file_code)",
      "patients__allergies(patient_id)",
      "patients__chronic_illnesses(patient_id)", "patients__surgeries(patient_id)", "patients__drugs(patient_id)",
      "operations(patient_id)",      "operations(status,datetime,patient_id,surgery_id)",
      "operation_names(status,patient_name,surgery_name)",
      // prescribing
      "medications(is_deleted,name,id,mentions)", "medications(is_deleted,mentions,id,name)",
      "medications(is_deleted,mentions,id,name)", "visits__medications(medication_id)",
      "premade_prescriptions__medications(frequency)", "premade_prescriptions__medications(premade_prescription_id)",
      // visits
      "visits__tests(visit_id,test_id)", "visits__complaints(visit_id)", "visits__positive_signs(visit_id,sign_id)",
      "visits__negative_signs(visit_id,sign_id)", "visits__diagnoses(visit_id,diagnosis_id)",
      "visits__medications(visit_id)", "visits__symptoms(visit_id,symptom_id)", "visits(status,datetime)", "visits(datetime,price)",
      "visits(datetime,patient_id,id)", "visits(patient_id,datetime,status)", "papers(patient_id,datetime)", "papers__tests(paper_id)",
      "operations(datetime,profit)", "patients(created_at)", "patients(id,full_name,gender)",
      // the last two characters of the searched texts of the patients
      "patients(substr(CAST(full_name AS TEXT), -2))", "patients(substr(CAST(phone_number AS TEXT), -2))",
      "patients(substr(CAST(file_code AS TEXT), -2))"};
  // These nine catalogs have two indexes each, with id and name in either order after is_deleted.
  // medications is absent because its wider indexes are listed above.
  for (const char* catalog : {"allergies", "chronic_illnesses", "complaints", "diagnoses", "drugs", "hospitals",
                              "signs", "surgeries", "tests"}) {
    expected_indexes.push_back(std::string(catalog) + "(is_deleted,id,name)");
    expected_indexes.push_back(std::string(catalog) + "(is_deleted,name,id)");
  }
  // Find-or-create looks every catalog entry up by its exact name.
  for (const char* catalog : {"allergies", "chronic_illnesses", "complaints", "diagnoses", "drugs", "hospitals",
                              "signs", "surgeries", "tests", "medications"}) {
    expected_indexes.push_back(std::string(catalog) + "(name)");
  }
  // SQLite's default text order and std::sort on std::string both compare bytes, so the two lists
  // line up. Without the sort the groups appended above would be out of place.
  std::sort(expected_indexes.begin(), expected_indexes.end());
  EXPECT_EQ(indexes, expected_indexes);
  EXPECT_EQ(count("sqlite_schema", "WHERE type = 'view'"), 0);
  // A line is the table followed by the trigger's name, so a trigger that moved to another table
  // is noticed even if it kept its name.
  const auto triggers = db::fetch_all(*connection,
                                      "SELECT tbl_name || ' ' || name FROM sqlite_schema WHERE type = 'trigger' "
                                      "ORDER BY 1",
                                      {}, [](db::Statement& row) { return row.column_text(0); });
  std::vector<std::string> expected_triggers;
  for (const char* table : {"allergies", "chronic_illnesses", "complaints", "diagnoses", "drugs", "hospitals",
                            "medications", "patients", "signs", "surgeries", "tests"}) {
    // Three triggers for each of the eleven tables make 33 lines, for example "allergies
    // allergies_search_delete".
    for (const char* event : {"delete", "insert", "update"}) {
      expected_triggers.push_back(fmt::format("{} {}_search_{}", table, table, event));
    }
  }
  // Four more tables with a trigger for each of the three events, which adds twelve lines.
  for (const char* event : {"delete", "insert", "update"}) {
    expected_triggers.push_back(fmt::format("visits__medications visits__medications_mentions_{}", event));
    expected_triggers.push_back(fmt::format("visits visits_day_totals_{}", event));
    expected_triggers.push_back(fmt::format("operations operations_search_{}", event));
    expected_triggers.push_back(fmt::format("operation_names operation_names_{}", event));
  }
  for (const char* event : {"delete", "insert", "update"}) {
    expected_triggers.push_back(fmt::format("visits__tests visits__tests_day_tests_{}", event));
  }
  // These two stand outside the loops because they do not come as a delete, insert and update set.
  expected_triggers.push_back("visits visits_day_tests_delete");
  expected_triggers.push_back("visits visits_day_tests_move");
  // The operations' index also follows renames of their patients and surgeries.
  expected_triggers.push_back("patients patients_operations_search_update");
  expected_triggers.push_back("surgeries surgeries_operations_search_update");
  std::sort(expected_triggers.begin(), expected_triggers.end());
  EXPECT_EQ(triggers, expected_triggers);
}

// Two patients with the same kinds of rows are seeded and one is deleted, so the test sees both
// that the cascade reaches far enough and that it stops at the other patient.
TEST_F(SchemaTest, DeletingAPatientRemovesEverythingOfItsOwn) {
  seed_catalogs();
  seed_patient("p1");
  seed_patient("p2");
  run("DELETE FROM patients WHERE id = 'p1'");

  for (const char* table :
       {"papers", "operations", "visits", "patients__allergies", "patients__surgeries",
        "patients__chronic_illnesses", "patients__drugs"}) {
    EXPECT_EQ(count(table, "WHERE patient_id = 'p1'"), 0) << table;
    // seed_patient() makes two visits but a single row in the other tables of this list. The name
    // is wrapped in a std::string so that the text is compared and not the pointers.
    EXPECT_EQ(count(table, "WHERE patient_id = 'p2'"), table == std::string("visits") ? 2 : 1)
        << table;
  }
  // papers__tests has no patient column. The two papers had two links each, so half of the four
  // rows remain, removed through the deleted paper.
  EXPECT_EQ(count("papers__tests"), 2);
  for (const char* table :
       {"visits__tests", "visits__complaints", "visits__positive_signs", "visits__negative_signs",
        "visits__diagnoses", "visits__medications", "visits__symptoms"}) {
    // Visit ids begin with the patient's id, so the pattern covers 'p1v1' and 'p1v2'. Four rows
    // were seeded per table, and the two of p2 are left.
    EXPECT_EQ(count(table, "WHERE visit_id LIKE 'p1%'"), 0) << table;
    EXPECT_EQ(count(table), 2) << table;
  }
  // The shared rows outlive the patient who used them: the cascade runs from owner to owned row,
  // never towards the catalogs.
  EXPECT_EQ(count("allergies"), 1);
  EXPECT_EQ(count("tests"), 2);
  EXPECT_EQ(count("surgeries"), 1);
  EXPECT_EQ(count("hospitals"), 1);
}

TEST_F(SchemaTest, OwnersTakeTheirRowsWithThem) {
  seed_catalogs();
  seed_patient("p1");
  seed_prescription_and_sheet();
  // Only one of the two visits is deleted, so a single symptom link remains below. system2 can go
  // because no visit uses its symptom2; system1 would be refused.
  run("DELETE FROM papers; DELETE FROM visits WHERE id = 'p1v1'; DELETE FROM premade_prescriptions;"
      "DELETE FROM instructions; DELETE FROM systems WHERE id = 'system2'");
  EXPECT_EQ(count("papers__tests"), 0);
  EXPECT_EQ(count("visits__symptoms"), 1);
  EXPECT_EQ(count("premade_prescriptions__medications"), 0);
  EXPECT_EQ(count("instructions__instructions_tags"), 0);
  EXPECT_EQ(count("symptoms", "WHERE system_id = 'system2'"), 0);
  // The medication and the tag were only referred to by the deleted links, so they stay.
  EXPECT_EQ(count("medications"), 1);
  EXPECT_EQ(count("instructions_tags"), 1);
}

TEST_F(SchemaTest, UsedSharedRowsCannotBeDeleted) {
  seed_catalogs();
  seed_patient("p1");
  seed_prescription_and_sheet();
  // The seeded rows use at least one entry of each table here. The system is refused indirectly:
  // its deletion would cascade to symptom1, which a visit still holds.
  const char* refused[] = {
      "DELETE FROM allergies",
      "DELETE FROM chronic_illnesses",
      "DELETE FROM surgeries",
      "DELETE FROM hospitals",
      "DELETE FROM tests",
      "DELETE FROM complaints",
      "DELETE FROM signs",
      "DELETE FROM diagnoses",
      "DELETE FROM medications",
      "DELETE FROM drugs",
      "DELETE FROM instructions_tags",
      "DELETE FROM symptoms WHERE id = 'symptom1'",
      "DELETE FROM systems WHERE id = 'system1'",
  };
  for (const char* sql : refused) {
    EXPECT_TRUE(failure_of(sql).is_foreign_key()) << sql;
  }
  // A refused statement is undone as a whole, so no row went missing, not even symptom1 through
  // its system.
  EXPECT_EQ(count("tests"), 2);
  EXPECT_EQ(count("symptoms"), 2);
  // Soft deletion is how a used catalog entry goes away.
  run("UPDATE tests SET is_deleted = TRUE WHERE id = 'test1'");
  EXPECT_EQ(count("tests", "WHERE is_deleted = TRUE"), 1);
  // A test that only a paper uses is protected too.
  run("DELETE FROM visits");
  // With the visits gone, the paper's link is the last thing that refers to test2.
  EXPECT_TRUE(failure_of("DELETE FROM tests WHERE id = 'test2'").is_foreign_key());
}

TEST_F(SchemaTest, ReferencesMustExist) {
  // With the catalogs present, allergy1 exists, so the missing patient is the only reason the
  // second statement can fail.
  seed_catalogs();
  for (const char* sql : {
           "INSERT INTO visits (id, patient_id, price, datetime) VALUES ('v', 'nobody', 0, '')",
           "INSERT INTO patients__allergies VALUES ('x', 'nobody', 'allergy1')",
           "INSERT INTO symptoms (id, system_id, label) VALUES ('s', 'nowhere', 'x')",
       }) {
    EXPECT_TRUE(failure_of(sql).is_foreign_key()) << sql;
  }
}

TEST_F(SchemaTest, EnumeratedColumnsAcceptOnlyTheirLists) {
  seed_catalogs();
  seed_patient("p1");
  // One enumerated column, the values it must accept, and the seeded row on which they are tried.
  // The first allowed value also serves to build the refused spellings, so the list must not be
  // empty.
  struct Case {
    std::string table;
    std::string column;
    std::vector<std::string> allowed;
    std::string row;  // WHERE clause of the row to update
  };
  const std::vector<std::string> yes_no{"Yes", "No", "NotSpecified"};
  // The row ids come from seed_patient("p1"): 'p1' for the patient, 'p1op' for the operation,
  // 'p1v1' for the first visit and 'p1v1c' for its complaint.
  const std::vector<Case> cases = {
      {"patients", "gender", {"Male", "Female", "NotSpecified"}, "id = 'p1'"},
      {"patients",
       "marital_status",
       {"Single", "Married", "Divorced", "Widowed", "NotSpecified"},
       "id = 'p1'"},
      {"patients", "is_smoker", yes_no, "id = 'p1'"},
      {"patients", "is_alcoholic", yes_no, "id = 'p1'"},
      {"patients", "is_pregnant", yes_no, "id = 'p1'"},
      {"patients", "had_ivf", yes_no, "id = 'p1'"},
      {"patients", "had_iui", yes_no, "id = 'p1'"},
      {"patients", "is_breastfeeding", yes_no, "id = 'p1'"},
      {"patients",
       "baby_feeding_method",
       {"Breast", "Bottle", "Mixed", "NotSpecified"},
       "id = 'p1'"},
      {"patients", "baby_birth_method", {"Natural", "Surgery", "NotSpecified"}, "id = 'p1'"},
      {"operations", "status", {"Scheduled", "Finished", "Canceled"}, "id = 'p1op'"},
      {"visits", "status", {"Checking", "Paused", "Finished"}, "id = 'p1v1'"},
      {"visits__complaints",
       "duration_type",
       {"Months", "Weeks", "Days", "Hours", "Minutes"},
       "id = 'p1v1c'"},
  };
  for (const Case& c : cases) {
    // Updating a row to an allowed value must pass; the value stays in place while the refused
    // ones are tried afterwards.
    for (const std::string& value : c.allowed) {
      EXPECT_NO_THROW(
          run(fmt::format("UPDATE {} SET {} = '{}' WHERE {}", c.table, c.column, value, c.row)))
          << c.column << " " << value;
    }
    // Case counts: the lower-case spelling of an allowed value is refused.
    for (const std::string& value :
         {std::string("Other"), std::string(""), c.allowed[0] + " ",
          std::string(1, static_cast<char>(std::tolower(c.allowed[0][0]))) +
              c.allowed[0].substr(1)}) {
      // For gender the refused values are "Other", the empty text, "Male " with a trailing space,
      // and "male".
      const auto failure = failure_of(
          fmt::format("UPDATE {} SET {} = '{}' WHERE {}", c.table, c.column, value, c.row));
      EXPECT_TRUE(failure.is_constraint()) << c.column << " '" << value << "'";
    }
  }
}

TEST_F(SchemaTest, DefaultsAndRequiredColumns) {
  seed_catalogs();
  // Leaves out the ten enumerated columns and file_code, so that their defaults are what the next
  // query reads.
  run("INSERT INTO patients (id, full_name, birth_date, phone_number, job, address, weight, "
      "height, number_children, number_pregnancies, number_miscarriages, blood_type, created_at) "
      "VALUES ('p', 'Name', '1990-01-01', '', '', '', 0, 0, 0, 0, 0, '', '2024-01-01')");
  // The ten enumerated values are joined without separators, hence ten times "NotSpecified". The
  // bar marks where file_code starts, so nothing after it means an empty text. A NULL in any of
  // the columns would make the whole result NULL.
  EXPECT_EQ(scalar_text(*connection,
                        "SELECT gender || marital_status || is_smoker || is_alcoholic || "
                        "is_pregnant || had_ivf || had_iui || baby_feeding_method || "
                        "baby_birth_method || is_breastfeeding || '|' || file_code "
                        "FROM patients"),
            "NotSpecifiedNotSpecifiedNotSpecifiedNotSpecifiedNotSpecifiedNotSpecified"
            "NotSpecifiedNotSpecifiedNotSpecifiedNotSpecified|");
  run("INSERT INTO visits (id, patient_id, price, datetime) VALUES ('v', 'p', 0, '2024-01-01')");
  // Two bars with nothing between them show the empty return_date. spo2 is a REAL column, so its
  // default of 0 turns into the text "0.0".
  EXPECT_EQ(
      scalar_text(*connection, "SELECT status || '|' || return_date || '|' || spo2 FROM visits"),
      "Checking||0.0");

  // The visit and the complaint exist and duration_value is given, so the missing duration_type,
  // which has no default, is what fails. The extended code tells this apart from other constraint
  // errors.
  EXPECT_EQ(failure_of("INSERT INTO visits__complaints (id, visit_id, complaint_id, "
                       "duration_value) VALUES ('c', 'v', 'complaint1', 2)")
                .extended_code(),
            1299);  // SQLITE_CONSTRAINT_NOTNULL
  EXPECT_TRUE(failure_of("INSERT INTO patients (id) VALUES ('q')").is_constraint());
  // The id is already taken by the seeded entry, so the primary key refuses it although the name
  // is new.
  EXPECT_TRUE(
      failure_of("INSERT INTO allergies (id, name) VALUES ('allergy1', 'Again')").is_constraint());
  // Names are not unique in a catalog.
  run("INSERT INTO allergies (id, name) VALUES ('allergy2', 'Dust')");
  // The seeded 'Dust' and the new one both count, and both took the default of not being deleted.
  EXPECT_EQ(count("allergies", "WHERE name = 'Dust' AND is_deleted = FALSE"), 2);
}

}  // namespace
}  // namespace quillon
