/*
 * Checks that the process commands pass restart and exit requests to hooks given by the
 * application, so the test program itself keeps running, and that the reported program path is
 * that of the running program.
 */
#include "platform/plugins/process.hpp"

#include <unistd.h>

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/plugin_caller.hpp"

namespace quillon::platform {
namespace {

using testing::call_plugin;

TEST(ProcessPlugin, RestartAndExitAskTheApplication) {
  int restarts = 0;
  std::vector<int> exits;
  PluginRegistry registry(Acl("/nonexistent/app", "online.example.test"));
  register_process_plugin(registry, {.request_restart = [&] { ++restarts; },
                                     .request_exit = [&](int code) { exits.push_back(code); }});

  // Both windows may ask for a restart, which makes two in total.
  for (const char* window : {"main", "print"}) {
    const auto restarted = call_plugin(registry, "plugin:process|restart", {}, window);
    EXPECT_TRUE(restarted.resolved);
    EXPECT_TRUE(restarted.value.is_null());
  }
  EXPECT_EQ(restarts, 2);

  EXPECT_TRUE(call_plugin(registry, "plugin:process|exit", {{"code", 3}}).resolved);
  EXPECT_TRUE(call_plugin(registry, "plugin:process|exit", {}).resolved);
  // A text, a fraction and a number too large for an int are refused. 4294967296 is 2^32: cut to
  // 32 bits it would become 0 and pass for a normal exit.
  for (const auto& bad : {nlohmann::json{{"code", "3"}}, nlohmann::json{{"code", 1.5}},
                          nlohmann::json{{"code", 4294967296LL}}}) {
    EXPECT_FALSE(call_plugin(registry, "plugin:process|exit", bad).resolved) << bad;
  }
  // The missing code became 0, and the bad ones did not reach the hook.
  EXPECT_EQ(exits, (std::vector<int>{3, 0}));
}

TEST(ProcessPlugin, WithoutHooksTheCommandsFail) {
  PluginRegistry registry(Acl("/nonexistent/app", "online.example.test"));
  // With no hooks set, a call has to answer with an error instead of claiming success.
  register_process_plugin(registry, {});
  EXPECT_FALSE(call_plugin(registry, "plugin:process|restart").resolved);
  EXPECT_FALSE(call_plugin(registry, "plugin:process|exit").resolved);
}

TEST(ProcessPlugin, ProgramPathNamesTheRunningProgram) {
  // /proc/self/exe is a link, so both sides are resolved before they are compared.
  EXPECT_EQ(std::filesystem::canonical(program_path()), std::filesystem::canonical("/proc/self/exe"));
}

}  // namespace
}  // namespace quillon::platform
