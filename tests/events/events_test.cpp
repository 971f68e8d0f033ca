/*
 * Pins down what the event layer sends to its listeners and what it registers about its types. The
 * first test emits through an AppHandle and reads the results back from two subscribed streams,
 * comparing names and JSON text exactly. The other two work on the collection returned by
 * register_events(), first for its names and keys, then for the TypeScript declarations it yields
 * in a type registry. The expected texts are literal, so renaming a field, reordering one or
 * changing a number format fails here.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/events/events.hpp"

namespace quillon {
namespace {

using namespace std::chrono_literals;

// Sets only a few fields, so that the JSON also shows how untouched ones are written: empty
// strings, zeros, empty arrays and a null createdAt.
Appointment booking() {
  Appointment appointment;
  appointment.id = "a1";
  appointment.patient.id = "p1";
  appointment.patient.full_name = "Salma";
  // The largest signed 32-bit value must come out as plain digits, with no fraction or exponent.
  appointment.price = 2147483647u;
  appointment.spo2 = 98;
  appointment.heart_rate = 72.5;
  return appointment;
}

TEST(Events, EmitWritesEachPayloadAndReachesEveryOpenStream) {
  AppHandle app;
  // Both streams subscribe before the first emit, so each is expected to receive the full sequence
  // from its beginning.
  auto first = app.events().subscribe();
  auto second = app.events().subscribe();
  emit_connection_event(app, ConnStatusEnum::Incompatible);
  emit_session_closed_event(app);
  emit_set_discover_state_event(app, DiscoveringStatus::Active);
  emit_set_pending_appointments_event(app, {});
  // Emitting the same event with an empty list and then with one booking covers both shapes of the
  // array payload.
  emit_set_pending_appointments_event(app, {booking()});
  emit_set_my_local_ip_event(app, "");
  emit_patient_entered_event(app);
  emit_paper_added_event(app);
  emit_visit_deleted_event(app);
  emit_message_received_event(app, "On my way \"now\"\n");

  // Field order and number form matter because the comparison is on text: the whole number 98
  // given for spo2 appears as 98.0, while price stays 2147483647.
  const std::string appointment_json =
      R"([{"id":"a1","patient":{"id":"p1","fileCode":"","fullName":"Salma","birthDate":"","phoneNumber":"",)"
      R"("gender":"","address":"","maritalStatus":"","job":"","weight":0.0,"height":0.0,"numberChildren":0,)"
      R"("numberPregnancies":0,"numberMiscarriages":0,"isSmoker":"","isAlcoholic":"","isPregnant":"",)"
      R"("isBreastfeeding":"","hadIvf":"","hadIui":"","babyFeedingMethod":"","babyBirthMethod":"","bloodType":"",)"
      R"("allergiesNames":[],"illnessesNames":[],"surgeriesNames":[],"drugsNames":[],"createdAt":null},)"
      R"("price":2147483647,"spo2":98.0,"heartRate":72.5,"temperature":0.0,"bloodSugar":0.0,)"
      R"("bloodPressureSystolic":0.0,"bloodPressureDiastolic":0.0}])";
  // The order matches the emit calls above, since each stream is read in sequence. Events that
  // carry no data have "[]" as payload, whereas an empty address is still a JSON string.
  const std::vector<platform::Event> expected = {
      {"connection-event", R"("Incompatible")"},
      {"session-closed-event", "[]"},
      {"set-discover-state-event", R"("Active")"},
      {"set-pending-appointments-event", "[]"},
      {"set-pending-appointments-event", appointment_json},
      {"set-my-local-ip-event", R"("")"},
      {"patient-entered-event", "[]"},
      {"paper-added-event", "[]"},
      {"visit-deleted-event", "[]"},
      {"message-received-event", R"("On my way \"now\"\n")"},
  };
  for (auto* stream : {&first, &second}) {
    for (const auto& want : expected) {
      const auto got = (*stream)->next(1s);
      // A stream that yields nothing within a second ends the test here, before the missing event
      // would be dereferenced.
      ASSERT_TRUE(got) << want.name;
      EXPECT_EQ(got->name, want.name);
      EXPECT_EQ(got->payload, want.payload) << want.name;
    }
  }
}

TEST(Events, TheNineAreCollectedByNameAndARepeatedNameStopsStartUp) {
  const auto events = events::register_events();
  std::vector<std::string> lines;
  for (const auto& [name, event] : events.by_name()) {
    lines.push_back(std::string(name) + " " + std::string(event.type_name) + " " + event.key());
  }
  // The names come out in alphabetical order, whatever order they were added in. Each line joins
  // the event name, the type name and the camel-case key, as in "paper-added-event PaperAddedEvent
  // paperAddedEvent".
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "connection-event ConnectionEvent connectionEvent",
                       "message-received-event MessageReceivedEvent messageReceivedEvent",
                       "paper-added-event PaperAddedEvent paperAddedEvent",
                       "patient-entered-event PatientEnteredEvent patientEnteredEvent",
                       "session-closed-event SessionClosedEvent sessionClosedEvent",
                       "set-discover-state-event SetDiscoverStateEvent setDiscoverStateEvent",
                       "set-my-local-ip-event SetMyLocalIpEvent setMyLocalIpEvent",
                       "set-pending-appointments-event SetPendingAppointmentsEvent setPendingAppointmentsEvent",
                       "visit-deleted-event VisitDeletedEvent visitDeletedEvent",
                   }));

  events::EventCollection collection;
  collection.add(events::describe_event<ConnectionEvent>());
  try {
    collection.add(events::describe_event<ConnectionEvent>());
    // Reached only if the second add() returns normally; the expected path jumps to the handler,
    // where the message must name the repeated event.
    FAIL() << "a repeated event name was accepted";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "Another event with name connection-event is already registered!");
  }
}

TEST(Events, TypesEnterTheRegistryWithTheirPayloads) {
  records::TypeRegistry registry;
  events::register_event_types(events::register_events(), registry);
  std::vector<std::string> order;
  for (const auto& key : registry.completion_order()) order.push_back(key.first);
  // A type completes after the types it refers to, so ConnStatusEnum precedes ConnectionEvent, and
  // PatientCreateOrUpdate precedes Appointment, which precedes SetPendingAppointmentsEvent. Apart
  // from these dependencies, the events follow their alphabetical order by name.
  EXPECT_EQ(order, (std::vector<std::string>{"ConnStatusEnum", "ConnectionEvent", "MessageReceivedEvent",
                                             "PaperAddedEvent", "PatientEnteredEvent", "SessionClosedEvent",
                                             "DiscoveringStatus", "SetDiscoverStateEvent", "SetMyLocalIpEvent",
                                             "PatientCreateOrUpdate", "Appointment", "SetPendingAppointmentsEvent",
                                             "VisitDeletedEvent"}));
  // Event types are declared as aliases of their payload: a named type, an empty tuple for events
  // without data, or an array of a named type.
  EXPECT_EQ(records::ts_declaration(*registry.find("ConnectionEvent")), "export type ConnectionEvent = ConnStatusEnum;");
  EXPECT_EQ(records::ts_declaration(*registry.find("SessionClosedEvent")), "export type SessionClosedEvent = [];");
  EXPECT_EQ(records::ts_declaration(*registry.find("SetPendingAppointmentsEvent")),
            "export type SetPendingAppointmentsEvent = Appointment[];");
  EXPECT_EQ(registry.find("ConnectionEvent")->module, "src/core/events/events");
}

}  // namespace
}  // namespace quillon
