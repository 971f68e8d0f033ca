/*
 * Counts the memory that unpaired peers' bodies hold against two budgets, and decides which body
 * loses its place when one runs out. A body's bytes pass through a chain built by receiver(): its
 * pace is counted first, then its opening is searched for the clinic's account, then it is stored.
 * A worker later calls checked_text(), allowance() and release(), in that order. One mutex in
 * LanBodies guards the budgets, the share list and the accounting fields of each share, and
 * interrupts run only after it is let go.
 */
#include "core/com/server/held_body.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "core/com/server/extract.hpp"

namespace quillon::lan {
namespace {

namespace http = platform::http;

// A stranger's body as it comes: its pace counted, refused once its place has been taken.
class Arrival : public http::BodySink {
 public:
  Arrival(std::shared_ptr<BodyShare> share, std::shared_ptr<http::BodySink> inner)
      : share_(std::move(share)), inner_(std::move(inner)) {}
  void write(std::string_view bytes) override {
    // Counting comes first because it throws for a body that has lost its place, so that body
    // stores nothing more.
    share_->arrived(bytes.size());
    inner_->write(bytes);
  }
  void finish() override {
    share_->arrived_whole();
    inner_->finish();
  }
  void accept_interrupt(Interrupt interrupt) override { share_->accept_interrupt(std::move(interrupt)); }

 private:
  std::shared_ptr<BodyShare> share_;
  std::shared_ptr<http::BodySink> inner_;
};

// A stranger's coded body as it comes: kept as received, and its first bytes decoded for the
// clinic they name, so that a compressed station's state is told apart as a plain one is. The
// decoding stops once the watch has decided or has read all it reads; it never refuses the body
// (decoding it whole, on a worker, says what is wrong with it).
class CodedArrival : public http::BodySink {
 public:
  // The watch gets no inner sink, so decoded bytes are searched and not stored; only the coded
  // bytes go to `kept`.
  CodedArrival(http::ContentCoding coding, std::shared_ptr<http::MemorySink> kept, std::shared_ptr<BodyShare> share,
               std::function<bool(std::string_view)> is_clinic)
      : kept_(std::move(kept)),
        watch_(std::make_shared<AccountWatch>(std::move(is_clinic), [share] { share->name_clinic(); }, nullptr)),
        decoder_(http::decoding_sink(coding, AccountWatch::kWatchedBytes, watch_, share)) {}

  void write(std::string_view bytes) override {
    if (decoder_) {
      try {
        decoder_->write(bytes);
      } catch (const http::RequestRefused&) {
        decoder_.reset();
      }
      if (watch_->decided()) decoder_.reset();
    }
    kept_->write(bytes);
  }
  void finish() override {
    // Dropped without finish(): the decoder may have seen only part of the stream, and
    // checked_text() judges the whole.
    decoder_.reset();
    kept_->finish();
  }

