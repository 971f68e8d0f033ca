/*
 * Builds the JSON bodies a secretary station sends and runs the LAN server they are posted to. The
 * builders nest: a patient goes inside an appointment, filled-out appointments become bookings,
 * and the bookings go inside the state posted to "/connect". The fixture joins one station to one
 * server, and its helpers send real requests over loopback, where the source address tells the
 * server who is calling.
 */
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/lan_client.hpp"
#include "com/link_support.hpp"
#include "core/com/server/main.hpp"

namespace quillon::testing {

// A booked patient in the station's JSON form.
inline std::string patient_json(const std::string& id, const std::string& full_name = "Huda", double weight = 0,
                                double height = 0) {
  // Arguments are pasted in unescaped, so a quote or backslash in the id or name must already be
  // JSON-escaped. std::to_string writes six decimals: 62.5 becomes 62.500000.
  return R"({"id":")" + id + R"(","fileCode":"","fullName":")" + full_name +
         R"(","birthDate":"1999-12-31","phoneNumber":"0790","gender":"Female","address":"","maritalStatus":"Single",)"
         R"("job":"","weight":)" + std::to_string(weight) + R"(,"height":)" + std::to_string(height) +
         R"(,"numberChildren":0,"numberPregnancies":0,"numberMiscarriages":0,"isSmoker":"NotSpecified",)"
         R"("isAlcoholic":"NotSpecified","isPregnant":"NotSpecified","isBreastfeeding":"NotSpecified",)"
         R"("hadIvf":"NotSpecified","hadIui":"NotSpecified","babyFeedingMethod":"NotSpecified",)"
         R"("babyBirthMethod":"NotSpecified","bloodType":"NotSpecified","allergiesNames":["Dust"],)"
         R"("illnessesNames":[],"surgeriesNames":[],"drugsNames":["Aspirin"],"createdAt":null})";
}

inline std::string appointment_json(const std::string& id, const std::string& patient_id,
                                    const std::string& price = "15000") {
  // The price goes in without quotes, so a test can pass any JSON token, such as null or a quoted
  // string.
  return R"({"id":")" + id + R"(","patient":)" + patient_json(patient_id) + R"(,"price":)" + price +
         R"(,"spo2":98,"heartRate":70,"temperature":37,"bloodSugar":90,"bloodPressureSystolic":120,)"
         R"("bloodPressureDiastolic":80})";
}

inline std::string open_visit_json(const std::string& appointment_id, const std::string& patient_id,
                                   double weight = 0, double height = 0) {
  // Unlike an appointment, this body is flat: it refers to the patient by id and carries the
  // weight and height itself.
  return R"({"appointmentId":")" + appointment_id + R"(","patientId":")" + patient_id +
         R"(","price":5000,"weight":)" + std::to_string(weight) + R"(,"height":)" + std::to_string(height) +
         R"(,"spo2":97,"heartRate":80,"temperature":36.5,"bloodSugar":100,"bloodPressureSystolic":110,)"
         R"("bloodPressureDiastolic":70})";
}

// A booking as reception sends it, its patient's history filled in.
inline std::string waiting_booking(std::size_t number) {
  std::string booking = appointment_json("booking-" + std::to_string(number), "p-" + std::to_string(number));
  // Replaces the first match only. The searched text must equal what patient_json writes,
  // character for character; if a default there changes, find returns npos and replace throws
  // std::out_of_range.
  const auto fill = [&](const std::string& from, const std::string& to) { booking.replace(booking.find(from), from.size(), to); };
  fill(R"("fullName":"Huda")", R"("fullName":"Huda Abdulrahman Saleh Al-Khatib")");
  fill(R"("address":"")", R"("address":"Jabal Amman, Third Circle")");
  fill(R"("allergiesNames":["Dust"])", R"("allergiesNames":["Dust","Penicillin","Pollen"])");
  fill(R"("illnessesNames":[])", R"("illnessesNames":["Hypertension","Type 2 diabetes"])");
  fill(R"("drugsNames":["Aspirin"])", R"("drugsNames":["Aspirin","Metformin 500 mg","Amlodipine 5 mg"])");
  return booking;
}

// A station's state as it posts it to "/connect", with `bookings` waiting at reception and
// `padding` blanks before its end.
inline std::string station_state(const std::string& ip, std::size_t bookings = 0, std::size_t padding = 0) {
  std::string appointments;
  // The comma precedes each booking but the first, so two bookings give booking-0,booking-1 and
  // none leaves an empty array.
  for (std::size_t i = 0; i < bookings; ++i) appointments += (i ? "," : "") + waiting_booking(i);
  // The blanks sit inside the closing brace, where JSON allows whitespace, so the body grows by
  // exactly that many bytes and still parses.
  return R"({"version":"v3.1.0","accountId":")" + default_account_id() + R"(","ip":")" + ip +
         R"(","pendingAppointments":[)" + appointments + "]" + std::string(padding, ' ') + "}";
}

// This station with its LAN server on a free port; requests come from 127.0.0.2 unless told
// otherwise, and the station is paired with 127.0.0.2 when `paired`.
class LanFixture : public ::testing::Test {
 protected:
  // Port 0 lets the system choose, so requests must read server.port() after this call.
  void SetUp() override { server.start(0); }

  // Sets the address alone; conn_status stays as it was, unlike with LinkStation::link_to.
  void pair(const std::string& address = "127.0.0.2") { config_set(station.pool(), "secretary_ip", address); }

  LanReply send(LanRequest request) { return lan_request(server.port(), request); }

  // Headers passed here replace the default, so a caller adding one must repeat Content-Type.
  LanReply post_json(const std::string& target, const std::string& body, const std::string& from = "127.0.0.2",
                     std::vector<std::string> headers = {"Content-Type: application/json"}) {
    return send({"POST", target, std::move(headers), body, from});
  }

  LanReply get(const std::string& target, const std::string& from = "127.0.0.2") {
    return send({"GET", target, {}, std::nullopt, from});
  }

  // The server still answers after whatever came before.
  void expect_still_serving() {
    // Asks from an address other than the default paired one, so the check doesn't depend on
    // pairing.
    const auto reply = get("/discover", "127.0.0.9");
    EXPECT_EQ(reply.status, 200) << reply.failure;
    EXPECT_EQ(reply.body, "null");
  }

  LinkStation station;
  // Declared after the station because it is built from its app; it is also destroyed first, while
  // that app still exists.
  LanServer server{station.app()};
};

}  // namespace quillon::testing
