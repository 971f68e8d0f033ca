#pragma once

#include <optional>

#include "platform/paths.hpp"
#include "utils/helpers/db.hpp"
#include "utils/types.hpp"

// The stored state of the link: "conn_status" and "secretary_ip" in config.
namespace quillon {

class AppHandle;

// Connected and Incompatible: only then do session states and enter-patient requests go out.
constexpr bool is_linked(ConnStatusEnum status) {
  return status == ConnStatusEnum::Connected || status == ConnStatusEnum::Incompatible;
}

// Stores the status and announces it with "connection-event", on every call, changed or not.
// A failed write throws before anything is announced.
void set_conn_status(AppHandle& app, ConnStatusEnum status);

// The stored secretary address as a dialable IPv4 address: nothing when none was stored or the
// stored text is no dotted IPv4 address, so that no request is ever built from it.
std::optional<platform::Ipv4Address> get_secretary_address(db::Pool& pool);

// The one rule of both ways of pairing (a station's "/connect" and discovery): `address` may take
// the pairing when no station is stored, when it is the stored one, or once the link loop found
// the stored one silent. The clinic's identifier is announced by its station to anyone who asks,
// so it proves nothing by itself.
bool may_pair_with(AppHandle& app, const platform::Ipv4Address& address);

}  // namespace quillon