 private:
  std::shared_ptr<http::MemorySink> kept_;
  std::shared_ptr<AccountWatch> watch_;
  std::shared_ptr<http::BodySink> decoder_;
};

// An address's one body in flight.
struct Slot {
  Slot(std::shared_ptr<LanBodies> bodies, std::string address, std::mutex& mutex, std::set<std::string>& addresses)
      : bodies(std::move(bodies)), address(std::move(address)), mutex(mutex), addresses(addresses) {}
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  // The lock ends with this body, before the member `bodies` is released, so the mutex outlives
  // its unlocking even when this slot is the last owner.
  ~Slot() {
    std::lock_guard lock(mutex);
    addresses.erase(address);
  }
  std::shared_ptr<LanBodies> bodies;  // keeps the set below
  std::string address;
  std::mutex& mutex;
  std::set<std::string>& addresses;
};

}  // namespace

LanBodies::LanBodies(std::uint64_t strangers_bytes, std::uint64_t pairing_bytes)
    : strangers_{strangers_bytes}, pairing_{pairing_bytes} {}

LanBodies::~LanBodies() = default;

std::shared_ptr<void> LanBodies::begin_body(const std::string& address) {
  std::lock_guard lock(mutex_);
  if (!addresses_.insert(address).second) return nullptr;
  return std::make_shared<Slot>(shared_from_this(), address, mutex_, addresses_);
}

std::shared_ptr<BodyShare> LanBodies::open_share() { return std::make_shared<BodyShare>(shared_from_this()); }

std::uint64_t LanBodies::strangers_left() {
  std::lock_guard lock(mutex_);
  return strangers_.left();
}

std::uint64_t LanBodies::pairing_left() {
  std::lock_guard lock(mutex_);
  return pairing_.left();
}

// For example, with capacity 16 MiB, 15 used and 2 asked, a late body holding 3 gives room 1 + 3 =
// 4. Used drops to 12, leaving rises to 3, and used ends at 14. Nothing is changed before the
// request is known to fit, so a false return leaves both budgets and every share as they were.
bool LanBodies::take_locked(BodyShare& share, Budget& budget, std::uint64_t bytes, Interrupts& refused) {
  if (budget.left() < bytes) {
    const auto now = BodyShare::Clock::now();
    std::vector<BodyShare*> behind;
    std::vector<BodyShare*> keeping_pace;
    for (BodyShare* other : shares_) {
      // A body with nothing held would be refused without freeing any room, and one in the other
      // budget would free it in the wrong place.
      if (other == &share || other->budget_ != &budget || !other->arriving_ || other->refused_ || other->held_ == 0) {
        continue;
      }
      (other->due_ < now ? behind : keeping_pace).push_back(other);
    }
    // The longest overdue go first.
    std::ranges::sort(behind, {}, &BodyShare::due_);
    std::vector<BodyShare*> in_turn = std::move(behind);
    if (share.named_) {
      // Largest first, so that fewer bodies lose their place for the same room.
      std::ranges::sort(keeping_pace, std::ranges::greater{}, &BodyShare::held_);
      in_turn.insert(in_turn.end(), keeping_pace.begin(), keeping_pace.end());
    }
    // Places are taken only when they make room enough, and while those taken before are still
    // leaving within their own bound.
    std::uint64_t room = budget.left();
    std::size_t taken = 0;
    while (room < bytes && taken < in_turn.size()) room += in_turn[taken++]->held_;
    if (room < bytes || budget.leaving + (room - budget.left()) > budget.capacity) return false;
    for (std::size_t i = 0; i < taken; ++i) {
      BodyShare& other = *in_turn[i];
      budget.used -= other.held_;
      budget.leaving += other.held_;
      other.leaving_ = std::exchange(other.held_, 0);
      other.refused_ = true;
      // Moved out, so it can be called once at most. A body without one learns of its refusal at
      // its next arrived() or arrived_whole().
      if (other.interrupt_) refused.push_back(std::move(other.interrupt_));
    }
  }
  budget.used += bytes;
  share.held_ += bytes;
  return true;
}

// Called without the lock: an interrupt that ended in a share's destructor would otherwise lock
// the same mutex twice.
void LanBodies::refuse(Interrupts& refused) {
  const http::RequestRefused refusal = http::want_of_room();
  for (auto& interrupt : refused) interrupt(refusal.status(), refusal.what());
}

// The list holds a bare pointer, which the destructor must remove before the share goes.
BodyShare::BodyShare(std::shared_ptr<LanBodies> bodies)
    : bodies_(std::move(bodies)), budget_(&bodies_->strangers_), due_(Clock::now() + kPaceGrace) {
  std::lock_guard lock(bodies_->mutex_);
  bodies_->shares_.push_back(this);
}

BodyShare::~BodyShare() {
  std::lock_guard lock(bodies_->mutex_);
  std::erase(bodies_->shares_, this);
  budget_->used -= held_;
  budget_->leaving -= leaving_;
}

bool BodyShare::take(std::uint64_t bytes) {
  LanBodies::Interrupts refused;
  bool taken = false;
  {
    std::lock_guard lock(bodies_->mutex_);
    taken = !refused_ && bodies_->take_locked(*this, *budget_, bytes, refused);
  }
  bodies_->refuse(refused);
  return taken;
}

void BodyShare::give_back(std::uint64_t bytes) {
  std::lock_guard lock(bodies_->mutex_);
  // A body whose place was taken has held_ at 0, so its buffers give back nothing here and their
  // bytes stay in `leaving` until the share is destroyed. Without the clamp the unsigned counts
  // would wrap.
  bytes = std::min(bytes, held_);
  held_ -= bytes;
  budget_->used -= bytes;
}

void BodyShare::arrived(std::uint64_t bytes) {
  bool refused = false;
  {
    std::lock_guard lock(bodies_->mutex_);
    refused = refused_;
    const auto now = Clock::now();
    // At 128 KiB a second, 64 KiB moves the deadline by half a second; 1 MiB would earn eight, but
    // the cap leaves it two seconds from now.
    const auto earned = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(bytes) / static_cast<double>(kStationPace)));
    // Time lost is not forgiven: a body that fell behind catches up only by sending faster.
    due_ = std::min(due_ + earned, now + Clock::duration(kPaceBank));
  }
  if (refused) http::refuse_for_want_of_room();
}

void BodyShare::arrived_whole() {
  bool refused = false;
  {
    // Clearing arriving_ and reading refused_ under one lock leaves no gap: the place was taken
    // before this, or can no longer be.
    std::lock_guard lock(bodies_->mutex_);
    arriving_ = false;
    refused = refused_;
  }
  if (refused) http::refuse_for_want_of_room();
}

