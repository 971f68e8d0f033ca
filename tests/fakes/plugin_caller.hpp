#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/plugins.hpp"

namespace quillon::testing {

// The one answer of a plugin command, routed as the interface server routes it.
struct PluginAnswer {
  bool resolved = false;
  nlohmann::json value;  // the reply, or the rejection (usually a string)
};

inline PluginAnswer call_plugin(const platform::PluginRegistry& registry, const std::string& key,
                                nlohmann::json arguments = nlohmann::json::object(),
                                const std::string& window = "main") {
  int answers = 0;
  PluginAnswer answer;
  registry.route(key, window, std::move(arguments), [&](CommandAnswer received) {
    ++answers;
    answer = {received.resolved, nlohmann::json::parse(received.json)};
  });
  if (answers != 1) throw std::runtime_error(key + " answered " + std::to_string(answers) + " times");
  return answer;
}

}  // namespace quillon::testing
