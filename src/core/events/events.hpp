#pragma once

#include <concepts>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/com/server/models.hpp"
#include "core/state/app_state.hpp"
#include "utils/records/records.hpp"
#include "utils/types.hpp"

// The nine events the back end pushes to every window. Each is a type of its own with a fixed
// kebab-case name; its payload is its one unnamed member (`value`), written as that member's
// JSON alone, or nothing, written as [].
namespace quillon {
namespace events {

template <class E>
concept Event = requires {
  { E::kEventName } -> std::convertible_to<std::string_view>;
};

// One unnamed member, `value`.
template <class E>
concept ValueEvent = Event<E> && requires(const E& event) { event.value; };

// No member.
template <class E>
concept EmptyEvent = Event<E> && std::is_empty_v<E>;

}  // namespace events

#define QUILLON_EVENT(Type) QUILLON_RECORDS_TYPE_INFO(Type, #Type)

// An event that carries nothing.
#define QUILLON_EMPTY_EVENT(Type, event_name)                  \
  struct Type {                                                \
    static constexpr std::string_view kEventName = event_name; \
  };                                                           \
  QUILLON_EVENT(Type)

// An event whose payload is its one member, `value`, starting as the arguments after its type.
#define QUILLON_VALUE_EVENT(Type, event_name, Value, ...)      \
  struct Type {                                                \
    static constexpr std::string_view kEventName = event_name; \
    Value value{__VA_ARGS__};                                  \
  };                                                           \
  QUILLON_EVENT(Type)

QUILLON_VALUE_EVENT(ConnectionEvent, "connection-event", ConnStatusEnum, ConnStatusEnum::Disconnected)
QUILLON_EMPTY_EVENT(SessionClosedEvent, "session-closed-event")
QUILLON_VALUE_EVENT(SetDiscoverStateEvent, "set-discover-state-event", DiscoveringStatus, DiscoveringStatus::Idle)
QUILLON_VALUE_EVENT(SetPendingAppointmentsEvent, "set-pending-appointments-event", std::vector<Appointment>)
QUILLON_VALUE_EVENT(SetMyLocalIpEvent, "set-my-local-ip-event", std::string)
QUILLON_EMPTY_EVENT(PatientEnteredEvent, "patient-entered-event")
QUILLON_EMPTY_EVENT(PaperAddedEvent, "paper-added-event")
QUILLON_EMPTY_EVENT(VisitDeletedEvent, "visit-deleted-event")
QUILLON_VALUE_EVENT(MessageReceivedEvent, "message-received-event", std::string)

namespace events {

// One event as the bindings know it.
struct EventDescriptor {
  std::string_view name;       // "connection-event"
  std::string_view type_name;  // "ConnectionEvent"
  records::BindingType (*register_type)(records::TypeRegistry& registry) = nullptr;

  // The key of the bindings' `events` object: the type name with a lower-case first letter.
  std::string key() const;
};

// The events of the program, kept in the byte order of their names.
class EventCollection {
 public:
  // Throws quillon::Error "Another event with name <name> is already registered!" for a name
  // that is there already.
  void add(EventDescriptor event);

  const std::map<std::string_view, EventDescriptor>& by_name() const { return events_; }

 private:
  std::map<std::string_view, EventDescriptor> events_;
};

template <Event E>
EventDescriptor describe_event() {
  return {E::kEventName, records::type_info_of<E>().name,
          [](records::TypeRegistry& registry) { return records::binding_type<E>(registry); }};
}

// The nine events, added in the order of their declaration. Start-up stops (the exception
// escapes) when two share a name.
EventCollection register_events();

// Registers every event type, in the byte order of the names.
void register_event_types(const EventCollection& events, records::TypeRegistry& registry);

// Writes the payload once and hands the event to every open window.
template <Event E>
void emit(AppHandle& app, const E& event) {
  app.events().emit(std::string(E::kEventName), records::to_json_text(event));
}

}  // namespace events

void emit_connection_event(AppHandle& app, ConnStatusEnum status);
void emit_session_closed_event(AppHandle& app);
void emit_set_discover_state_event(AppHandle& app, DiscoveringStatus status);
void emit_set_pending_appointments_event(AppHandle& app, const std::vector<Appointment>& appointments);
void emit_set_my_local_ip_event(AppHandle& app, const std::string& local_ip);
void emit_patient_entered_event(AppHandle& app);
void emit_paper_added_event(AppHandle& app);
void emit_visit_deleted_event(AppHandle& app);
void emit_message_received_event(AppHandle& app, const std::string& message);

}  // namespace quillon

namespace quillon::records {

template <events::ValueEvent E>
struct JsonForm<E> {
  static void write(const E& event, std::string& out) { write_json(event.value, out); }
};

template <events::EmptyEvent E>
struct JsonForm<E> {
  static void write(const E&, std::string& out) { out += "[]"; }
};

template <events::Event E>
struct BindingForm<E> {
  static BindingType type(TypeRegistry& registry) {
    return registry.refer(type_info_of<E>(), detail::type_id<E>(), {},
                          [](TypeRegistry& r) {
                            TupleDefinition definition;
                            if constexpr (events::ValueEvent<E>) {
                              definition.elements.push_back(binding_type<decltype(E::value)>(r));
                            }
                            return Definition(std::move(definition));
                          },
                          {});
  }
};

}  // namespace quillon::records
