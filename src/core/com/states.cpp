/*
 * Keeps the link status in config, announces it to the windows, and decides which address may take
 * the pairing.
 */
#include "core/com/states.hpp"

#include "atoms/base/services.hpp"
#include "core/events/events.hpp"
#include "core/state/app_state.hpp"
#include "utils/helpers/store.hpp"

namespace quillon {

void set_conn_status(AppHandle& app, ConnStatusEnum status) {
  config_set(*app.state().pool, "conn_status", records::JsonForm<ConnStatusEnum>::name_of(status));
  emit_connection_event(app, status);
}

std::optional<platform::Ipv4Address> get_secretary_address(db::Pool& pool) {
  return platform::parse_ipv4(get_secretary_ip(pool));
}

bool may_pair_with(AppHandle& app, const platform::Ipv4Address& address) {
  const auto paired = get_secretary_address(*app.state().pool);
  // The order matters: `paired` is dereferenced only after the first test has shown that it holds
  // an address.
  return !paired || *paired == address || app.state().station_presence->found_silent(paired->dotted());
}

}  // namespace quillon
