/*
 * Keeps the connection status current by pinging the stored station again and again from a
 * background thread. Each cycle announces the local address, pings if there is one, records in the
 * shared StationPresence whether the station answered, and stores the resulting status. The loop
 * and hold_secretary_link meet at link_cycles: cycles share it, a hold takes it alone.
 */
#include "core/com/link_loop.hpp"

#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <stop_token>
#include <thread>
#include <variant>

#include "atoms/base/services.hpp"
#include "core/com/snapshot.hpp"
#include "core/com/states.hpp"
#include "core/com/station_client.hpp"
#include "core/events/events.hpp"
#include "core/state/app_state.hpp"
#include "utils/helpers/fns.hpp"
#include "utils/log.hpp"
#include "utils/panic.hpp"

namespace quillon {
namespace {

constexpr std::string_view kLogTarget = "tellaro_quillon::core::com::link_loop";

// Cycles run under a shared lock; a hold takes it alone, so it waits for a cycle under way.
std::shared_mutex link_cycles;
bool link_held = false;  // changed only with link_cycles taken alone

ConnStatusEnum ping_station(AppHandle& app) {
  db::Pool& pool = *app.state().pool;
  // A stored text that is no IPv4 address is never dialled: no station answers there.
  const auto station = get_secretary_address(pool);
  if (!station) return ConnStatusEnum::Disconnected;
  const StationSnapshot snapshot = gather_station_snapshot(app, false);
  const auto outcome = com::call_station(*station, {.method = "POST",
                                                    .path = "/ping",
                                                    .json_body = records::to_json_text(snapshot),
                                                    .timeout = com::kLinkRequestTimeout});
  const auto* reply = std::get_if<com::StationReply>(&outcome);
  com::StationPresence& presence = *app.state().station_presence;
  if (!reply) {
    // pair decisions elsewhere can learn from this that the stored station has stopped answering.
    presence.silent(station->dotted());
    return ConnStatusEnum::Disconnected;
  }
  // Recorded before the body is read: an unreadable or incompatible reply is still an answer.
  presence.answered(station->dotted());
  SecretaryState state;
  try {
    state = records::read_json_text<SecretaryState>(reply->body);
  } catch (const records::ReadError&) {
    return ConnStatusEnum::Incompatible;
  }
  emit_set_pending_appointments_event(app, state.pending_appointments);
  return is_compatible_version(state.version) ? ConnStatusEnum::Connected : ConnStatusEnum::Incompatible;
}

}  // namespace

void run_link_cycle(AppHandle& app) {
  const std::string local_ip = get_local_ip_text();
  emit_set_my_local_ip_event(app, local_ip);
  // Without a local address nothing is pinged, so the recorded presence stays as it was.
  const ConnStatusEnum status = local_ip.empty() ? ConnStatusEnum::NoNetwork : ping_station(app);
  try {
    set_conn_status(app, status);
  } catch (const db::SqlError& failure) {
    // Another writer held the database past the wait: the next cycle writes the status again.
    if (!failure.is_busy()) throw;
    logging::debug(kLogTarget, "the connection status waits for the next cycle: {}", failure.message());
  }
}

// The thread keeps a reference to `app`, which must outlive the handle. Destroying the handle
// requests a stop and joins, so it waits for a cycle under way to finish.
std::shared_ptr<void> start_secretary_link(AppHandle& app, std::chrono::milliseconds wait) {
  return std::make_shared<std::jthread>([&app, wait](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
      try {
        // Held for the cycle alone and released before the pause, so a hold never has to sit out
        // `wait`. The flag is read under it, so no cycle starts once a hold has returned.
        std::shared_lock cycle(link_cycles);
        if (!link_held) run_link_cycle(app);
      } catch (...) {
        log_panic(panic_description(std::current_exception(), std::source_location::current()));
      }
      std::unique_lock lock(mutex);
      // The predicate is never true, so just a stop request or the end of `wait` ends the pause.
      // The mutex is there for the wait and guards no data.
      wake.wait_for(lock, stop, wait, [] { return false; });
    }
  });
}

void hold_secretary_link(bool held) {
  std::unique_lock quiet(link_cycles);
  link_held = held;
}

}  // namespace quillon
