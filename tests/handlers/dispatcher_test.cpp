/*
 * Tests the dispatcher below the HTTP layer, at two levels. Small handlers defined here are
 * wrapped as command entries and passed straight to run_call, which makes each kind of result and
 * failure easy to produce. The last two tests use invoke_dispatch with names looked up in the real
 * table, where the work runs on other threads. Throughout, the rule under test is that an accepted
 * call gives exactly one answer, whether it succeeds or fails.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/handlers/commands.hpp"
#include "core/state/app_state.hpp"
#include "utils/error.hpp"
#include "utils/helpers/db.hpp"
#include "utils/types.hpp"

namespace quillon {
namespace {

using handlers::CallAnswer;
using handlers::CommandEntry;
using handlers::command;

// Counts completed runs of set_price for the whole process. Nothing resets it, so the exact counts
// 0 and 1 checked below rely on no other test calling that handler successfully first.
std::atomic<int> price_runs{0};

void set_price(AppHandle&, std::string, std::int32_t) { ++price_runs; }
std::optional<Common> find_nothing(AppHandle&) { return std::nullopt; }
Common count_of(AppHandle&, std::string name, std::int32_t count) { return {std::move(name), count}; }
void fail_with_error(AppHandle&) { throw Error("the disk is full"); }
// Throws something that is not a std::exception, so it has no message to pass on.
void fail_with_anything(AppHandle&) { throw 42; }
void fail_on_a_busy_database(AppHandle&) { throw db::SqlError(SQLITE_BUSY, SQLITE_BUSY, "database is locked"); }
// Returns its failure instead of throwing it. That is how the failure keeps its own JSON form and
// is not turned into a string.
CommandResult<ErrorValue> clear(AppHandle&, bool fail) {
  if (fail) return CommandResult<ErrorValue>::failed({"the station did not answer"});
  return CommandResult<ErrorValue>::ok();
}

// Keys pair by position with the parameters after AppHandle&: "id" with the string and "price"
// with the 32-bit integer. The name is free text used in rejections and need not match the
// function's.
constexpr CommandEntry kSetPrice = command<&set_price>("visits_set_price", "id", "price");
constexpr CommandEntry kFindNothing = command<&find_nothing>("find_nothing");
constexpr CommandEntry kCountOf = command<&count_of>("count_of", "name", "count");
constexpr CommandEntry kFailWithError = command<&fail_with_error>("fail_with_error");
constexpr CommandEntry kFailWithAnything = command<&fail_with_anything>("fail_with_anything");
constexpr CommandEntry kFailOnABusyDatabase = command<&fail_on_a_busy_database>("fail_on_a_busy_database");
constexpr CommandEntry kClear = command<&clear>("clear_chat", "fail");

std::string json_text(std::string_view text) { return nlohmann::json(text).dump(); }

// Runs one call and collects every answer it gives.
std::vector<CommandAnswer> run(const CommandEntry& entry, std::string_view arguments) {
  AppHandle app;
  std::vector<CommandAnswer> answers;
  // The callback refers to the local vector, so every answer must arrive before this function
  // returns.
  CallAnswer answer(std::string(entry.name), [&](CommandAnswer given) { answers.push_back(std::move(given)); });
  handlers::run_call(app, entry, arguments, answer);
  return answers;
}

// The first answer wins. Later ones return false and never reach the callback.
TEST(Dispatcher, ACallTakesOneAnswer) {
  std::vector<CommandAnswer> answers;
  CallAnswer answer("app_data", [&](CommandAnswer given) { answers.push_back(std::move(given)); });
  EXPECT_FALSE(answer.answered());
  EXPECT_TRUE(answer.resolve("null"));
  EXPECT_FALSE(answer.reject(json_text("late")));
  // A copy shares the answered state with the original, so copying cannot be used to answer twice.
  CallAnswer copy = answer;
  EXPECT_FALSE(copy.resolve("{}"));
  EXPECT_TRUE(answer.answered());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].resolved);
  EXPECT_EQ(answers[0].json, "null");
}

TEST(Dispatcher, ArgumentsAreReadInDeclaredOrderAndNothingRunsOnAnError) {
  struct Case {
    std::string arguments;
    std::string rejection;
  };
  // The third case has two bad arguments and lists price first, yet id is reported, because the
  // declared order decides. 1e2 is read as a floating point number and shown as 100.0, so it is
  // refused although its value is whole. A null body behaves like an object without keys.
  const std::vector<Case> cases = {
      {"{}", "invalid args `id` for command `visits_set_price`: command visits_set_price missing required key id"},
      {R"({"price":12.5})",
       "invalid args `id` for command `visits_set_price`: command visits_set_price missing required key id"},
      {R"({"price":"x","id":7})",
       "invalid args `id` for command `visits_set_price`: invalid type: integer `7`, expected a string"},
      {R"({"id":"s7"})",
       "invalid args `price` for command `visits_set_price`: command visits_set_price missing required key price"},
      {R"({"id":"s7","price":12.5})",
       "invalid args `price` for command `visits_set_price`: invalid type: floating point `12.5`, expected i32"},
      {R"({"id":"s7","price":3000000000})",
       "invalid args `price` for command `visits_set_price`: invalid value: integer `3000000000`, expected i32"},
      {R"({"id":"s7","price":1e2})",
       "invalid args `price` for command `visits_set_price`: invalid type: floating point `100.0`, expected i32"},
      {R"({"id":"s7","price":true})",
       "invalid args `price` for command `visits_set_price`: invalid type: boolean `true`, expected i32"},
      {"null", "invalid args `id` for command `visits_set_price`: command visits_set_price missing required key id"},
  };
  for (const auto& c : cases) {
    const auto answers = run(kSetPrice, c.arguments);
    ASSERT_EQ(answers.size(), 1u) << c.arguments;
    EXPECT_FALSE(answers[0].resolved) << c.arguments;
    EXPECT_EQ(answers[0].json, json_text(c.rejection)) << c.arguments;
  }
  // Has to be checked before the valid call below, which raises the count to 1.
  EXPECT_EQ(price_runs, 0);
  // The lowest i32 is still accepted, and sending the keys in reverse order makes no difference.
  const auto answers = run(kSetPrice, R"({"price":-2147483648,"id":"s7"})");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].resolved);
  EXPECT_EQ(answers[0].json, "null");
  EXPECT_EQ(price_runs, 1);
}

TEST(Dispatcher, RepliesAreTheJsonOfTheResult) {
  struct Case {
    const CommandEntry* entry;
    std::string arguments;
    bool resolved;
    std::string json;
  };
  // An empty optional and a handler without a result both become null. Common keeps its declared
  // member order, name before count, and quotes inside the name stay escaped.
  const std::vector<Case> cases = {
      {&kFindNothing, "{}", true, "null"},
      {&kCountOf, R"({"name":"Flu \"A\"","count":3})", true, R"({"name":"Flu \"A\"","count":3})"},
      {&kClear, R"({"fail":false})", true, "null"},
      // The one declared failure travels as its own value, not as a string.
      {&kClear, R"({"fail":true})", false, R"({"Generic":"the station did not answer"})"},
  };
  for (const auto& c : cases) {
    const auto answers = run(*c.entry, c.arguments);
    ASSERT_EQ(answers.size(), 1u) << c.entry->name;
    EXPECT_EQ(answers[0].resolved, c.resolved) << c.entry->name;
    EXPECT_EQ(answers[0].json, c.json) << c.entry->name;
  }
}

TEST(Dispatcher, AFailureInsideTheWorkIsRejectedWithAString) {
  struct Case {
    const CommandEntry* entry;
    std::string arguments;
    std::string rejection;
  };
  // An empty `rejection` means that only the start of the message is checked, as the rest is the
  // parser's wording.
  const std::vector<Case> cases = {
      {&kFailWithError, "{}", json_text("the disk is full")},
      {&kFailWithAnything, "{}", json_text("unknown failure")},
      // Another writer kept the database: said plainly, not as the database's own words.
      {&kFailOnABusyDatabase, "{}", json_text(db::kBusyDatabaseText)},
      {&kSetPrice, R"({"id":)", ""},
      {&kSetPrice, R"({"id":"s7","price":1e400})", ""},
      // Bytes that are not UTF-8, which the parser's message quotes.
      {&kSetPrice, "\xfb\"i", ""},
      {&kSetPrice, "{\"id\":\"\xd8\"}", ""},
  };
  for (const auto& c : cases) {
    const auto answers = run(*c.entry, c.arguments);
    ASSERT_EQ(answers.size(), 1u) << c.arguments;
    EXPECT_FALSE(answers[0].resolved);
    // Parsing the answer again proves it is valid JSON, even when the message quotes bytes that
    // were not valid UTF-8.
    const auto rejection = nlohmann::json::parse(answers[0].json);
    ASSERT_TRUE(rejection.is_string()) << answers[0].json;
    if (c.rejection.empty()) {
      EXPECT_TRUE(rejection.get<std::string>().starts_with("invalid JSON arguments for command `visits_set_price`: "))
          << answers[0].json;
    } else {
      EXPECT_EQ(answers[0].json, c.rejection);
    }
  }
}

TEST(Dispatcher, NamesOutsideTheTableAreNotTaken) {
  AppHandle app;
  std::atomic<int> answers{0};
  for (const char* name : {"App_data", "app_data ", " app_data", "appData", "", "visits_set_colour", "plugin:app|version"}) {
    // A false result means the name was not taken. The callback is then never called, so answering
    // is left to the caller.
    EXPECT_FALSE(invoke_dispatch(app, name, "{}", [&](CommandAnswer) { ++answers; })) << name;
  }
  EXPECT_EQ(answers, 0);
}

TEST(Dispatcher, ManyCallsInFlightAreEachAnsweredOnce) {
  AppHandle app;  // no state: every call fails inside its work, on a worker thread
  constexpr int kCalls = 50;
  std::mutex mutex;
  std::condition_variable done;
  std::vector<int> counts(kCalls, 0);
  int answered = 0;
  for (int i = 0; i < kCalls; ++i) {
    // Odd calls run get_settings without any state. Even ones are refused for their argument: i =
    // 0, 4, 8 send an unknown locale, and i = 2, 6, 10 send none.
    const char* name = i % 2 ? "get_settings" : "set_locale";
    // `i` is copied for each call, while the counters are shared by reference and changed only
    // under the mutex, since answers come from several threads.
    ASSERT_TRUE(invoke_dispatch(app, name, i % 4 == 0 ? R"({"locale":"kr"})" : "{}", [&, i](CommandAnswer) {
      std::lock_guard lock(mutex);
      ++counts[i];
      ++answered;
      done.notify_all();
    }));
  }
  std::unique_lock lock(mutex);
  // Only against calls never answered: a loaded machine may take long to run them all.
  ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(60), [&] { return answered >= kCalls; }));
  // Releases the mutex during the pause so that a surplus answer could still be recorded. It would
  // make a count 2, which the total alone cannot show.
  lock.unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  lock.lock();
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(counts[i], 1) << i;
}

}  // namespace
}  // namespace quillon
