#pragma once

// What the LAN server holds of a JSON body while it reads it, and the memory budget that the
// bodies of every peer but the paired station share.
//
// A stranger's body takes its room from the strangers' budget as its bytes come (as received,
// as decoded, its decoders, what is read from it), never for the length it declares. A body whose
// first decoded bytes are a station's state naming this clinic moves to a budget of its own, the
// pairing budget, so that strangers who do not name the clinic never keep a first pairing out.
// When a body needs room that its budget no longer has:
//   - any body may take the place of one that arrives slower than kStationPace;
//   - a body that names this clinic may then take the place of the largest body still arriving;
// the bodies whose place is taken are refused at once (503, come back later), and until they are
// gone what they held counts apart, within as much again as the budget. A body read whole keeps
// its place until it is answered.
// What this cannot do: the clinic's identifier is no secret (every "/connect" and "/ping" carries
// it, "/discover" answers it), so a stranger who names it is held as a station is, and bodies that
// name it at a station's pace compete with a station's on equal terms.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/body.hpp"
#include "utils/json/text_reader.hpp"

namespace quillon::lan {

// The slowest a station on the clinic's network sends its state: a megabit a second, below the
// slowest wireless link. A body behind it is a stranger's (or a station's link is failing).
inline constexpr std::uint64_t kStationPace = 128 * 1024;
// How long a body may take to begin at that pace, and the most time a burst of its bytes buys.
inline constexpr std::chrono::milliseconds kPaceGrace{1000};
inline constexpr std::chrono::milliseconds kPaceBank{2000};

// What "/connect" bodies of every peer but the paired station may hold at once: room for several
// of the largest (a first pairing carries every booking waiting at reception) beside one another,
// and as much again for those that name this clinic.
inline constexpr std::uint64_t kStrangerBodiesInMemory = 16 * 1024 * 1024;
inline constexpr std::uint64_t kPairingBodiesInMemory = 16 * 1024 * 1024;

class BodyShare;

// The bodies of peers other than the paired station: one in flight per address, within the
// strangers' budget and the pairing budget. Thread-safe.
class LanBodies : public std::enable_shared_from_this<LanBodies> {
 public:
  LanBodies(std::uint64_t strangers_bytes, std::uint64_t pairing_bytes);
  ~LanBodies();

  // Held while `address` has its body in memory: from its first byte until the body is refused,
  // or read and handled. Nothing when it has one already.
  std::shared_ptr<void> begin_body(const std::string& address);
  // A new body's share, in the strangers' budget.
  std::shared_ptr<BodyShare> open_share();

  // What each budget has left (tests).
  std::uint64_t strangers_left();
  std::uint64_t pairing_left();

 private:
  friend class BodyShare;
  struct Budget {
    std::uint64_t capacity;
    std::uint64_t used = 0;
    // What bodies whose place was taken held, until they are gone (within moments, as their
    // connections take their refusal): at most the capacity again.
    std::uint64_t leaving = 0;
    std::uint64_t left() const { return capacity - used; }
  };
  using Interrupts = std::vector<platform::http::BodySink::Interrupt>;

  // Under the lock. Takes `bytes` for `share` from `budget`, making room as the rules above say;
  // the bodies whose place it took are left in `refused`, to be told once the lock is let go.
  bool take_locked(BodyShare& share, Budget& budget, std::uint64_t bytes, Interrupts& refused);
  void refuse(Interrupts& refused);

  std::mutex mutex_;
  Budget strangers_;
  Budget pairing_;
  std::set<std::string> addresses_;
  std::vector<BodyShare*> shares_;
};

// One stranger's body's part of its budget: every piece of memory the body takes is taken here.
class BodyShare : public platform::http::MemoryAccount {
 public:
  explicit BodyShare(std::shared_ptr<LanBodies> bodies);
  ~BodyShare() override;
  BodyShare(const BodyShare&) = delete;
  BodyShare& operator=(const BodyShare&) = delete;

  bool take(std::uint64_t bytes) override;
  void give_back(std::uint64_t bytes) override;

  // `bytes` more of the body have come (as received): its pace. Refuses (503) a body whose place
  // was taken.
  void arrived(std::uint64_t bytes);
  // The body has come whole: its place is its own until it is answered (refused, 503, when it
  // was taken meanwhile).
  void arrived_whole();
  // Its first decoded bytes are a station's state naming this clinic: it moves, with all it holds,
  // to the pairing budget (503 when even that has no room for it).
  void name_clinic();
  // How to refuse the body while it arrives, should its place be taken; given as the connection
  // begins to read it.
  void accept_interrupt(platform::http::BodySink::Interrupt interrupt);

 private:
  friend class LanBodies;
  using Clock = std::chrono::steady_clock;

  std::shared_ptr<LanBodies> bodies_;
  // Under the bodies' lock.
  LanBodies::Budget* budget_;
  std::uint64_t held_ = 0;
  std::uint64_t leaving_ = 0;  // what it held when its place was taken
  bool named_ = false;
  bool arriving_ = true;
  bool refused_ = false;
  // Behind the pace once the clock passes this.
  Clock::time_point due_;
  platform::http::BodySink::Interrupt interrupt_;
};

// What reading a JSON body may build: a few times the body (a list of small values takes more
// memory than its text), and, for a stranger's body, what its share can take. Past the first the
// body is refused with 413, past the second with 503; the share gets it back when this is dropped.
inline constexpr std::uint64_t kBuiltPerBodyByte = 4;
inline constexpr std::uint64_t kBuiltFloor = 1'048'576;
class BuildAllowance {
 public:
  BuildAllowance(std::uint64_t body_size, std::shared_ptr<platform::http::MemoryAccount> account);
  ~BuildAllowance();
  BuildAllowance(const BuildAllowance&) = delete;
  BuildAllowance& operator=(const BuildAllowance&) = delete;

  void charge(std::size_t bytes);

 private:
  std::uint64_t left_;
  std::shared_ptr<platform::http::MemoryAccount> account_;
  std::uint64_t taken_ = 0;
};

// A JSON body in memory from its first byte until its answer is ready: the bytes as received and
// as decoded, and what is read from them, within its `share` (none: the paired station's, within
// nothing but the size cap), holding its address's `slot`. All of it is let go before the answer
// is written, so that a peer that sends its next body as soon as it has the answer finds room.
class HeldBody {
 public:
  HeldBody(std::function<bool(std::string_view)> is_clinic, platform::http::ContentCoding coding,
           std::shared_ptr<BodyShare> share, std::shared_ptr<void> slot);

  // What the connection writes the body into as it arrives (on the I/O thread). A coded body is
  // kept as it comes, and only its first bytes are decoded there, for the clinic they name:
  // undoing the whole of it, which a hostile body can make slow, is left to a worker.
  std::shared_ptr<platform::http::BodySink> receiver();

  // The body's text, decoded and checked whole (on a worker).
  json::CheckedText checked_text();
  // What reading the text may build.
  BuildAllowance& allowance();
  // The text, once what is kept of it has been read.
  void drop_text();
  void release();

 private:
  std::shared_ptr<platform::http::BodySink> text_sink();

  std::function<bool(std::string_view)> is_clinic_;
  platform::http::ContentCoding coding_;
  std::shared_ptr<BodyShare> share_;
  std::shared_ptr<void> slot_;
  std::shared_ptr<platform::http::MemorySink> received_;
  std::shared_ptr<platform::http::MemorySink> text_;
  std::optional<BuildAllowance> allowance_;
};

}  // namespace quillon::lan
