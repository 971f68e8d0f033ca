#pragma once

// Where the memory of request bodies is counted while they are read: a body's sinks, its decoder
// and what is built from it take their room from one account, and give it back when they let go.

#include <atomic>
#include <cstdint>
#include <string_view>

namespace quillon::platform::http {

// The text of a refusal (503) for a body that its account has no room for.
inline constexpr std::string_view kBudgetSpent = "Too many large request bodies at once; try again later";

class RequestRefused;
// The refusal (503, kBudgetSpent) of a body there is no room for, and the same thrown.
RequestRefused want_of_room();
[[noreturn]] void refuse_for_want_of_room();

class MemoryAccount {
 public:
  virtual ~MemoryAccount() = default;
  // False (and nothing taken) when there is no room for `bytes`. Never throws: a decoder's
  // allocation function calls it.
  virtual bool take(std::uint64_t bytes) = 0;
  virtual void give_back(std::uint64_t bytes) = 0;
  // take(), or the body is refused with 503 (kBudgetSpent).
  void take_or_refuse(std::uint64_t bytes);
};

// Memory that the bodies a server holds at once share, so that many large bodies together stay
// within it however many connections send them. Thread-safe.
class MemoryBudget : public MemoryAccount {
 public:
  explicit MemoryBudget(std::uint64_t bytes) : left_(bytes) {}
  bool take(std::uint64_t bytes) override;
  void give_back(std::uint64_t bytes) override { left_ += bytes; }
  std::uint64_t left() const { return left_.load(); }

 private:
  std::atomic<std::uint64_t> left_;
};

}  // namespace quillon::platform::http
