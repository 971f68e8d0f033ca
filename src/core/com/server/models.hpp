#pragma once

#include <optional>
#include <string>
#include <vector>

#include "atoms/patients/models.hpp"
#include "atoms/visits/models.hpp"
#include "utils/records/records.hpp"

// The payloads exchanged with the secretary station. Bodies are read with read_json_text, which
// refuses a key repeated in one object.
namespace quillon {

// A booking made at the secretary station: the patient as entered there and the vital signs taken
// with it. Its price becomes the visit's price.
struct Appointment {
  std::string id;
  PatientCreateOrUpdate patient;
  VisitPrice price;
  double spo2 = 0;
  double heart_rate = 0;
  double temperature = 0;
  double blood_sugar = 0;
  double blood_pressure_systolic = 0;
  double blood_pressure_diastolic = 0;
};
QUILLON_RECORD(Appointment, id, patient, price, spo2, heart_rate, temperature, blood_sugar, blood_pressure_systolic,
               blood_pressure_diastolic)

// The short patient of the snapshot and of the session state sent to the station.
struct StationPatient {
  std::string id;
  std::string file_code;
  std::string full_name;
  std::string phone_number;
  std::string birth_date;
  std::string gender;
};
QUILLON_RECORD(StationPatient, id, file_code, full_name, phone_number, birth_date, gender)

// The doctor's title and name from the print-layout settings.
struct StationConfig {
  std::string doctor_name_prefix;
  std::string doctor_full_name;
};
QUILLON_RECORD(StationConfig, doctor_name_prefix, doctor_full_name)

// This station's state as the secretary station sees it. The catalog members carry names only.
struct StationSnapshot {
  std::string ip;  // "" when no local address was found
  std::string version;
  // Every patient in the pairing exchanges; nothing (null) in the body of a ping.
  std::optional<std::vector<StationPatient>> patients;
  std::vector<VisitMini> paused_visits;       // oldest first
  std::optional<VisitMini> active_session;  // written as null when no visit is under examination
  std::vector<std::string> chronic_illnesses;
  std::vector<std::string> tests;
  std::vector<std::string> allergies;
  std::vector<std::string> surgeries;
  std::vector<std::string> drugs;
  std::vector<std::string> patient_fields;
  StationConfig config;
};
QUILLON_RECORD(StationSnapshot, ip, version, patients, paused_visits, active_session, chronic_illnesses, tests,
               allergies, surgeries, drugs, patient_fields, config)

// A chat message between the two stations.
struct Message {
  std::string message;
};
QUILLON_RECORD(Message, message)

// The secretary station's state: the body it pairs with and its answer to a connect or a ping.
struct SecretaryState {
  std::string version;
  std::string account_id;
  std::optional<std::string> ip;  // its own address as it reports it
  std::vector<Appointment> pending_appointments;
};
QUILLON_RECORD(SecretaryState, version, account_id, ip, pending_appointments)

// The answer of a host to the discovery probe; the member name keeps the station's spelling.
struct DiscvoerResponse {
  std::string account_id;
};
QUILLON_RECORD(DiscvoerResponse, account_id)

// A booking for a patient this station already holds.
struct OpenVisit {
  std::string appointment_id;
  std::string patient_id;
  VisitPrice price;
  double weight = 0;
  double height = 0;
  double spo2 = 0;
  double heart_rate = 0;
  double temperature = 0;
  double blood_sugar = 0;
  double blood_pressure_systolic = 0;
  double blood_pressure_diastolic = 0;
};
QUILLON_RECORD(OpenVisit, appointment_id, patient_id, price, weight, height, spo2, heart_rate, temperature,
               blood_sugar, blood_pressure_systolic, blood_pressure_diastolic)

// The paused visit to take up again.
struct ResumeSession {
  std::string appointment_id;
};
QUILLON_RECORD(ResumeSession, appointment_id)

// The visit under examination as the secretary station shows it.
struct SessionState {
  std::string appointment_id;
  std::string state;
  StationPatient patient;
};
QUILLON_RECORD(SessionState, appointment_id, state, patient)

// The body of an open-visit refusal.
struct ErrorDetail {
  std::string detail;
};
QUILLON_RECORD(ErrorDetail, detail)

}  // namespace quillon
