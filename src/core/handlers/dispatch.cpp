/*
 * Carries one command call from its name to its single answer. invoke_dispatch looks the entry up
 * on the caller's thread and hands the rest to a task, where run_call parses the arguments, runs
 * the entry and turns failures into rejections. Replies and rejections alike go through
 * CallAnswer::answer, whose shared flag lets just the first one reach the responder.
 */
#include "core/handlers/dispatch.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <source_location>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/handlers/commands.hpp"
#include "utils/helpers/db.hpp"
#include "utils/json/nesting.hpp"
#include "utils/log.hpp"
#include "utils/panic.hpp"
#include "utils/tasks.hpp"

namespace quillon {
namespace handlers {
namespace {

constexpr std::string_view kLogTarget = "tellaro_quillon::core::handlers";

// A rejection can quote the caller's bytes (a parser's "last read"); bytes that are not UTF-8
// become replacement characters, so that the answer stays JSON.
std::string json_string(std::string_view text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The message of a failure, for the rejection; the panic record carries its place as well.
std::string failure_message(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace

CallAnswer::CallAnswer(std::string command, Responder respond)
    : command_(std::move(command)), respond_(std::move(respond)), state_(std::make_shared<State>()) {}

bool CallAnswer::resolve(std::string reply_json) { return answer({true, std::move(reply_json)}); }

bool CallAnswer::reject(std::string rejection_json) { return answer({false, std::move(rejection_json)}); }

bool CallAnswer::answer(CommandAnswer given) {
  // exchange sets the flag and returns its old value in one step, so of two threads answering at
  // once just one reads false and goes on to the responder.
  if (state_->answered.exchange(true)) {
    logging::error(kLogTarget, "command {} was answered twice; the second answer was dropped", command_);
    return false;
  }
  respond_(std::move(given));
  return true;
}

void run_call(AppHandle& app, const CommandEntry& entry, std::string_view arguments_json, CallAnswer& answer) {
  try {
    nlohmann::json arguments = nlohmann::json::object();
    // No body is an empty argument object, as the interface sends for a command without arguments.
    if (!std::ranges::all_of(arguments_json, [](unsigned char c) { return std::isspace(c); })) {
      // Caught here rather than below, so that a JSON parse error is rejected with the command's
      // name in its text and is not logged as a panic.
      try {
        arguments = json::parse_bounded(arguments_json);
      } catch (const nlohmann::json::exception& error) {
        answer.reject(json_string(fmt::format("invalid JSON arguments for command `{}`: {}", entry.name, error.what())));
        return;
      }
    }
    answer.answer(entry.run(app, arguments, entry));
  } catch (const records::ArgumentError& error) {
    answer.reject(json_string(error.what()));
  } catch (...) {
    const auto failure = std::current_exception();
    // A busy database gets an error line without a panic record, and the caller receives the fixed
    // text instead of the exception's own message.
    if (db::is_busy_failure(failure)) {
      logging::error(kLogTarget, "command {} was not done: {}", entry.name, failure_message(failure));
      answer.reject(json_string(db::kBusyDatabaseText));
      return;
    }
    log_panic(panic_description(failure, std::source_location::current()));
    answer.reject(json_string(failure_message(failure)));
  }
}

}  // namespace handlers

bool invoke_dispatch(AppHandle& app, const std::string& name, std::string arguments_json, Responder respond) {
  const handlers::CommandEntry* entry = handlers::find_command(name);
  if (entry == nullptr) return false;
  // The task owns the argument text and the responder but holds `app` by reference, so the handle
  // must outlive every task started here.
  spawn_task([&app, entry, arguments = std::move(arguments_json), respond = std::move(respond)]() mutable {
    handlers::CallAnswer answer(std::string(entry->name), std::move(respond));
    handlers::run_call(app, *entry, arguments, answer);
  });
  return true;
}

}  // namespace quillon
