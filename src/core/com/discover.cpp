/*
 * Finds the secretary station by probing a whole range of neighbouring hosts at once, then pairs
 * with the first acceptable one. run_discovery looks up the local address, find_secretary_station
 * drives a ProbeSet until a reply passes the account check and may_pair, and pair_with posts the
 * snapshot and turns the reply into a status. The Active event comes first and Idle last, with the
 * status set in between.
 */
#include "core/com/discover.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <variant>

#include "core/com/snapshot.hpp"
#include "core/com/states.hpp"
#include "core/events/events.hpp"
#include "core/state/app_state.hpp"
#include "platform/curl.hpp"
#include "utils/helpers/fns.hpp"
#include "utils/helpers/store.hpp"

namespace quillon {
namespace {

namespace curl = platform::curl;

// Last octets 1 to 254; 0 and 255 are left out. The range includes this station's own address.
constexpr int kHostCount = 254;

// curl keeps a pointer to the Probe while its handle lives, so a Probe must not move; a fixed
// array in a set that cannot be copied ensures that.
struct Probe {
  CURL* easy = nullptr;
  platform::Ipv4Address host;
  com::detail::CappedBody body;
};

// Owns the multi handle and every probe; removing a probe that is still running abandons it.
class ProbeSet {
 public:
  ProbeSet() : multi_(curl::multi_init()) {}
  ~ProbeSet() {
    for (Probe& probe : probes_) {
      // A start that failed part way leaves the later entries without a handle.
      if (!probe.easy) continue;
      curl::multi_remove_handle(multi_, probe.easy);
      curl::easy_cleanup(probe.easy);
    }
    // curl does not copy a header list, so it is freed only after the last easy handle using it
    // has gone.
    if (headers_) curl::slist_free_all(headers_);
    if (multi_) curl::multi_cleanup(multi_);
  }
  ProbeSet(const ProbeSet&) = delete;
  ProbeSet& operator=(const ProbeSet&) = delete;

  bool start(const platform::Ipv4Address& local, std::chrono::milliseconds timeout) {
    if (!multi_) return false;
    // A header name with nothing after the colon makes curl leave that header out. All probes
    // share this one list.
    headers_ = curl::slist_append(nullptr, "Expect:");
    const com::StationRequest request{.method = "GET", .path = "/discover", .timeout = timeout};
    for (int number = 1; number <= kHostCount; ++number) {
      // Number 20 goes into probes_[19] and gets last octet 20, so array order is address order.
      Probe& probe = probes_[number - 1];
      probe.host = local;
      probe.host.octets[3] = static_cast<std::uint8_t>(number);
      probe.easy = curl::easy_init();
      if (!probe.easy) return false;
      com::detail::configure_station_request(probe.easy, com::station_url(probe.host, request.path), request, headers_,
                                             probe.body);
      curl::easy_setopt(probe.easy, CURLOPT_PRIVATE, &probe);
      // On failure the probes already added stay in place for the destructor to remove.
      if (curl::multi_add_handle(multi_, probe.easy) != CURLM_OK) return false;
    }
    return true;
  }

  // Drives the probes until one is accepted by `wins` or all have ended.
  template <class Wins>
  std::optional<platform::Ipv4Address> first_success(Wins&& wins) {
    int running = kHostCount;
    while (true) {
      if (curl::multi_perform(multi_, &running) != CURLM_OK) return std::nullopt;
      const Probe* winner = nullptr;
      int queued = 0;
      // The queue is emptied before a winner is returned, otherwise the order of completion would
      // decide. `wins` can therefore be asked about further hosts after one was accepted.
      while (CURLMsg* message = curl::multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        Probe* probe = nullptr;
        curl::easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &probe);
        if (message->data.result != CURLE_OK || probe->body.too_large || !wins(probe->host, probe->body.text)) continue;
        // The probes are in host order, so the lower address wins among those ready together.
        if (!winner || probe < winner) winner = probe;
      }
      if (winner) return winner->host;
      // Tested after the queue is read, so that the replies of the last probes to end still count.
      if (running == 0) return std::nullopt;
      // Wakes on activity or after a second at most, and multi_perform then also ends the probes
      // whose time is up.
      if (curl::multi_poll(multi_, nullptr, 0, 1000, nullptr) != CURLM_OK) return std::nullopt;
    }
  }

 private:
  CURLM* multi_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::array<Probe, kHostCount> probes_{};
};

// The pairing after a winner: its outcome, with the pending bookings announced on the way.
ConnStatusEnum pair_with(AppHandle& app, const platform::Ipv4Address& station) {
  const StationSnapshot snapshot = gather_station_snapshot(app, true);
  const auto outcome = com::call_station(station, {.method = "POST",
                                                   .path = "/connect",
                                                   .json_body = records::to_json_text(snapshot),
                                                   .timeout = com::kLinkRequestTimeout});
  const auto* reply = std::get_if<com::StationReply>(&outcome);
  if (!reply) return ConnStatusEnum::Disconnected;
  std::optional<SecretaryState> state;
  try {
    state = records::read_json_text<SecretaryState>(reply->body);
  } catch (const records::ReadError&) {
  }
  // Any HTTP reply gets the address stored, even one that ends as Incompatible because its body
  // cannot be read or its version does not fit.
  config_set(*app.state().pool, "secretary_ip", station.dotted());
  if (!state) return ConnStatusEnum::Incompatible;
  emit_set_pending_appointments_event(app, state->pending_appointments);
  return is_compatible_version(state->version) ? ConnStatusEnum::Connected : ConnStatusEnum::Incompatible;
}

}  // namespace

std::optional<platform::Ipv4Address> find_secretary_station(
    const platform::Ipv4Address& local, std::string_view account_id, std::chrono::milliseconds timeout,
    const std::function<bool(const platform::Ipv4Address&)>& may_pair) {
  // Returning destroys the set, which abandons the probes still running.
  ProbeSet probes;
  if (!probes.start(local, timeout)) return std::nullopt;
  return probes.first_success([&](const platform::Ipv4Address& host, const std::string& body) {
    try {
      if (!names_clinic_account(account_id, records::read_json_text<DiscvoerResponse>(body).account_id)) return false;
    } catch (const records::ReadError&) {
      return false;
    }
    // Asked only once the account matches; a refusal lets the scan go on to other hosts.
    return !may_pair || may_pair(host);
  });
}

void run_discovery(AppHandle& app) {
  emit_set_discover_state_event(app, DiscoveringStatus::Active);
  try {
    const std::string& account_id = app.state().clinic_account_id;
    // Stays NoNetwork when the lookup gives no address; with an address but no winner the result
    // is Disconnected.
    ConnStatusEnum outcome = ConnStatusEnum::NoNetwork;
    const auto lookup = platform::get_local_ipv4();
    if (const auto* local = std::get_if<platform::Ipv4Address>(&lookup)) {
      std::optional<platform::Ipv4Address> winner;
      // Without an account of its own this station can recognise no secretary station.
      if (!account_id.empty()) {
        winner = find_secretary_station(*local, account_id, com::kLinkRequestTimeout,
                                        [&app](const platform::Ipv4Address& host) { return may_pair_with(app, host); });
      }
      outcome = winner ? pair_with(app, *winner) : ConnStatusEnum::Disconnected;
    }
    set_conn_status(app, outcome);
  } catch (...) {
    // The interface's scan button waits for Idle: a failed scan still ends.
    emit_set_discover_state_event(app, DiscoveringStatus::Idle);
    throw;
  }
  emit_set_discover_state_event(app, DiscoveringStatus::Idle);
}

}  // namespace quillon
