#include "support/connection_attack.hpp"

#include <chrono>
#include <utility>

#include <poll.h>

#include "support/raw_client.hpp"

namespace quillon::testing {

namespace {

// Pipelined requests are sent in batches of some size, so that a pass over the connections fills
// what each may take.
std::string batch_of(const std::string& request) {
  std::string batch;
  while (batch.size() < 64 * 1024) batch += request;
  return batch;
}

}  // namespace

ConnectionAttack::ConnectionAttack(std::uint16_t port, std::vector<std::string> sources, std::size_t per_source,
                                   Pattern pattern)
    : port_(port), sources_(std::move(sources)), per_source_(per_source), pattern_(std::move(pattern)) {
  thread_ = std::thread([this] { run(); });
}

ConnectionAttack::~ConnectionAttack() { stop(); }

PipeliningAttack::PipeliningAttack(std::uint16_t port, std::vector<std::string> sources, std::size_t per_source,
                                   std::string request)
    : ConnectionAttack(port, std::move(sources), per_source, {.filler = batch_of(request)}) {}

SlowHeaderAttack::SlowHeaderAttack(std::uint16_t port, std::vector<std::string> sources, std::size_t per_source,
                                   std::string head, std::chrono::milliseconds pace)
    : ConnectionAttack(port, std::move(sources), per_source,
                       {.opening = std::move(head) + "X-Slow: ", .filler = "s", .pace = pace}) {}

bool ConnectionAttack::wait_until_under_way(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!under_way_ && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return under_way_;
}

bool ConnectionAttack::wait_until_opened(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (opened_ < sources_.size() * per_source_ && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return opened_ >= sources_.size() * per_source_;
}

void ConnectionAttack::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void ConnectionAttack::run() {
  using Clock = std::chrono::steady_clock;
  struct Attacker {
    const char* source;
    std::unique_ptr<RawClient> client;
    std::string_view unsent;  // of the opening or of the filler under way
    Clock::time_point fed{};
    Clock::time_point ended{};
    bool opened = false;  // has sent a whole opening
  };
  // A peer that reconnects at once would be a flood of connections, another attack.
  constexpr auto kReopenAfter = std::chrono::seconds(1);
  const bool paced = pattern_.pace.count() > 0;
  std::vector<Attacker> attackers;
  for (const auto& source : sources_) {
    for (std::size_t i = 0; i < per_source_; ++i) attackers.push_back({source.c_str(), nullptr});
  }
  // Sends what the socket takes now; a paced connection sends its next filler only when it is due.
  const auto feed = [&](Attacker& attacker) {
    const auto now = Clock::now();
    while (true) {
      if (attacker.unsent.empty() && !std::exchange(attacker.opened, true)) ++opened_;
      if (attacker.unsent.empty()) {
        if (paced && now - attacker.fed < pattern_.pace) return true;
        attacker.unsent = pattern_.filler;
        attacker.fed = now;
      }
      const auto sent = attacker.client->send_now(attacker.unsent);
      if (!sent) return false;
      if (*sent == 0) return true;
      attacker.unsent.remove_prefix(*sent);
    }
  };
  const auto open = [&](Attacker& attacker) {
    attacker.client = std::make_unique<RawClient>(port_, attacker.source);
    attacker.unsent = pattern_.opening;
    attacker.fed = Clock::now();
    if (!feed(attacker)) attacker.client->close();
  };
  for (auto& attacker : attackers) open(attacker);
  under_way_ = true;
  std::vector<pollfd> watched(attackers.size());
  while (!stopping_) {
    // Paced connections are fed as they come due (their sockets have room); the others as their
    // sockets take more.
    const short wanted = paced ? 0 : POLLOUT;
    for (std::size_t i = 0; i < attackers.size(); ++i) watched[i] = {attackers[i].client->native_handle(), wanted, 0};
    ::poll(watched.data(), watched.size(), paced ? static_cast<int>(pattern_.pace.count()) : 50);
    for (std::size_t i = 0; i < attackers.size() && !stopping_; ++i) {
      Attacker& attacker = attackers[i];
      const auto now = Clock::now();
      if (attacker.client->connected() && (watched[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        attacker.client->close();
      } else if (attacker.client->connected() && (paced || (watched[i].revents & POLLOUT) != 0) && !feed(attacker)) {
        attacker.client->close();
      }
      if (attacker.client->connected()) continue;
      if (attacker.ended == Clock::time_point{}) {
        attacker.ended = now;
        ++closed_;
      }
      if (now - attacker.ended < kReopenAfter) continue;
      ++reopened_;
      open(attacker);
      attacker.ended = {};
    }
  }
}

}  // namespace quillon::testing
