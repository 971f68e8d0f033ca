/*
 * Checks the patient records in four directions: written as JSON, read from JSON, filled from
 * database rows and described as TypeScript types. One block of profile JSON serves both JSON
 * directions: writer tests expect it as output, while reader tests extend it into an input and
 * then damage single fields to compare the refusal texts. The row tests insert data with SQL and
 * let the records pick their columns by name. Because expected strings are often compared whole,
 * key order, number form and error wording are part of what is pinned here.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atoms/patients/models.hpp"
#include "models/model_support.hpp"

namespace quillon {
namespace {

using testing::round_trip;
using testing::SchemaDatabase;
using testing::text_error;
using testing::value_error;

// The 23 profile values, as JSON, shared by Patient and PatientCreateOrUpdate.
constexpr const char* kProfileJson =
    R"("id":"p1","fileCode":"F-7","fullName":"Layla \"Lulu\" Haddad","birthDate":"1990-03-04T21:00:00+00:00",)"
    R"("phoneNumber":"07701234567","gender":"Female","address":"Basra","maritalStatus":"Married","job":"Teacher",)"
    R"("weight":70.0,"height":165.5,"numberChildren":2,"numberPregnancies":3,"numberMiscarriages":1,)"
    R"("isSmoker":"No","isAlcoholic":"No","isPregnant":"NotSpecified","isBreastfeeding":"Yes","hadIvf":"No",)"
    R"("hadIui":"No","babyFeedingMethod":"Mixed","babyBirthMethod":"Surgery","bloodType":"AB+")";

// The profile fields must stay in step with kProfileJson, because the writer test expects that
// text verbatim for this record. Changing a value here means changing it there too.
Patient sample_patient() {
  Patient p;
  p.id = "p1";
  p.file_code = "F-7";
  p.full_name = "Layla \"Lulu\" Haddad";
  p.birth_date = "1990-03-04T21:00:00+00:00";
  p.phone_number = "07701234567";
  p.gender = "Female";
  p.address = "Basra";
  p.marital_status = "Married";
  p.job = "Teacher";
  // Assigned as an integer but expected as 70.0 in the JSON: the writer keeps a fraction on
  // floating-point fields, while integer fields such as numberChildren print without one.
  p.weight = 70;
  p.height = 165.5;
  p.number_children = 2;
  p.number_pregnancies = 3;
  p.number_miscarriages = 1;
  p.is_smoker = "No";
  p.is_alcoholic = "No";
  p.is_pregnant = "NotSpecified";
  p.is_breastfeeding = "Yes";
  p.had_ivf = "No";
  p.had_iui = "No";
  p.baby_feeding_method = "Mixed";
  p.baby_birth_method = "Surgery";
  p.blood_type = "AB+";
  p.created_at = "2024-05-01T09:30:00+00:00";
  // Only two of the four name lists are filled. The other two stay empty so that the expected text
  // also proves an empty list is written as [] and its key is not dropped.
  p.illnesses_names = {"Diabetes", "Asthma"};
  p.drugs_names = {"Metformin"};
  // Assistant, anesthetist, anesthesia and summary are left unset on purpose; the expected JSON
  // shows them as empty strings rather than as missing keys or null.
  OperationMini operation;
  operation.id = "o1";
  operation.patient_gender = "Female";
  operation.patient_name = "Layla";
  operation.patient_birth_date = "1990-03-04T21:00:00+00:00";
  operation.surgery_name = "Appendectomy";
  operation.hospital_name = "Central";
  operation.price = 150000;
  // A negative amount shows that profit is signed and keeps its sign in the output.
  operation.profit = -2000;
  operation.datetime = "2024-06-01T08:00:00+00:00";
  operation.status = "Scheduled";
  p.operations.push_back(operation);
  return p;
}

TEST(PatientRecords, WritersKeepTheDeclaredKeyOrderAndNumberForms) {
  EXPECT_EQ(records::to_json_text(sample_patient()),
            std::string("{") + kProfileJson +
                R"(,"createdAt":"2024-05-01T09:30:00+00:00","illnessesNames":["Diabetes","Asthma"],)"
                R"("allergiesNames":[],"surgeriesNames":[],"drugsNames":["Metformin"],)"
                R"("operations":[{"id":"o1","patientGender":"Female","patientName":"Layla",)"
                R"("patientBirthDate":"1990-03-04T21:00:00+00:00","surgeryName":"Appendectomy",)"
                R"("hospitalName":"Central","price":150000,"profit":-2000,"datetime":"2024-06-01T08:00:00+00:00",)"
                R"("assistant":"","anesthetist":"","anesthesia":"","summary":"","status":"Scheduled"}]})");

  // The initializer is positional, so it depends on the declaration order of PatientMini. The
  // phone number comes before the birth date here, the reverse of the profile JSON; since both are
  // strings, a swap would compile and show up only in the comparison below.
  const PatientMini mini{"p1", "", "Ali", "0770", "2000-01-01T00:00:00+00:00", "Male", "Najaf",
                         "2024-05-01T09:30:00+00:00"};
  EXPECT_EQ(records::to_json_text(PaginatedResponse<PatientMini>{{mini}, 1, 20, 1, 1}),
            R"({"data":[{"id":"p1","fileCode":"","fullName":"Ali","phoneNumber":"0770",)"
            R"("birthDate":"2000-01-01T00:00:00+00:00","gender":"Male","address":"Najaf",)"
            R"("createdAt":"2024-05-01T09:30:00+00:00"}],"page":1,"pageSize":20,"totalPages":1,"totalItems":1})");

  // The second day has a count of 0 and must still be written: a day without patients stays in the
  // list as an ordinary entry.
  EXPECT_EQ(records::to_json_text(PatientsStatistics{
                120, 7, {{"2024-05-01T00:00:00+00:00", 3}, {"2024-05-02T00:00:00+00:00", 0}}}),
            R"({"allPatients":120,"thisMonthPatients":7,"dailyPatients":[{"date":"2024-05-01T00:00:00+00:00",)"
            R"("count":3},{"date":"2024-05-02T00:00:00+00:00","count":0}]})");
}

// Deliberately lacks its closing brace, so each test can append further keys or just "}". The
// lists start with allergiesNames, whereas Patient starts with illnessesNames; this order is the
// one the input record writes, which lets tests compare output against this same string.
const std::string kInput = std::string("{") + kProfileJson +
                           R"(,"allergiesNames":["Penicillin"],"illnessesNames":[],"surgeriesNames":[],)"
                           R"("drugsNames":[])";

TEST(PatientRecords, InputReadsWithoutCreationTimeAndWritesItAsNull) {
  // Three ways of giving no creation time: the key is absent, the key is null, and the key is null
  // after an unknown key. The last also shows that keys the record does not declare are ignored
  // instead of refused.
  for (const std::string& tail : {std::string("}"), std::string(R"(,"createdAt":null})"),
                                  std::string(R"(,"chronicIllnesses":["x"],"createdAt":null})")}) {
    const auto input = records::read_json_text<PatientCreateOrUpdate>(kInput + tail);
    EXPECT_FALSE(input.created_at) << tail;
    EXPECT_EQ(input.allergies_names, std::vector<std::string>{"Penicillin"});
    EXPECT_TRUE(input.illnesses_names.empty());
    // Writing always yields the null form, whichever tail was read, and the unknown key is gone.
    // Comparing with kInput also pins the order of the other keys.
    EXPECT_EQ(records::to_json_text(input), kInput + R"(,"createdAt":null})");
  }
  // Goes through an already parsed JSON value instead of text. A default nlohmann object sorts its
  // keys, so this also shows that fields are matched by name and not by their position in the
  // object.
  const auto stamped = records::read_json<PatientCreateOrUpdate>(
      nlohmann::json::parse(kInput + R"(,"createdAt":"2024-05-01T09:30:00+00:00"})"));
  EXPECT_EQ(stamped.created_at, "2024-05-01T09:30:00+00:00");
  // An integer weight is the same float.
  std::string integer_weight = kInput + "}";
  // The search includes the decimal point because the phone number 07701234567 also contains "70";
  // "70.0" occurs only in the weight.
  integer_weight.replace(integer_weight.find("70.0"), 4, "70");
  EXPECT_EQ(round_trip<PatientCreateOrUpdate>(integer_weight), kInput + R"(,"createdAt":null})");
}

// Changes the first occurrence only and works on its own copy of the text. The fragment must be
// present: if find returns npos, replace throws std::out_of_range, so a case that no longer
// matches kInput fails loudly instead of testing unchanged input.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(PatientRecords, InputRefusesWithTheExactTexts) {
  const std::string whole = kInput + "}";
  struct Case {
    std::string text;
    std::string error;
  };
  // Each case breaks one thing in a valid input. Number conversion is one-way: an integer is
  // accepted for a float field, but 2.0 is refused for an integer field, and 2147483648 is one
  // above the largest i32. In array form fields go by position, 23 profile values, 4 lists and the
  // creation time making 28. An array of 27 therefore fails for lack of the creation time,
  // although an object may omit that key.
  const std::vector<Case> cases = {
      {replaced(whole, R"("fullName":"Layla \"Lulu\" Haddad",)", ""), "missing field `fullName`"},
      {replaced(whole, R"(,"allergiesNames":["Penicillin"])", ""), "missing field `allergiesNames`"},
      {replaced(whole, R"("numberChildren":2)", R"("numberChildren":2.0)"),
       "invalid type: floating point `2.0`, expected i32"},
      {replaced(whole, R"("numberChildren":2)", R"("numberChildren":2147483648)"),
       "invalid value: integer `2147483648`, expected i32"},
      {replaced(whole, R"("fileCode":"F-7")", R"("fileCode":7)"), "invalid type: integer `7`, expected a string"},
      {replaced(whole, R"("gender":"Female")", R"("gender":null)"), "invalid type: null, expected a string"},
      {replaced(whole, R"("drugsNames":[])", R"("drugsNames":[1])"), "invalid type: integer `1`, expected a string"},
      {replaced(whole, R"("drugsNames":[])", R"("drugsNames":"x")"),
       R"(invalid type: string "x", expected a sequence)"},
      {R"(["p1","F","n","b","ph","g","a","m","j",70,165,0,0,0,"","","","","","","","",""])",
       "invalid length 23, expected struct PatientCreateOrUpdate with 28 elements"},
      {R"(["p1","F","n","b","ph","g","a","m","j",70,165,0,0,0,"","","","","","","","","",[],[],[],[]])",
       "invalid length 27, expected struct PatientCreateOrUpdate with 28 elements"},
      {"5", "invalid type: integer `5`, expected struct PatientCreateOrUpdate"},
  };
  for (const Case& c : cases) EXPECT_EQ(value_error<PatientCreateOrUpdate>(c.text), c.error) << c.text;

  // The accepted counterpart of the 27-element case: a trailing null fills the last slot. An empty
  // string from value_error means the input was read without an error.
  const std::string array28 =
      R"(["p1","F","n","b","ph","g","a","m","j",70,165,0,0,0,"","","","","","","","","",[],[],[],[],null])";
  EXPECT_EQ(value_error<PatientCreateOrUpdate>(array28), "");
  // From JSON text (a booking's patient), a repeated key is refused where it stands.
  EXPECT_EQ(text_error<PatientCreateOrUpdate>(R"({"id":"a","id":"b"})"), "duplicate field `id` at line 1 column 14");
  // Gender outside its set passes the records: only the table refuses it.
  EXPECT_EQ(records::read_json_text<PatientCreateOrUpdate>(replaced(whole, "\"Female\"", "\"Other\"")).gender,
            "Other");
}

TEST(PatientRecords, RowFormsReadTheSchemaColumns) {
  SchemaDatabase db;
  // The second patient leaves out file_code, gender and the other choice columns, so its row shows
  // the defaults of the schema. One illness name contains a comma, the same character that joins
  // the names in the query below.
  db.exec(R"(
    INSERT INTO patients (id, file_code, full_name, birth_date, phone_number, gender, marital_status, job, address,
      weight, height, number_children, number_pregnancies, number_miscarriages, is_smoker, is_alcoholic,
      is_pregnant, is_breastfeeding, had_ivf, had_iui, baby_feeding_method, baby_birth_method, blood_type,
      created_at)
    VALUES ('p1', 'F-7', 'Layla', '1990-03-04T21:00:00+00:00', '0770', 'Female', 'Married', 'Teacher', 'Basra',
      70, 165.5, 2, 3, 1, 'No', 'No', 'NotSpecified', 'Yes', 'No', 'No', 'Mixed', 'Surgery', 'AB+',
      '2024-05-01T09:30:00+00:00');
    INSERT INTO patients (id, full_name, birth_date, phone_number, job, address, weight, height, number_children,
      number_pregnancies, number_miscarriages, blood_type, created_at)
    VALUES ('p2', 'Omar', '1980-01-01T00:00:00+00:00', '', '', '', 80, 180, 0, 0, 0, '', '2024-01-01T00:00:00+00:00');
    INSERT INTO chronic_illnesses (id, name) VALUES ('c1', 'Diabetes'), ('c2', 'Heart, failure');
    INSERT INTO patients__chronic_illnesses (id, patient_id, chronic_illness_id) VALUES ('l1', 'p1', 'c1'),
      ('l2', 'p1', 'c2');
  )");
  // Selects more columns than PatientMini has; the extra ones are ignored. The ordering guarantees
  // that index 1 is p2.
  const auto minis = db.rows<PatientMini>("SELECT * FROM patients ORDER BY id");
  ASSERT_EQ(minis.size(), 2U);
  EXPECT_EQ(records::to_json_text(minis[1]),
            R"({"id":"p2","fileCode":"","fullName":"Omar","phoneNumber":"","birthDate":"1980-01-01T00:00:00+00:00",)"
            R"("gender":"NotSpecified","address":"","createdAt":"2024-01-01T00:00:00+00:00"})");

  // Ends right after the equals sign, so the caller appends a quoted id. DISTINCT allows
  // GROUP_CONCAT a single argument in SQLite, which fixes the separator to a plain comma. With no
  // linked rows the subquery gives NULL, like the two literal NULL columns, and the row must read
  // that as an empty string.
  const std::string retrieval = R"(
    SELECT p.*,
      (SELECT GROUP_CONCAT(DISTINCT c.name) FROM patients__chronic_illnesses l
         JOIN chronic_illnesses c ON c.id = l.chronic_illness_id WHERE l.patient_id = p.id) AS illnesses_names,
      (SELECT GROUP_CONCAT(DISTINCT a.name) FROM patients__allergies l
         JOIN allergies a ON a.id = l.allergy_id WHERE l.patient_id = p.id) AS allergies_names,
      NULL AS surgeries_names, NULL AS drugs_names
    FROM patients p WHERE p.id = )";
  const auto row = db.row<PatientRow>(retrieval + "'p1'");
  EXPECT_EQ(row.weight, 70.0);  // REAL affinity stores the integer 70 as a float
  EXPECT_EQ(row.height, 165.5);
  EXPECT_EQ(row.number_pregnancies, 3);
  EXPECT_EQ(row.is_breastfeeding, "Yes");
  EXPECT_EQ(row.baby_feeding_method, "Mixed");
  EXPECT_EQ(row.created_at, "2024-05-01T09:30:00+00:00");
  // GROUP_CONCAT promises no order here, so both are accepted. The joined text cannot be split
  // back reliably, since "Heart, failure" has a comma of its own.
  EXPECT_THAT(row.illnesses_names, ::testing::AnyOf("Diabetes,Heart, failure", "Heart, failure,Diabetes"));
  EXPECT_EQ(row.allergies_names, "");
  EXPECT_EQ(db.row<PatientRow>(retrieval + "'p2'").illnesses_names, "");

  // A missing column is an error that names the column, unlike a NULL in a column that is present.
  // The plain table lacks the joined name lists, and illnesses_names is the one reported.
  EXPECT_EQ(db.row_error<PatientRow>("SELECT * FROM patients"), "no column found for name: illnesses_names");
  EXPECT_EQ(db.row_error<PatientMini>("SELECT id, full_name FROM patients"), "no column found for name: file_code");
}

TEST(PatientRecords, BindingsDescribeListsNestedRecordsAndTheNullableCreationTime) {
  EXPECT_EQ(records::ts_declaration<PatientMini>(),
            "export type PatientMini = { id: string, fileCode: string, fullName: string, phoneNumber: string, "
            "birthDate: string, gender: string, address: string, createdAt: string };");
  // Only fragments are checked for the long types. Integer and floating-point fields both become
  // number, so the distinction the reader enforces is not visible in the TypeScript type.
  const std::string patient = records::ts_declaration<Patient>();
  EXPECT_NE(patient.find("weight: number, height: number, numberChildren: number"), std::string::npos) << patient;
  EXPECT_NE(patient.find("createdAt: string, illnessesNames: string[], allergiesNames: string[], "
                         "surgeriesNames: string[], drugsNames: string[], operations: OperationMini[] };"),
            std::string::npos)
      << patient;
  const std::string input = records::ts_declaration<PatientCreateOrUpdate>();
  EXPECT_NE(input.find("bloodType: string, allergiesNames: string[], illnessesNames: string[], "
                       "surgeriesNames: string[], drugsNames: string[], createdAt: string | null };"),
            std::string::npos)
      << input;
  EXPECT_EQ(records::ts_declaration<PatientsStatistics>(),
            "export type PatientsStatistics = { allPatients: number, thisMonthPatients: number, "
            "dailyPatients: DailyPatient[] };");

  // Registering Patient must also bring in the record nested in its operations list, each under
  // the module of its own model. The assertion on the lookup stops the test before a null result
  // is dereferenced below.
  records::TypeRegistry registry;
  records::binding_type<Patient>(registry);
  ASSERT_NE(registry.find("OperationMini"), nullptr);
  EXPECT_EQ(registry.find("Patient")->module, "src/atoms/patients/models");
  EXPECT_EQ(registry.find("OperationMini")->module, "src/atoms/operations/models");
}

}  // namespace
}  // namespace quillon
