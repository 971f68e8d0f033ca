/*
 * Collects the descriptions of the events for the bindings and sends the events to the windows.
 * The two paths are separate: register_events fills a collection that register_event_types walks,
 * while the emit functions wrap their argument in an event type and pass it to events::emit, which
 * takes the name from the type itself. An event missing from the collection would therefore still
 * be sent, but the bindings would not know it.
 */
#include "core/events/events.hpp"

#include <cctype>

#include <fmt/format.h>

#include "utils/error.hpp"

namespace quillon {
namespace events {

// "ConnectionEvent" gives "connectionEvent"; an empty type name stays empty. The cast to unsigned
// char is needed because tolower is undefined for negative values.
std::string EventDescriptor::key() const {
  std::string key(type_name);
  if (!key.empty()) key.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(key.front())));
  return key;
}

// emplace does not overwrite, so the first event keeps the name when the second one throws.
void EventCollection::add(EventDescriptor event) {
  if (!events_.emplace(event.name, event).second) {
    throw Error(fmt::format("Another event with name {} is already registered!", event.name));
  }
}

EventCollection register_events() {
  EventCollection events;
  events.add(describe_event<ConnectionEvent>());
  events.add(describe_event<SessionClosedEvent>());
  events.add(describe_event<SetDiscoverStateEvent>());
  events.add(describe_event<SetPendingAppointmentsEvent>());
  events.add(describe_event<SetMyLocalIpEvent>());
  events.add(describe_event<PatientEnteredEvent>());
  events.add(describe_event<PaperAddedEvent>());
  events.add(describe_event<VisitDeletedEvent>());
  events.add(describe_event<MessageReceivedEvent>());
  return events;
}

void register_event_types(const EventCollection& events, records::TypeRegistry& registry) {
  for (const auto& [name, event] : events.by_name()) event.register_type(registry);
}

}  // namespace events

void emit_connection_event(AppHandle& app, ConnStatusEnum status) { events::emit(app, ConnectionEvent{status}); }

void emit_session_closed_event(AppHandle& app) { events::emit(app, SessionClosedEvent{}); }

void emit_set_discover_state_event(AppHandle& app, DiscoveringStatus status) {
  events::emit(app, SetDiscoverStateEvent{status});
}

void emit_set_pending_appointments_event(AppHandle& app, const std::vector<Appointment>& appointments) {
  events::emit(app, SetPendingAppointmentsEvent{appointments});
}

void emit_set_my_local_ip_event(AppHandle& app, const std::string& local_ip) {
  events::emit(app, SetMyLocalIpEvent{local_ip});
}

void emit_patient_entered_event(AppHandle& app) { events::emit(app, PatientEnteredEvent{}); }

void emit_paper_added_event(AppHandle& app) { events::emit(app, PaperAddedEvent{}); }

void emit_visit_deleted_event(AppHandle& app) { events::emit(app, VisitDeletedEvent{}); }

void emit_message_received_event(AppHandle& app, const std::string& message) {
  events::emit(app, MessageReceivedEvent{message});
}

}  // namespace quillon
