/*
 * Sends commands through PluginRegistry::route and checks the answers. A command passes the access
 * list first, then needs a handler, and what the handler throws is turned into an answer. Answers
 * collects the replies through the responder it hands out; they are examined straight after route
 * returns, so each has to arrive before that. The identity commands are answered with no handler
 * registered.
 */
#include "platform/plugins.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utils/error.hpp"

namespace quillon::platform {
namespace {

// Keeps the replies in order of arrival, so an index matches the order of the route calls.
struct Answers {
  std::vector<CommandAnswer> received;
  Responder responder() {
    // The lambda holds a pointer to this object, so the Answers must stay in place and outlive
    // each call that uses the responder.
    return [this](CommandAnswer answer) { received.push_back(std::move(answer)); };
  }
};

PluginRegistry make_registry() { return PluginRegistry(Acl("/nonexistent/app", "online.example.test")); }

TEST(PluginRegistry, AnswersTheApplicationIdentity) {
  const auto registry = make_registry();
  struct Case {
    std::string key;
    std::string reply;
  };
  // The replies are serialized JSON, so a string answer carries its own quotation marks.
  for (const auto& [key, reply] : {Case{"plugin:app|version", "\"3.3.18\""},
                                   Case{"plugin:app|name", "\"Tellaro Quillon\""},
                                   Case{"plugin:app|identifier", "\"com.tellaro.quillon\""}}) {
    for (const char* window : {"main", "print"}) {
      Answers answers;
      registry.route(key, window, nlohmann::json::object(), answers.responder());
      // Fatal, because the next lines read the first element.
      ASSERT_EQ(answers.received.size(), 1u) << key;
      EXPECT_TRUE(answers.received[0].resolved) << key;
      EXPECT_EQ(answers.received[0].json, reply) << key;
    }
  }
}

TEST(PluginRegistry, RefusesBeforeTheHandlerRuns) {
  auto registry = make_registry();
  int calls = 0;
  registry.register_handler("plugin:updater|check", [&](PluginCall, Responder respond) {
    // Counts real handler runs; a refused call that still reached the handler would show up here
    // even if its answer looked right.
    ++calls;
    respond({true, "null"});
  });
  Answers answers;
  registry.route("plugin:updater|check", "print", {}, answers.responder());
  registry.route("plugin:window|set_title", "main", {}, answers.responder());
  // This command passes the access list but has no handler, which gives "is not available" instead
  // of "not allowed by ACL".
  registry.route("plugin:dialog|open", "main", {}, answers.responder());
  registry.route("plugin:updater|check", "main", {}, answers.responder());
  ASSERT_EQ(answers.received.size(), 4u);
  EXPECT_FALSE(answers.received[0].resolved);
  EXPECT_EQ(answers.received[0].json, "\"Command plugin:updater|check not allowed by ACL\"");
  EXPECT_EQ(answers.received[1].json, "\"Command plugin:window|set_title not allowed by ACL\"");
  EXPECT_FALSE(answers.received[2].resolved);
  EXPECT_EQ(answers.received[2].json, "\"Command plugin:dialog|open is not available\"");
  EXPECT_TRUE(answers.received[3].resolved);
  // Two calls used this key, but the one from the print window must stop before the handler.
  EXPECT_EQ(calls, 1);
}

TEST(PluginRegistry, HandlerSeesItsCallAndAnswersOnce) {
  auto registry = make_registry();
  std::optional<PluginCall> seen;
  registry.register_handler("plugin:fs|write_file", [&](PluginCall call, Responder respond) {
    // Copied out, because the parameter is gone once the handler returns.
    seen = call;
    respond({true, "null"});
    // Thrown after the answer was given; it must neither escape from route nor add a second
    // answer.
    throw std::runtime_error("after answering");
  });
  registry.register_handler("plugin:window|close", [](PluginCall, Responder) {
    // Thrown before any answer, so the exception's text becomes the refusal that the caller sees.
    throw std::runtime_error("no window to close");
  });
  Answers answers;
  registry.route("plugin:fs|write_file", "print", {{"path", "/x"}}, answers.responder());
  registry.route("plugin:window|close", "print", {}, answers.responder());
  // Two calls give two answers; a third would mean that the late exception had been reported as
  // well.
  ASSERT_EQ(answers.received.size(), 2u);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->key, "plugin:fs|write_file");
  EXPECT_EQ(seen->window_label, "print");
  // The extra parentheses are needed because the preprocessor does not treat braces as grouping
  // and would split the macro arguments at the comma.
  EXPECT_EQ(seen->arguments, (nlohmann::json{{"path", "/x"}}));
  EXPECT_FALSE(seen->path_in_scope("/x"));
  EXPECT_TRUE(answers.received[0].resolved);
  EXPECT_FALSE(answers.received[1].resolved);
  EXPECT_EQ(answers.received[1].json, "\"no window to close\"");
}

TEST(PluginRegistry, RefusesHandlersNoWindowCouldReach) {
  auto registry = make_registry();
  const auto noop = [](PluginCall, Responder respond) { respond({true, "null"}); };
  // The access list refuses this command even to the main window, so a handler could not be
  // reached and registering it is an error.
  EXPECT_THROW(registry.register_handler("plugin:window|set_title", noop), Error);
  // The registry answers this one itself, so a handler for it is turned away.
  EXPECT_THROW(registry.register_handler("plugin:app|version", noop), Error);
}

}  // namespace
}  // namespace quillon::platform
