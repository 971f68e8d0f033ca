/*
 * Loads a server from one worker thread that owns every connection. The constructor builds the
 * batch and starts the thread, which opens all connections and then loops on poll, feeding those
 * that can take more and reopening those that ended. While the thread runs, it and its owner
 * signal each other only through atomics.
 */
#include "support/pipelining_attack.hpp"

#include <chrono>

#include <poll.h>

#include "support/raw_client.hpp"

namespace quillon::testing {

PipeliningAttack::PipeliningAttack(std::uint16_t port, std::vector<std::string> sources, std::size_t per_source,
                                   std::string request)
    : port_(port), sources_(std::move(sources)), per_source_(per_source) {
  // Sent in batches of some size, so that a pass over the connections fills what each may take.
  while (batch_.size() < 64 * 1024) batch_ += request;
  // Started last, since run() reads the port, the sources and the batch without a lock.
  thread_ = std::thread([this] { run(); });
}

PipeliningAttack::~PipeliningAttack() { stop(); }

bool PipeliningAttack::wait_until_under_way(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!under_way_ && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return under_way_;
}

void PipeliningAttack::stop() {
  stopping_ = true;
  // The clients live in run(), so once the join returns they are destroyed and their connections
  // closed. A second call finds no thread to join.
  if (thread_.joinable()) thread_.join();
}

void PipeliningAttack::run() {
  struct Attacker {
    const char* source;
    std::unique_ptr<RawClient> client;
    std::size_t offset = 0;  // into the batch
    std::chrono::steady_clock::time_point ended{};
  };
  // A peer that reconnects at once would be a flood of connections, another attack.
  constexpr auto kReopenAfter = std::chrono::seconds(1);
  std::vector<Attacker> attackers;
  for (const auto& source : sources_) {
    for (std::size_t i = 0; i < per_source_; ++i) attackers.push_back({source.c_str(), nullptr});
  }
  // Sends until the socket would block (true) or has failed (false).
  const auto feed = [&](Attacker& attacker) {
    while (true) {
      const auto sent = attacker.client->send_now(std::string_view(batch_).substr(attacker.offset));
      if (!sent) return false;
      if (*sent == 0) return true;
      // A send may stop in the middle of a request, so the next one resumes at that byte. With a
      // batch of 65540 bytes, offset 65000 and 540 sent, the offset wraps to 0.
      attacker.offset = (attacker.offset + *sent) % batch_.size();
    }
  };
  const auto open = [&](Attacker& attacker) {
    attacker.client = std::make_unique<RawClient>(port_, attacker.source);
    attacker.offset = 0;
    if (!feed(attacker)) attacker.client->close();
  };
  for (auto& attacker : attackers) open(attacker);
  under_way_ = true;
  std::vector<pollfd> watched(attackers.size());
  while (!stopping_) {
    // Rebuilt on each pass, because a reopened connection may have another descriptor.
    for (std::size_t i = 0; i < attackers.size(); ++i) watched[i] = {attackers[i].client->native_handle(), POLLOUT, 0};
    ::poll(watched.data(), watched.size(), 50);
    for (std::size_t i = 0; i < attackers.size() && !stopping_; ++i) {
      Attacker& attacker = attackers[i];
      const auto now = std::chrono::steady_clock::now();
      if (attacker.client->connected() && (watched[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        attacker.client->close();
      } else if (attacker.client->connected() && (watched[i].revents & POLLOUT) != 0 && !feed(attacker)) {
        attacker.client->close();
      }
      if (attacker.client->connected()) continue;
      // The zero time point means that the end has not been noted yet; the first pass that finds
      // the connection down starts the pause.
      if (attacker.ended == std::chrono::steady_clock::time_point{}) attacker.ended = now;
      if (now - attacker.ended < kReopenAfter) continue;
      ++reopened_;
      open(attacker);
      attacker.ended = {};
    }
  }
}

}  // namespace quillon::testing
