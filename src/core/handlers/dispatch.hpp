#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quillon {

class AppHandle;

// The one answer of a command call: the reply's JSON text, or the rejection's JSON value.
struct CommandAnswer {
  bool resolved = false;
  std::string json;
};

using Responder = std::function<void(CommandAnswer)>;

// Looks `name` up in the command table. Found: starts the command's task, which answers through
// `respond` exactly once, and returns true. Not found: returns false and never calls `respond`.
bool invoke_dispatch(AppHandle& app, const std::string& name, std::string arguments_json,
                     Responder respond);

namespace handlers {

struct CommandEntry;

// A call's responder that takes one answer: a second one is dropped and logged.
class CallAnswer {
 public:
  CallAnswer(std::string command, Responder respond);

  // False (and nothing sent) when the call was answered already.
  bool resolve(std::string reply_json);
  bool reject(std::string rejection_json);
  bool answer(CommandAnswer answer);

  bool answered() const { return state_->answered.load(); }

 private:
  struct State {
    std::atomic<bool> answered{false};
  };
  std::string command_;
  Responder respond_;
  // Shared by copies, so that a copied answer still counts as the same call's.
  std::shared_ptr<State> state_;
};

// One call of `entry` to its answer, on the calling thread: parses the arguments, reads them in
// declared order, runs the command and answers through `answer`. A malformed argument text or
// an argument that cannot be read is rejected with its text; any failure of the work is logged
// as a panic and rejected with a JSON string describing it.
void run_call(AppHandle& app, const CommandEntry& entry, std::string_view arguments_json, CallAnswer& answer);

}  // namespace handlers
}  // namespace quillon
