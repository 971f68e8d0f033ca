/*
 * Sends the visits_set_* value commands to a new VisitsServer in each test and compares the reply,
 * the visits column and the answer of visits_get_session. Accepted values run in order against a
 * single visit; refused ones are raw request bodies, each paired with its full rejection text.
 * Tests that expect no write take visit_tables_snapshot() after seeding and compare it again at
 * the end, so the snapshot must follow the last setup call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "visits/visits_support.hpp"

namespace quillon {
namespace {

using testing::VisitsServer;

// Every field of every value command, as the interface sends it, read back from the column and
// from the session.
TEST(SessionValues, EveryAllowedFieldIsStoredAndReadBack) {
  VisitsServer server;
  server.patient("p");
  server.visit("v", "p", "Finished");  // the status is not looked at
  // One accepted write. The same value goes by two names, as the column heart_rate and the session
  // key heartRate, so a case gives both. The JSON type of stored decides how the column is read: a
  // string for text columns, a number for numeric ones.
  struct Case {
    std::string command;
    nlohmann::json arguments;  // besides the id
    std::string column;
    std::string session_key;
    nlohmann::json stored;
  };
  // Cases share one visit, so a later one overwrites an earlier one: spo2 is 97 before the empty
  // text makes it 0, and report holds markup before it is emptied. Without the earlier value, a
  // setter that ignored its input could pass. Vital signs arrive as text and are parsed: " 72 "
  // loses its spaces, "+1.2e2" is 1.2 * 100 = 120 and "-.5" needs no leading digit. A return date
  // is kept as plain text, so "not a date" comes back as sent.
  const std::vector<Case> cases = {
      {"visits_set_price", {{"price", 2147483647}}, "price", "price", 2147483647},
      {"visits_set_price", {{"price", 0}}, "price", "price", 0},
      {"visits_set_vital_sign", {{"field", "spo2"}, {"value", "97"}}, "spo2", "spo2", 97.0},
      {"visits_set_vital_sign", {{"field", "heart_rate"}, {"value", " 72 "}}, "heart_rate", "heartRate", 72.0},
      {"visits_set_vital_sign", {{"field", "temperature"}, {"value", "36.6"}}, "temperature", "temperature", 36.6},
      {"visits_set_vital_sign", {{"field", "blood_sugar"}, {"value", "+1.2e2"}}, "blood_sugar", "bloodSugar", 120.0},
      {"visits_set_vital_sign", {{"field", "blood_pressure_systolic"}, {"value", "120"}}, "blood_pressure_systolic",
       "bloodPressureSystolic", 120.0},
      {"visits_set_vital_sign", {{"field", "blood_pressure_diastolic"}, {"value", "-.5"}}, "blood_pressure_diastolic",
       "bloodPressureDiastolic", -0.5},
      {"visits_set_vital_sign", {{"field", "spo2"}, {"value", ""}}, "spo2", "spo2", 0.0},
      {"visits_set_body_measurement", {{"field", "weight"}, {"value", 72.5}}, "weight", "weight", 72.5},
      {"visits_set_body_measurement", {{"field", "height"}, {"value", 180}}, "height", "height", 180.0},
      {"visits_set_va_value", {{"field", "le_va_numerator"}, {"value", 6}}, "le_va_numerator", "leVaNumerator", 6},
      {"visits_set_va_value", {{"field", "le_va_denominator"}, {"value", 9}}, "le_va_denominator", "leVaDenominator",
       9},
      {"visits_set_va_value", {{"field", "re_va_numerator"}, {"value", -1}}, "re_va_numerator", "reVaNumerator", -1},
      {"visits_set_va_value", {{"field", "re_va_denominator"}, {"value", 12}}, "re_va_denominator", "reVaDenominator",
       12},
      {"visits_set_iop_value", {{"field", "le_iop"}, {"value", 15.5}}, "le_iop", "leIop", 15.5},
      {"visits_set_iop_value", {{"field", "re_iop"}, {"value", 21}}, "re_iop", "reIop", 21.0},
      {"visits_set_eyesight_note_value", {{"value", "myopia"}}, "eyesight_note", "eyesightNote", "myopia"},
      {"visits_set_report", {{"report", "<p>It's \"fine\"</p>"}}, "report", "report", "<p>It's \"fine\"</p>"},
      {"visits_set_present_ill_history", {{"presentIllHistory", "since Monday"}}, "present_ill_history",
       "presentIllHistory", "since Monday"},
      {"visits_set_examination_note", {{"note", "clear'); DROP TABLE visits;--"}}, "examination_note",
       "examinationNote", "clear'); DROP TABLE visits;--"},
      {"visits_set_return_date", {{"returnDate", "not a date"}}, "return_date", "returnDate", "not a date"},
      {"visits_set_return_date", {{"returnDate", "2025-03-01T22:00:00+00:00"}}, "return_date", "returnDate",
       "2025-03-01T22:00:00+00:00"},
      {"visits_set_diagnoses_note", {{"diagnosesNote", "mild"}}, "diagnoses_note", "diagnosesNote", "mild"},
      {"visits_set_prescription_note", {{"prescriptionNote", "after meals"}}, "prescription_note",
       "prescriptionNote", "after meals"},
      {"visits_set_report", {{"report", ""}}, "report", "report", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.arguments.dump());
    nlohmann::json arguments = c.arguments;
    arguments["id"] = "v";
    EXPECT_EQ(server.ok(c.command, arguments), nullptr);
    const auto session = server.ok("visits_get_session", {{"id", "v"}});
    // nlohmann::json compares integers and floating point numbers by value, so a height sent as
    // 180 matches 180.0 whichever form the session returns.
    EXPECT_EQ(session[c.session_key], c.stored);
    if (c.stored.is_string()) {
      // A column name cannot be bound as an SQL parameter, so it is joined into the query; it
      // comes from the table above.
      EXPECT_EQ(server.text("SELECT " + c.column + " FROM visits WHERE id = 'v'"), c.stored.get<std::string>());
    } else {
      // Integer columns are read as double too; nothing is lost, since a double holds every 32-bit
      // integer exactly, 2147483647 included.
      EXPECT_EQ(server.real("SELECT " + c.column + " FROM visits WHERE id = 'v'"), c.stored.get<double>());
    }
  }
  // The visit is still Finished after all the writes: none of these setters reopens it.
  EXPECT_EQ(server.status_of("v"), "Finished");
}

// A field outside a command's list, an injection attempt or a value of the wrong form is refused
// before anything is written.
TEST(SessionValues, RefusedFieldsAndValuesWriteNothing) {
  VisitsServer server;
  server.patient("p");
  server.visit("v", "p", "Checking");
  const std::string before = server.visit_tables_snapshot();
  // The body is raw JSON text, so a case can leave a key out or send a wrong type. The rejection
  // is compared whole, including the value quoted back and the list of what was expected.
  struct Case {
    std::string command;
    std::string body;
    std::string rejection;
  };
  // Fields must match the command's own list to the letter: price is a real column but no body
  // measurement, and "le_iop " with a trailing space is unknown. The prices -1 and 2147483648 lie
  // one step outside the range, and 1e999 exceeds the largest double, so it is refused and not
  // stored as infinity. Types are not converted either way: a vital sign refuses the number 97,
  // and price refuses the text "100".
  const std::vector<Case> cases = {
      {"visits_set_body_measurement", R"({"id":"v","field":"price","value":1})",
       "invalid args `field` for command `visits_set_body_measurement`: unknown variant `price`, expected `weight` or "
       "`height`"},
      {"visits_set_vital_sign", R"({"id":"v","field":"weight","value":"1"})",
       "invalid args `field` for command `visits_set_vital_sign`: unknown variant `weight`, expected one of `spo2`, "
       "`heart_rate`, `temperature`, `blood_sugar`, `blood_pressure_systolic`, `blood_pressure_diastolic`"},
      {"visits_set_vital_sign", R"({"id":"v","field":"spo2\" = 1, \"price","value":"1"})",
       "invalid args `field` for command `visits_set_vital_sign`: unknown variant `spo2\" = 1, \"price`, expected one "
       "of `spo2`, `heart_rate`, `temperature`, `blood_sugar`, `blood_pressure_systolic`, "
       "`blood_pressure_diastolic`"},
      {"visits_set_va_value", R"({"id":"v","field":"SPO2","value":1})",
       "invalid args `field` for command `visits_set_va_value`: unknown variant `SPO2`, expected one of "
       "`le_va_numerator`, `le_va_denominator`, `re_va_numerator`, `re_va_denominator`"},
      {"visits_set_iop_value", R"({"id":"v","field":"le_iop ","value":1})",
       "invalid args `field` for command `visits_set_iop_value`: unknown variant `le_iop `, expected `le_iop` or "
       "`re_iop`"},
      {"visits_set_va_value", R"({"id":"v","field":"le_va_numerator","value":6.5})",
       "invalid args `value` for command `visits_set_va_value`: invalid type: floating point `6.5`, expected i32"},
      {"visits_set_iop_value", R"({"id":"v","field":"le_iop"})",
       "invalid args `value` for command `visits_set_iop_value`: command visits_set_iop_value missing required key "
       "value"},
      {"visits_set_vital_sign", R"({"id":"v","field":"spo2","value":"97%"})",
       "invalid args `value` for command `visits_set_vital_sign`: invalid value: string \"97%\", expected a decimal "
       "number or the empty text"},
      {"visits_set_vital_sign", R"({"id":"v","field":"spo2","value":"nan"})",
       "invalid args `value` for command `visits_set_vital_sign`: invalid value: string \"nan\", expected a decimal "
       "number or the empty text"},
      {"visits_set_vital_sign", R"({"id":"v","field":"spo2","value":"1e999"})",
       "invalid args `value` for command `visits_set_vital_sign`: invalid value: string \"1e999\", expected a decimal "
       "number or the empty text"},
      {"visits_set_vital_sign", R"({"id":"v","field":"spo2","value":97})",
       "invalid args `value` for command `visits_set_vital_sign`: invalid type: integer `97`, expected a string"},
      {"visits_set_price", R"({"id":"v","price":-1})",
       "invalid args `price` for command `visits_set_price`: invalid value: integer `-1`, expected an integer from 0 "
       "to 2147483647"},
      {"visits_set_price", R"({"id":"v","price":2147483648})",
       "invalid args `price` for command `visits_set_price`: invalid value: integer `2147483648`, expected an integer "
       "from 0 to 2147483647"},
      {"visits_set_price", R"({"id":"v","price":"100"})",
       "invalid args `price` for command `visits_set_price`: invalid type: string \"100\", expected i32"},
      {"visits_set_report", R"({"id":7,"report":""})",
       "invalid args `id` for command `visits_set_report`: invalid type: integer `7`, expected a string"},
      {"visits_set_return_date", R"({"id":"v","returnDate":null})",
       "invalid args `returnDate` for command `visits_set_return_date`: invalid type: null, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(server.refused(c.command, c.body), c.rejection);
  }
  // One comparison covers the whole loop: a write by any case fails it, though the failure does
  // not tell which case wrote.
  EXPECT_EQ(server.visit_tables_snapshot(), before);
}

// An id that matches no visit is no error: the setter answers null just as after a real write, so
// the reply does not tell the two apart. The visit v is there to show a write that reached the
// wrong row.
TEST(SessionValues, AnUnknownVisitIdChangesNothingAndAnswersNull) {
  VisitsServer server;
  server.patient("p");
  server.visit("v", "p", "Checking");
  const std::string before = server.visit_tables_snapshot();
  EXPECT_EQ(server.ok("visits_set_price", {{"id", "nobody"}, {"price", 5}}), nullptr);
  EXPECT_EQ(server.ok("visits_set_vital_sign", {{"id", "nobody"}, {"field", "spo2"}, {"value", "5"}}), nullptr);
  EXPECT_EQ(server.visit_tables_snapshot(), before);
}

// Both visits and patients have a weight column, and the setter writes the visit's only. The 99
// must differ from the patient's 60, or a write to both tables would go unnoticed.
TEST(SessionValues, ABodyMeasurementStaysOnTheVisit) {
  VisitsServer server;
  server.patient("p");
  server.visit("v", "p", "Checking");
  server.ok("visits_set_body_measurement", {{"id", "v"}, {"field", "weight"}, {"value", 99}});
  EXPECT_EQ(server.real("SELECT weight FROM patients WHERE id = 'p'"), 60.0);
}

}  // namespace
}  // namespace quillon