void BodyShare::name_clinic() {
  LanBodies::Interrupts refused;
  bool moved = true;
  {
    std::lock_guard lock(bodies_->mutex_);
    // A refused body must not change budgets, since its leaving_ is counted in the present one and
    // the destructor subtracts it from wherever budget_ points.
    if (named_ || refused_) return;
    named_ = true;
    const std::uint64_t held = held_;
    LanBodies::Budget& strangers = *budget_;
    strangers.used -= held;
    // Zeroed because take_locked() adds the bytes again; otherwise they would count twice.
    held_ = 0;
    budget_ = &bodies_->pairing_;
    if (!bodies_->take_locked(*this, *budget_, held, refused)) {
      // The lock has been held throughout, so the old budget still has the room just given up.
      budget_ = &strangers;
      strangers.used += held;
      held_ = held;
      moved = false;
    }
  }
  bodies_->refuse(refused);
  if (!moved) http::refuse_for_want_of_room();
}

void BodyShare::accept_interrupt(platform::http::BodySink::Interrupt interrupt) {
  std::lock_guard lock(bodies_->mutex_);
  interrupt_ = std::move(interrupt);
  // The connection begins to read the body now: its pace counts from here.
  due_ = Clock::now() + kPaceGrace;
}

// A body of 100,000 bytes may build 400,000 + 1,048,576 = 1,448,576 bytes.
BuildAllowance::BuildAllowance(std::uint64_t body_size, std::shared_ptr<http::MemoryAccount> account)
    : left_(kBuiltPerBodyByte * body_size + kBuiltFloor), account_(std::move(account)) {}

BuildAllowance::~BuildAllowance() {
  if (account_) account_->give_back(taken_);
}

void BuildAllowance::charge(std::size_t bytes) {
  if (bytes > left_) throw http::RequestRefused(413, "Payload too large: the body holds more values than its size allows");
  if (account_) {
    // This may throw, so taken_ grows only afterwards and the destructor gives back no more than
    // was taken.
    account_->take_or_refuse(bytes);
    taken_ += bytes;
  }
  left_ -= bytes;
}

HeldBody::HeldBody(std::function<bool(std::string_view)> is_clinic, http::ContentCoding coding,
                   std::shared_ptr<BodyShare> share, std::shared_ptr<void> slot)
    : is_clinic_(std::move(is_clinic)), coding_(coding), share_(std::move(share)), slot_(std::move(slot)) {}

std::shared_ptr<http::BodySink> HeldBody::receiver() {
  std::shared_ptr<http::BodySink> sink;
  // A plain body goes straight into text_ and leaves received_ null, which is how checked_text()
  // knows there is nothing to decode.
  if (coding_ == http::ContentCoding::Identity) {
    sink = text_sink();
  } else {
    received_ = std::make_shared<http::MemorySink>(kJsonBodyLimit, share_);
    sink = received_;
    if (share_) sink = std::make_shared<CodedArrival>(coding_, received_, share_, is_clinic_);
  }
  if (!share_) return sink;
  return std::make_shared<Arrival>(share_, std::move(sink));
}

json::CheckedText HeldBody::checked_text() {
  if (received_) {
    // The decoded text passes through a watch again; if the clinic was already named on arrival,
    // name_clinic() returns at once.
    auto decoder = http::decoding_sink(coding_, kJsonBodyLimit, text_sink(), share_);
    decoder->write(received_->text());
    decoder->finish();
    // The coded bytes are let go before any record is built, so the two do not compete for the
    // share's room.
    received_->release();
  }
  return check_json_payload(text_->text());
}

BuildAllowance& HeldBody::allowance() {
  // Made once, so all charges for this body add up against one limit. The first call needs the
  // text still in place, as its size sets that limit.
  if (!allowance_) allowance_.emplace(text_->text().size(), share_);
  return *allowance_;
}

void HeldBody::drop_text() { text_->release(); }

void HeldBody::release() {
  allowance_.reset();
  if (text_) text_->release();
  if (received_) received_->release();
  // Last, so the address can begin another body only once this one's memory has been given back.
  // text_ is null above when a coded body was never decoded.
  slot_.reset();
}

std::shared_ptr<http::BodySink> HeldBody::text_sink() {
  text_ = std::make_shared<http::MemorySink>(kJsonBodyLimit, share_);
  if (!share_) return text_;
  // The callback owns the share itself and does not refer to this object.
  return std::make_shared<AccountWatch>(is_clinic_, [share = share_] { share->name_clinic(); }, text_);
}

}  // namespace quillon::lan
