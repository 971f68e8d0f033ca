/*
 * Checks the visit records in three directions: rows selected from a seeded SchemaDatabase become
 * structs, structs become JSON text with a fixed key order, and JSON text becomes structs or an
 * exact error text. A last test compares the TypeScript declarations built from the same records.
 * The row test depends on seed_visits and kSessionQuery, and the writer test on sample_session and
 * kSessionJson, so the members of each pair have to be edited together. The tests build their own
 * data and carry nothing over to one another.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "atoms/visits/models.hpp"
#include "models/model_support.hpp"

namespace quillon {
namespace {

using testing::SchemaDatabase;
using testing::text_error;
using testing::value_error;

// One patient with a Checking visit that has a diagnosis, two tests, a sign of each kind, a
// complaint, a medication line and a symptom; and a finished visit with nothing linked.
void seed_visits(SchemaDatabase& db) {
  // Parent rows come before the link rows that name them, so the inserts also pass where foreign
  // keys are enforced. The v1 insert leaves out blood_sugar and return_date, and the row test
  // relies on these reading back as 0.0 and empty text. v0 gets no link rows, which is what makes
  // its list columns NULL.
  db.exec(R"(
    INSERT INTO patients (id, file_code, full_name, birth_date, phone_number, gender, job, address, weight, height,
      number_children, number_pregnancies, number_miscarriages, blood_type, created_at)
    VALUES ('p1', 'F-1', 'Ali', '1980-01-01T00:00:00+00:00', '0770', 'Male', '', '', 80, 180, 0, 0, 0, '',
      '2024-01-01T00:00:00+00:00');
    INSERT INTO visits (id, patient_id, price, datetime, status, spo2, heart_rate, temperature, report,
      le_va_numerator, le_va_denominator, le_iop)
    VALUES ('v1', 'p1', 25000, '2024-05-01T09:30:00+00:00', 'Checking', 98, 72.5, 36.6, 'Stable', 6, 9, 14.5);
    INSERT INTO visits (id, patient_id, price, datetime, status)
    VALUES ('v0', 'p1', 0, '2024-04-01T09:30:00+00:00', 'Finished');
    INSERT INTO diagnoses (id, name) VALUES ('d1', 'Migraine');
    INSERT INTO visits__diagnoses (id, visit_id, diagnosis_id) VALUES ('vd1', 'v1', 'd1');
    INSERT INTO tests (id, name) VALUES ('t1', 'CBC'), ('t2', 'Lipid Profile');
    INSERT INTO visits__tests (id, visit_id, test_id) VALUES ('vt1', 'v1', 't1'), ('vt2', 'v1', 't2');
    INSERT INTO signs (id, name) VALUES ('s1', 'Pallor'), ('s2', 'Jaundice');
    INSERT INTO visits__positive_signs (id, visit_id, sign_id) VALUES ('vp1', 'v1', 's1');
    INSERT INTO visits__negative_signs (id, visit_id, sign_id) VALUES ('vn1', 'v1', 's2');
    INSERT INTO complaints (id, name) VALUES ('c1', 'Headache');
    INSERT INTO visits__complaints (id, visit_id, complaint_id, duration_value, duration_type)
    VALUES ('vc1', 'v1', 'c1', 3, 'Days');
    INSERT INTO medications (id, name) VALUES ('m1', 'Paracetamol');
    INSERT INTO visits__medications (id, visit_id, medication_id, frequency, note)
    VALUES ('vm1', 'v1', 'm1', '1x3', 'after meals');
    INSERT INTO systems (id, name) VALUES ('sy1', 'Nervous');
    INSERT INTO symptoms (id, system_id, label) VALUES ('sm1', 'sy1', 'Dizziness');
    INSERT INTO visits__symptoms (id, visit_id, symptom_id) VALUES ('vs1', 'v1', 'sm1');
  )");
}

// The text stops after "v.id =", so a caller must append a quoted id before running it. The lists
// are correlated subqueries, not joins: with joins, two tests and one sign would multiply the
// rows, and a visit without links would vanish. As it stands, one visit gives one row.
// symptoms_ids collects ids, while the other lists collect names.
constexpr const char* kSessionQuery = R"(
  SELECT v.*, p.file_code AS patient_file_code, p.full_name AS patient_full_name,
    p.birth_date AS patient_birth_date, p.gender AS patient_gender, p.phone_number AS patient_phone_number,
    (SELECT GROUP_CONCAT(DISTINCT t.name) FROM visits__tests l JOIN tests t ON t.id = l.test_id
       WHERE l.visit_id = v.id) AS tests_names,
    (SELECT GROUP_CONCAT(DISTINCT s.name) FROM visits__positive_signs l JOIN signs s ON s.id = l.sign_id
       WHERE l.visit_id = v.id) AS positive_signs,
    (SELECT GROUP_CONCAT(DISTINCT s.name) FROM visits__negative_signs l JOIN signs s ON s.id = l.sign_id
       WHERE l.visit_id = v.id) AS negative_signs,
    (SELECT GROUP_CONCAT(DISTINCT d.name) FROM visits__diagnoses l JOIN diagnoses d ON d.id = l.diagnosis_id
       WHERE l.visit_id = v.id) AS diagnoses_names,
    (SELECT GROUP_CONCAT(DISTINCT l.symptom_id) FROM visits__symptoms l WHERE l.visit_id = v.id) AS symptoms_ids
  FROM visits v JOIN patients p ON p.id = v.patient_id WHERE v.id = )";

// Runs the select results through the row types and checks both the decoded fields and the error
// texts for a select that lacks a column or has one of the wrong type.
TEST(VisitRecords, RowFormsReadTheVisitQueries) {
  SchemaDatabase db;
  seed_visits(db);

  // The single quotes inside the appended text are part of the SQL; without them v1 would be taken
  // for a column name.
  const auto session = db.row<SessionRow>(std::string(kSessionQuery) + "'v1'");
  EXPECT_EQ(session.price, 25000);
  EXPECT_EQ(session.spo2, 98.0);
  EXPECT_EQ(session.heart_rate, 72.5);
  EXPECT_EQ(session.blood_sugar, 0.0);
  EXPECT_EQ(session.report, "Stable");
  // SQLite promises no order for GROUP_CONCAT without an ORDER BY, so both orders of the two names
  // are accepted. The separator is the default comma with no space.
  EXPECT_THAT(session.tests_names, ::testing::AnyOf("CBC,Lipid Profile", "Lipid Profile,CBC"));
  EXPECT_EQ(session.positive_signs, "Pallor");
  EXPECT_EQ(session.negative_signs, "Jaundice");
  EXPECT_EQ(session.diagnoses_names, "Migraine");
  EXPECT_EQ(session.symptoms_ids, "sm1");
  EXPECT_EQ(session.le_va_numerator, 6);
  EXPECT_EQ(session.le_iop, 14.5);
  EXPECT_EQ(session.return_date, "");
  EXPECT_EQ(session.patient_file_code, "F-1");
  EXPECT_EQ(session.patient_gender, "Male");

  // No linked rows: NULL list columns read as empty text.
  const auto bare = db.row<SessionRow>(std::string(kSessionQuery) + "'v0'");
  // Pointers let one loop cover the five lists without copying them; bare outlives the loop, so
  // they stay valid.
  for (const std::string* list :
       {&bare.tests_names, &bare.positive_signs, &bare.negative_signs, &bare.diagnoses_names, &bare.symptoms_ids}) {
    EXPECT_EQ(*list, "");
  }

  // VisitRow is read from the same select as SessionRow, so that select has to carry the columns
  // that either type asks for by name.
  const auto visit = db.row<VisitRow>(std::string(kSessionQuery) + "'v1'");
  EXPECT_EQ(visit.diagnoses_names, "Migraine");
  EXPECT_EQ(visit.patient_full_name, "Ali");

  // v.* brings columns such as spo2 that VisitMini does not write, and they cause no error. The
  // JSON below also fixes an order that differs from a session's: status and price come before
  // datetime here, after it there.
  const auto mini = db.row<VisitMini>(
      "SELECT v.*, p.full_name AS patient_full_name, p.birth_date AS patient_birth_date, "
      "p.gender AS patient_gender, p.phone_number AS patient_phone_number "
      "FROM visits v JOIN patients p ON p.id = v.patient_id WHERE v.id = 'v1'");
  EXPECT_EQ(records::to_json_text(mini),
            R"({"id":"v1","patientId":"p1","status":"Checking","price":25000,"datetime":"2024-05-01T09:30:00+00:00",)"
            R"("patientFullName":"Ali","patientBirthDate":"1980-01-01T00:00:00+00:00","patientGender":"Male",)"
            R"("patientPhoneNumber":"0770"})");

  // The name comes from the complaint, but the duration belongs to the link row, so the same
  // complaint can have another duration in another visit.
  const auto complaints = db.rows<VisitComplaint>(
      "SELECT c.name, l.duration_value, l.duration_type FROM visits__complaints l "
      "JOIN complaints c ON c.id = l.complaint_id WHERE l.visit_id = 'v1'");
  EXPECT_EQ(records::to_json_text(complaints), R"([{"name":"Headache","durationValue":3,"durationType":"Days"}])");
  // The id of a prescription line is that of the link row, vm1, not that of the medication, m1.
  const auto lines = db.rows<PrescriptionItem>(
      "SELECT l.id, m.name, l.frequency, l.note FROM visits__medications l "
      "JOIN medications m ON m.id = l.medication_id WHERE l.visit_id = 'v1'");
  EXPECT_EQ(records::to_json_text(lines), R"([{"id":"vm1","name":"Paracetamol","frequency":"1x3","note":"after meals"}])");

  // A plain select from visits has none of the computed columns. The error names just one of the
  // absent ones, tests_names, so the order in which columns are looked up is part of what is
  // checked.
  EXPECT_EQ(db.row_error<SessionRow>("SELECT * FROM visits"), "no column found for name: tests_names");
  // An integer is not turned into text: the constant 1 is refused and the message gives both
  // types. This comes before the complaint about patient_birth_date, which the select lacks as
  // well.
  EXPECT_EQ(db.row_error<VisitMini>("SELECT *, 1 AS patient_full_name FROM visits"),
            "error occurred while decoding column \"patient_full_name\": expected TEXT, found INTEGER");
}

// Fills some fields and leaves others at their defaults, so that the expected JSON shows both. The
// writer test uses it twice, alone and nested in an ActiveSession, and both uses compare against
// kSessionJson.
Session sample_session() {
  Session s;
  s.id = "v1";
  s.patient_id = "p1";
  s.datetime = "2024-05-01T09:30:00+00:00";
  s.status = "Checking";
  s.price = 25000;
  s.spo2 = 98;
  s.heart_rate = 72.5;
  // JSON has no NaN, so this value must come out as null and not as a bare word that a parser
  // would reject.
  s.temperature = std::numeric_limits<double>::quiet_NaN();
  // The lists are vectors of strings here, whereas SessionRow holds the same lists as one
  // comma-separated text.
  s.tests_names = {"CBC", "Lipid Profile"};
  s.complaints = {{"Headache", 3, "Days"}};
  // Values are positional: id, name, frequency, note. Reordering the fields of PrescriptionItem
  // would silently shift these strings, as they have the same type.
  s.medications = {{"vm1", "Paracetamol", "1x3", ""}};
  s.le_va_numerator = 6;
  s.le_va_denominator = 9;
  s.patient_gender = "Male";
  return s;
}

// The whole text of sample_session, on one line once the adjacent literals are joined. Unset
// fields are still written, as "", 0, 0.0 or []. Whole floating values keep their fraction, so
// spo2 98 becomes 98.0, while the integer leVaNumerator stays 6. A field added to Session has to
// be added here at the same position.
constexpr const char* kSessionJson =
    R"({"id":"v1","patientId":"p1","datetime":"2024-05-01T09:30:00+00:00","status":"Checking","price":25000,)"
    R"("spo2":98.0,"heartRate":72.5,"temperature":null,"bloodSugar":0.0,"bloodPressureSystolic":0.0,)"
    R"("bloodPressureDiastolic":0.0,"report":"","testsNames":["CBC","Lipid Profile"],"testsNote":"",)"
    R"("complaints":[{"name":"Headache","durationValue":3,"durationType":"Days"}],"presentIllHistory":"",)"
    R"("positiveSigns":[],"negativeSigns":[],"examinationNote":"","diagnosesNames":[],"returnDate":"",)"
    R"("diagnosesNote":"","prescriptionNote":"",)"
    R"("medications":[{"id":"vm1","name":"Paracetamol","frequency":"1x3","note":""}],"symptomsIds":[],)"
    R"("weight":0.0,"height":0.0,"leVaNumerator":6,"leVaDenominator":9,"leIop":0.0,"reVaNumerator":0,)"
    R"("reVaDenominator":0,"reIop":0.0,"eyesightNote":"","patientFileCode":"","patientFullName":"",)"
    R"("patientBirthDate":"","patientGender":"Male","patientPhoneNumber":""})";

// Compares complete texts rather than parsed JSON, since parsing would hide a change in key order
// or number format.
TEST(VisitRecords, WritersKeepEveryKeyInOrder) {
  // An optional that holds a value is written exactly like the value, with no wrapper; an empty
  // one becomes null.
  EXPECT_EQ(records::to_json_text(std::optional<Session>(sample_session())), kSessionJson);
  EXPECT_EQ(records::to_json_text(std::optional<Session>()), "null");
  EXPECT_EQ(records::to_json_text(std::optional<ActiveSession>()), "null");

  Visit visit;
  visit.id = "v0";
  visit.patient_id = "p1";
  visit.datetime = "2024-04-01T09:30:00+00:00";
  visit.status = "Finished";
  // The highest price that the input reader accepts, so the writer is checked at the same limit.
  // 97.25 below has an exact binary form and prints without rounding digits.
  visit.price = 2147483647;
  visit.spo2 = 97.25;
  visit.diagnoses_names = {"Migraine"};
  // Positional again: id, note, datetime, file path, connection id, tests. The two empty strings
  // are the note and the connection id.
  visit.papers.push_back({"a1", "", "2024-04-01T10:00:00+00:00", "/data/main/assets/papers/a1.jpg", "", {"CBC"}});
  EXPECT_EQ(records::to_json_text(std::vector<Visit>{visit}),
            R"([{"id":"v0","patientId":"p1","datetime":"2024-04-01T09:30:00+00:00","status":"Finished",)"
            R"("price":2147483647,"spo2":97.25,"heartRate":0.0,"temperature":0.0,"bloodSugar":0.0,)"
            R"("bloodPressureSystolic":0.0,"bloodPressureDiastolic":0.0,"diagnosesNames":["Migraine"],)"
            R"("returnDate":"","diagnosesNote":"","prescriptionNote":"","medications":[],"weight":0.0,"height":0.0,)"
            R"("leVaNumerator":0,"leVaDenominator":0,"leIop":0.0,"reVaNumerator":0,"reVaDenominator":0,"reIop":0.0,)"
            R"("eyesightNote":"","papers":[{"id":"a1","note":"","datetime":"2024-04-01T10:00:00+00:00",)"
            R"("filePath":"/data/main/assets/papers/a1.jpg","connectionId":"","tests":["CBC"]}],)"
            R"("patientFullName":"","patientBirthDate":"","patientGender":"","patientPhoneNumber":""}])");

  // Only the patient's id is set. The checks below look at the start and the end of the text and
  // leave the rest of the patient open, so a new Patient field does not break this test.
  ActiveSession active;
  active.patient.id = "p1";
  active.session = sample_session();
  const std::string text = records::to_json_text(std::optional<ActiveSession>(active));
  // The first 19 characters end just after the p of the id, which shows that patient is the first
  // key and id the first key within it.
  EXPECT_EQ(text.substr(0, 19), R"({"patient":{"id":"p)");
  // The leading brace closes the patient and the last one closes the whole object, so this match
  // also proves that session follows patient and that visits comes last, as an empty list.
  EXPECT_NE(text.find(std::string(R"(},"session":)") + kSessionJson + R"(,"visits":[]})"), std::string::npos);

  TodayVisits today;
  // The order is id, patient id, status, price, datetime, name, birth date, gender, phone number.
  // finished is left empty and must still be written as [].
  today.paused.push_back({"v2", "p1", "Paused", 0, "2024-05-01T08:00:00+00:00", "Ali", "", "Male", ""});
  EXPECT_EQ(records::to_json_text(today),
            R"({"finished":[],"paused":[{"id":"v2","patientId":"p1","status":"Paused","price":0,)"
            R"("datetime":"2024-05-01T08:00:00+00:00","patientFullName":"Ali","patientBirthDate":"",)"
            R"("patientGender":"Male","patientPhoneNumber":""}]})");
  // The outer braces build the statistics, the middle ones its list and the inner ones a single
  // day: date, males, females.
  EXPECT_EQ(records::to_json_text(VisitsStatistics{{{"2024-05-01T00:00:00+00:00", 4, 0}}}),
            R"({"dailyVisits":[{"date":"2024-05-01T00:00:00+00:00","males":4,"females":0}]})");
}

// Covers the numeric extremes of the finance answers and the two ways in which increase becomes
// null.
TEST(VisitRecords, FinanceAnswersWriteSignedSumsAndANullIncrease) {
  // 5000000000 does not fit in 32 bits and -2000 is negative, so amount has to be a wide signed
  // type. 4294967295 is the largest unsigned 32-bit value and would turn into -1 in a signed
  // field.
  const std::vector<FinanceResponse> answers = {
      {"years", 5000000000, -12.5, 4294967295U, 3, 0},
      {"2024 May", -2000, std::nullopt, 0, 0, 1},
      {"duration", 0, std::numeric_limits<double>::infinity(), 0, 0, 0},
      {"weeks", 10, 50.0, 0, 0, 0},
  };
  // A missing increase and an infinite one both end up as null, so someone reading the JSON cannot
  // tell them apart. A finite whole number such as 50 keeps its fraction, as 50.0.
  EXPECT_EQ(records::to_json_text(answers),
            R"([{"key":"years","amount":5000000000,"increase":-12.5,"newPatients":4294967295,"allVisits":3,)"
            R"("newOperations":0},{"key":"2024 May","amount":-2000,"increase":null,"newPatients":0,"allVisits":0,)"
            R"("newOperations":1},{"key":"duration","amount":0,"increase":null,"newPatients":0,"allVisits":0,)"
            R"("newOperations":0},{"key":"weeks","amount":10,"increase":50.0,"newPatients":0,"allVisits":0,)"
            R"("newOperations":0}])");
  EXPECT_EQ(records::to_json_text(std::vector<FinanceResponse>{}), "[]");
}

// Feeds JSON text to the readers and compares the complete error text, since a change of wording
// counts as a failure here. An empty expected error means that the text is accepted.
TEST(VisitRecords, InputsReadWithTheExactTexts) {
  // The %s is a plain marker that the lambda below replaces; no printf-style formatting takes
  // place.
  constexpr const char* kVisit =
      R"({"id":"v9","patientId":"p1","price":%s,"spo2":98,"heartRate":0,"temperature":36.6,"bloodSugar":0,)"
      R"("bloodPressureSystolic":0,"bloodPressureDiastolic":0,"weight":0,"height":0})";
  // The price arrives as text so that tokens no integer variable could hold, such as 12.5 or
  // 4294967296, can be spliced in unchanged. The template is copied first and stays intact for the
  // next call.
  const auto visit_with_price = [&](const std::string& price) {
    std::string text = kVisit;
    text.replace(text.find("%s"), 2, price);
    return text;
  };
  struct Case {
    std::string text;
    std::string error;
  };
  // The limits of price are tried from both sides: 0 and 2147483647 pass, -1 and 2147483648 do
  // not. A fraction fails earlier, on its type, with a different text. Key names are
  // case-sensitive, so "Price" does not count as price and the field is reported missing. With
  // weight and height both absent, weight is the one named. The array form needs 11 values, and 10
  // are refused.
  const std::vector<Case> visit_cases = {
      {visit_with_price("0"), ""},
      {visit_with_price("2147483647"), ""},
      {visit_with_price("2147483648"), "invalid value: integer `2147483648`, expected an integer from 0 to 2147483647"},
      {visit_with_price("4294967296"), "invalid value: integer `4294967296`, expected an integer from 0 to 2147483647"},
      {visit_with_price("-1"), "invalid value: integer `-1`, expected an integer from 0 to 2147483647"},
      {visit_with_price("12.5"), "invalid type: floating point `12.5`, expected u32"},
      {R"({"id":"v9","patientId":"p1","Price":1,"spo2":0,"heartRate":0,"temperature":0,"bloodSugar":0,)"
       R"("bloodPressureSystolic":0,"bloodPressureDiastolic":0,"weight":0,"height":0})",
       "missing field `price`"},
      {R"({"id":"v9","patientId":"p1","price":1,"spo2":"98","heartRate":0,"temperature":0,"bloodSugar":0,)"
       R"("bloodPressureSystolic":0,"bloodPressureDiastolic":0,"weight":0,"height":0})",
       R"(invalid type: string "98", expected f64)"},
      {R"({"id":"v9","patientId":"p1","price":1,"spo2":0,"heartRate":0,"temperature":0,"bloodSugar":0,)"
       R"("bloodPressureSystolic":0,"bloodPressureDiastolic":0,"note":"x"})",
       "missing field `weight`"},
      {R"(["v9","p1",1,0,0,0,0,0,0,0])", "invalid length 10, expected struct VisitCreateOrUpdate with 11 elements"},
      {"null", "invalid type: null, expected struct VisitCreateOrUpdate"},
  };
  for (const Case& c : visit_cases) EXPECT_EQ(value_error<VisitCreateOrUpdate>(c.text), c.error) << c.text;
  // Reads an accepted text again to look at the values: the JSON integer 98 becomes the floating
  // value 98.0 without an error.
  const auto visit = records::read_json_text<VisitCreateOrUpdate>(visit_with_price("2147483647"));
  EXPECT_EQ(visit.price, 2147483647U);
  EXPECT_EQ(visit.spo2, 98.0);
  EXPECT_EQ(visit.temperature, 36.6);

  // Objects may hold extra keys, such as id, and arrays are read in field order. Numbers are not
  // converted: neither 2.5 nor the string "3" passes for the integer duration.
  const std::vector<Case> complaint_cases = {
      {R"({"name":"Headache","durationValue":0,"durationType":"Days","id":"x"})", ""},
      {R"(["Headache",3,"Days"])", ""},
      {R"({"name":"Headache","durationValue":0})", "missing field `durationType`"},
      {R"({"name":"Headache","durationValue":2.5,"durationType":"Days"})",
       "invalid type: floating point `2.5`, expected i32"},
      {R"({"name":"Headache","durationValue":"3","durationType":"Days"})",
       R"(invalid type: string "3", expected i32)"},
      {R"(["Headache",3])", "invalid length 2, expected struct VisitComplaint with 3 elements"},
      // A unit outside the five is read: the table refuses it when stored.
      {R"({"name":"Headache","durationValue":1,"durationType":"Years"})", ""},
  };
  for (const Case& c : complaint_cases) EXPECT_EQ(value_error<VisitComplaint>(c.text), c.error) << c.text;
  // The first element is good and in array form, the second is an incomplete object. The error is
  // the same as for a single record and does not say which element failed.
  EXPECT_EQ(value_error<std::vector<VisitComplaint>>(R"([["a",1,"Days"],{"name":"b"}])"),
            "missing field `durationValue`");

  // A bound can be null, and the unknown key extra is skipped. The second period has both bounds,
  // which shows that the two are filled separately.
  const auto queries = records::read_json_text<std::vector<FinanceQuery>>(
      R"([{"key":"years","duration":{"from":"2024-01-01T00:00:00+00:00","to":null},)"
      R"("comparedTo":{"from":"2023-01-01T00:00:00+00:00","to":"2024-01-01T00:00:00+00:00"},"extra":1}])");
  ASSERT_EQ(queries.size(), 1U);
  EXPECT_EQ(queries[0].duration.from, "2024-01-01T00:00:00+00:00");
  EXPECT_FALSE(queries[0].duration.to);
  EXPECT_EQ(queries[0].compared_to.to, "2024-01-01T00:00:00+00:00");
  // comparedTo is required, while the empty duration object draws no error: its bounds may be
  // absent as well as null.
  EXPECT_EQ(value_error<std::vector<FinanceQuery>>(R"([{"key":"k","duration":{}}])"), "missing field `comparedTo`");
  EXPECT_EQ(value_error<std::vector<FinanceQuery>>(R"([{"key":5,"duration":{},"comparedTo":{}}])"),
            "invalid type: integer `5`, expected a string");
  EXPECT_EQ(value_error<FinanceQuery>(R"(["k",{}])"), "invalid length 2, expected struct FinanceQuery with 3 elements");
  EXPECT_TRUE(records::read_json_text<std::vector<FinanceQuery>>("[]").empty());
  // This check uses text_error because the message carries a position. Column 30 is the closing
  // quote of the second "key", so editing the text before it moves the expected number.
  EXPECT_EQ(text_error<FinanceQuery>(R"({"key":"a","duration":{},"key":"b","comparedTo":{}})"),
            "duplicate field `key` at line 1 column 30");
}

// Registering ActiveSession alone must pull in the types it refers to, directly or through others.
TEST(VisitRecords, BindingsOfTheVisitRecords) {
  records::TypeRegistry registry;
  records::binding_type<ActiveSession>(registry);
  // Collects the type names in the order in which they were completed. A type comes after those it
  // uses: VisitComplaint and PrescriptionItem, for example, before Session.
  std::vector<std::string> order;
  for (const auto& key : registry.completion_order()) order.push_back(key.first);
  // Patient, Session and Visit in field order, each after what it refers to.
  EXPECT_EQ(order, (std::vector<std::string>{"OperationMini", "Patient", "VisitComplaint", "PrescriptionItem",
                                             "Session", "Paper", "Visit", "ActiveSession"}));
  // Paper is declared with a type parameter for its tests, and its user supplies the argument:
  // Visit below writes Paper<string[]>.
  EXPECT_EQ(records::ts_declaration(*registry.find("Paper")),
            "export type Paper<T> = { id: string, note: string, datetime: string, filePath: string, "
            "connectionId: string, tests: T };");
  const std::string visit = records::ts_declaration(*registry.find("Visit"));
  // Visit is checked by fragments, as its declaration is long; the streamed text shows the whole
  // of it on failure.
  EXPECT_NE(visit.find("medications: PrescriptionItem[]"), std::string::npos) << visit;
  EXPECT_NE(visit.find("papers: Paper<string[]>[]"), std::string::npos) << visit;
  EXPECT_EQ(registry.find("Session")->module, "src/atoms/visits/models");

  // The optional increase becomes number | null. The integer and floating fields both become plain
  // number, so their ranges are not visible in TypeScript.
  EXPECT_EQ(records::ts_declaration<FinanceResponse>(),
            "export type FinanceResponse = { key: string, amount: number, increase: number | null, "
            "newPatients: number, allVisits: number, newOperations: number };");
  EXPECT_EQ(records::ts_declaration<FinanceQuery>(),
            "export type FinanceQuery = { key: string, duration: FromTo, comparedTo: FromTo };");
  EXPECT_EQ(records::ts_declaration<TodayVisits>(),
            "export type TodayVisits = { finished: VisitMini[], paused: VisitMini[] };");
  // The declared type of price is just number; the range from 0 to 2147483647 is enforced when the
  // input is read, not by this declaration.
  EXPECT_EQ(records::ts_declaration<VisitCreateOrUpdate>(),
            "export type VisitCreateOrUpdate = { id: string, patientId: string, price: number, spo2: number, "
            "heartRate: number, temperature: number, bloodSugar: number, bloodPressureSystolic: number, "
            "bloodPressureDiastolic: number, weight: number, height: number };");
}

}  // namespace
}  // namespace quillon
