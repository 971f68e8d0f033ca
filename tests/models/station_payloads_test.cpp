/*
 * Checks the payloads exchanged with a station: bookings read from JSON text, and a snapshot
 * written from database rows and plain values. A helper builds a booking around one fixed patient,
 * and the tests alter that text to provoke a specific refusal. Errors from text carry a line and
 * column, so some tests compare the exact position and others only the message before it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/com/server/models.hpp"
#include "models/model_support.hpp"

namespace quillon {
namespace {

using testing::SchemaDatabase;
using testing::text_error;

// Written exactly as the writer prints it, with 0.0 for the floats and a null creation time, so
// the same text can serve as input and as expected output.
constexpr const char* kPatient =
    R"({"id":"p9","fileCode":"","fullName":"Huda","birthDate":"1999-12-31T21:00:00+00:00","phoneNumber":"0790",)"
    R"("gender":"Female","address":"","maritalStatus":"Single","job":"","weight":0.0,"height":0.0,"numberChildren":0,)"
    R"("numberPregnancies":0,"numberMiscarriages":0,"isSmoker":"NotSpecified","isAlcoholic":"NotSpecified",)"
    R"("isPregnant":"NotSpecified","isBreastfeeding":"NotSpecified","hadIvf":"NotSpecified","hadIui":"NotSpecified",)"
    R"("babyFeedingMethod":"NotSpecified","babyBirthMethod":"NotSpecified","bloodType":"NotSpecified",)"
    R"("allergiesNames":[],"illnessesNames":[],"surgeriesNames":[],"drugsNames":[],"createdAt":null})";

// The price is pasted in unquoted, which lets a case pass any JSON number, such as -1 or 12.5.
// Extra text lands just before the closing brace and must start with its own comma.
std::string appointment(const std::string& price = "15000", const std::string& extra = "") {
  return std::string(R"({"id":"b1","patient":)") + kPatient + R"(,"price":)" + price +
         R"(,"spo2":98,"heartRate":70.5,"temperature":37,"bloodSugar":90,"bloodPressureSystolic":120,)"
         R"("bloodPressureDiastolic":80)" +
         extra + "}";
}

TEST(StationPayloads, AppointmentsReadFromTextAndWriteInDeclarationOrder) {
  // The undeclared note is skipped on reading and absent from the output. Vitals given as integers
  // come back as floats, 98 as 98.0, while the price stays an integer.
  const Appointment booking = records::read_json_text<Appointment>(appointment("15000", R"(,"note":"walk-in")"));
  EXPECT_EQ(booking.price, 15000U);
  EXPECT_EQ(booking.spo2, 98.0);
  EXPECT_EQ(booking.patient.full_name, "Huda");
  EXPECT_EQ(records::to_json_text(std::vector<Appointment>{booking}),
            std::string(R"([{"id":"b1","patient":)") + kPatient +
                R"(,"price":15000,"spo2":98.0,"heartRate":70.5,"temperature":37.0,"bloodSugar":90.0,)"
                R"("bloodPressureSystolic":120.0,"bloodPressureDiastolic":80.0}])");

  // JSON has no NaN, so the writer puts null in its place. Such a booking cannot be read back,
  // because the reader refuses null for a vital.
  Appointment unmeasured = booking;
  unmeasured.temperature = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(records::to_json_text(unmeasured).find(R"("temperature":null)"), std::string::npos);
}

TEST(StationPayloads, AppointmentReaderRefusesWithPositionedTexts) {
  // The lengths passed to erase and replace must match the searched fragments: "bloodSugar":90,
  // with its comma is 16 characters, "fileCode":"" is 13 and "spo2":98 is 9. A wrong length would
  // damage the neighbouring text and cause a different error.
  std::string without_sugar = appointment();
  without_sugar.erase(without_sugar.find(R"("bloodSugar":90,)"), 16);
  std::string twice = appointment("0", R"(,"heartRate":71)");
  std::string nested_twice = appointment();
  // Puts a fullName ahead of the real one inside the patient. The file code is now missing as
  // well, but the repeated key is met first and decides the error.
  nested_twice.replace(nested_twice.find(R"("fileCode":"")"), 13, R"("fullName":"X")");
  std::string vital_text = appointment();
  vital_text.replace(vital_text.find(R"("spo2":98)"), 9, R"("spo2":"98")");
  std::string vital_null = appointment();
  vital_null.replace(vital_null.find(R"("spo2":98)"), 9, R"("spo2":null)");

  struct Case {
    std::string text;
    std::string error;  // without its position
  };
  // The price must lie between 0 and 2147483647, a tighter limit than u32 itself: 2147483648 would
  // fit in u32 and is still refused. A fractional price fails earlier as a wrong type and so names
  // u32 instead of the range. In ["b1",{}] the empty patient is read before the array length
  // matters, so its missing id is reported.
  const std::vector<Case> cases = {
      {appointment("0"), ""},
      {appointment("2147483647"), ""},
      {appointment("2147483648"), "invalid value: integer `2147483648`, expected an integer from 0 to 2147483647"},
      {appointment("4294967296"), "invalid value: integer `4294967296`, expected an integer from 0 to 2147483647"},
      {appointment("-1"), "invalid value: integer `-1`, expected an integer from 0 to 2147483647"},
      {appointment("12.5"), "invalid type: floating point `12.5`, expected u32"},
      {without_sugar, "missing field `bloodSugar`"},
      {twice, "duplicate field `heartRate`"},
      {nested_twice, "duplicate field `fullName`"},
      {vital_text, R"(invalid type: string "98", expected f64)"},
      {vital_null, "invalid type: null, expected f64"},
      {R"(["b1",{}])", "missing field `id`"},
      {R"(["b1"])", "invalid length 1, expected struct Appointment with 9 elements"},
      {"true", "invalid type: boolean `true`, expected struct Appointment"},
  };
  for (const Case& c : cases) {
    const std::string error = text_error<Appointment>(c.text);
    if (c.error.empty()) {
      EXPECT_EQ(error, "") << c.text;
      continue;
    }
    // The added 9 is the length of " at line ", so the message must be followed directly by a
    // position, whose numbers are not compared.
    EXPECT_EQ(error.substr(0, c.error.size() + 9), c.error + " at line ") << c.text;
  }
  EXPECT_NE(text_error<Appointment>(R"({"id":"b1",)"), "");  // malformed text: the parser's own error
  EXPECT_EQ(text_error<Appointment>(R"({"id":"b1","id":"b2"})"), "duplicate field `id` at line 1 column 15");
  EXPECT_EQ(text_error<Appointment>("{\n  \"id\": \"b1\",\n  \"id\": \"b2\"\n}"),
            "duplicate field `id` at line 3 column 6");

  // A list fails as a whole at its first failing booking.
  EXPECT_TRUE(records::read_json_text<std::vector<Appointment>>("[]").empty());
  // The first booking in the list is valid and the second lacks its price. The 21 characters
  // compared are the message alone, without its position.
  std::string no_price = appointment();
  no_price.erase(no_price.find(R"("price":15000,)"), 14);
  EXPECT_EQ(text_error<std::vector<Appointment>>("[" + appointment() + "," + no_price + "]").substr(0, 21),
            "missing field `price`");
}

TEST(StationPayloads, SnapshotWritesItsTwelveKeysWithNullForNoSession) {
  SchemaDatabase db;
  db.exec(R"(
    INSERT INTO patients (id, full_name, birth_date, phone_number, gender, job, address, weight, height,
      number_children, number_pregnancies, number_miscarriages, blood_type, created_at)
    VALUES ('p1', 'Ali', '1980-01-01T00:00:00+00:00', '0770', 'Male', '', '', 80, 180, 0, 0, 0, '',
      '2024-01-01T00:00:00+00:00');
  )");
  // Paused visits, the active session and several lists are left unset, to show what an idle
  // station sends: empty arrays for the lists and null for the session.
  StationSnapshot snapshot;
  snapshot.ip = "192.168.1.20";
  snapshot.version = "3.3.18";
  // StationPatient keeps six of the selected columns, so address, weight and the rest of the row
  // stay out of the snapshot.
  snapshot.patients = db.rows<StationPatient>("SELECT * FROM patients");
  snapshot.chronic_illnesses = {"Diabetes"};
  snapshot.patient_fields = {"fullName", "gender"};
  snapshot.config = {"الدكتور", "Sami"};
  const std::string expected_tail =
      R"("chronicIllnesses":["Diabetes"],"tests":[],"allergies":[],"surgeries":[],"drugs":[],)"
      R"("patientFields":["fullName","gender"],"config":{"doctorNamePrefix":"الدكتور","doctorFullName":"Sami"}})";
  EXPECT_EQ(records::to_json_text(snapshot),
            R"({"ip":"192.168.1.20","version":"3.3.18","patients":[{"id":"p1","fileCode":"","fullName":"Ali",)"
            R"("phoneNumber":"0770","birthDate":"1980-01-01T00:00:00+00:00","gender":"Male"}],"pausedVisits":[],)"
            R"("activeSession":null,)" +
                expected_tail);

  // Calling emplace without arguments drops the loaded patients and leaves a present but empty
  // list, which must be written as [] and not as null.
  snapshot.patients.emplace();
  snapshot.active_session = VisitMini{"v1", "p1", "Checking", 0, "2024-05-01T09:30:00+00:00", "Ali", "", "Male", ""};
  EXPECT_EQ(records::to_json_text(snapshot),
            R"({"ip":"192.168.1.20","version":"3.3.18","patients":[],"pausedVisits":[],"activeSession":{"id":"v1",)"
            R"("patientId":"p1","status":"Checking","price":0,"datetime":"2024-05-01T09:30:00+00:00",)"
            R"("patientFullName":"Ali","patientBirthDate":"","patientGender":"Male","patientPhoneNumber":""},)" +
                expected_tail);

  EXPECT_EQ(db.row_error<StationPatient>("SELECT id, full_name FROM patients"), "no column found for name: file_code");
  EXPECT_EQ(records::to_json_text(Message{"abc"}), R"({"message":"abc"})");
  EXPECT_EQ(records::read_json_text<Message>(R"({"message":"hi"})").message, "hi");
  EXPECT_EQ(text_error<Message>(R"({"message":"a","message":"b"})"), "duplicate field `message` at line 1 column 24");
  // An empty array counts as the positional form with 0 elements, so the complaint is about its
  // length and not its type. Column 2 is the closing bracket.
  EXPECT_EQ(text_error<Message>("[]"), "invalid length 0, expected struct Message with 1 elements at line 1 column 2");
}

TEST(StationPayloads, AppointmentBinding) {
  records::TypeRegistry registry;
  // The nested patient input is registered along with the booking, and the declaration refers to
  // it by name instead of repeating its fields.
  records::binding_type<std::vector<Appointment>>(registry);
  EXPECT_EQ(records::ts_declaration(*registry.find("Appointment")),
            "export type Appointment = { id: string, patient: PatientCreateOrUpdate, price: number, spo2: number, "
            "heartRate: number, temperature: number, bloodSugar: number, bloodPressureSystolic: number, "
            "bloodPressureDiastolic: number };");
  ASSERT_NE(registry.find("PatientCreateOrUpdate"), nullptr);
  EXPECT_EQ(registry.find("Appointment")->module, "src/core/com/server/models");
}

}  // namespace
}  // namespace quillon
