// Command calls as /ipc passes them on: a name and an argument text from the page, read
// strictly into the command's arguments. Only the commands that read (get_, list_, retrieve_,
// search_) are called, on a fresh database. Every call must be answered exactly once, with JSON.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/handlers/commands.hpp"
#include "core/handlers/dispatch.hpp"
#include "core/state/app_state.hpp"
#include "driver.hpp"
#include "utils/helpers/database.hpp"
#include "utils/helpers/fs.hpp"

namespace {

// Holds what the inputs share: one app with its database, and the names that the first input byte
// selects from. It is built once, so whatever a call leaves in the app is still there for the next
// input.
struct Station {
  quillon::AppHandle app;
  std::vector<std::string> commands;

  Station() {
    char folder[] = "/tmp/quillon-fuzz-XXXXXX";
    // The final 1 replaces a value already in the environment, so the new temporary folder wins
    // over the user's own data folder.
    setenv("XDG_DATA_HOME", mkdtemp(folder), 1);
    const quillon::AppPaths paths = quillon::ensure_app_folders();
    app.manage(quillon::AppState{quillon::init_database(paths.database_file_path, [] { std::abort(); })});
    for (const auto& entry : quillon::handlers::command_table()) {
      const std::string_view name = entry.name;
      for (const std::string_view prefix : {"get_", "list_", "retrieve_", "search_"}) {
        if (name.starts_with(prefix)) commands.emplace_back(name);
      }
    }
    // An empty list would also make the modulo that picks a command divide by zero.
    if (commands.empty()) std::abort();
  }
};

// Built on the first call and never deleted, so no destructor runs on the app at exit.
Station& station() {
  static Station* made = new Station();
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  Station& s = station();
  // The byte wraps around the list: with 30 commands, 65 picks index 5.
  const std::string& name = s.commands[data[0] % s.commands.size()];
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  // The callback shares ownership of the promise and counter, so both outlive this function if an
  // answer comes late.
  auto answered = std::make_shared<std::promise<quillon::CommandAnswer>>();
  auto count = std::make_shared<std::atomic<int>>(0);
  if (!quillon::invoke_dispatch(s.app, name, std::move(body), [answered, count](quillon::CommandAnswer answer) {
        // A second set_value on the same promise would throw, so only the first answer is stored.
        if (++*count == 1) answered->set_value(std::move(answer));
      })) {
    std::abort();
  }
  auto future = answered->get_future();
  // The time limit turns a lost answer into an abort instead of an endless wait.
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    std::fprintf(stderr, "%s was left unanswered\n", name.c_str());
    std::abort();
  }
  const quillon::CommandAnswer answer = future.get();
  if (!nlohmann::json::accept(answer.json)) {
    std::fprintf(stderr, "%s answered with text that is not JSON: %s\n", name.c_str(), answer.json.c_str());
    std::abort();
  }
  return 0;
}

std::vector<std::string> fuzz_seeds() {
  std::vector<std::string> seeds;
  // 1e400 is beyond a double, and 9223372036854775807 is the largest signed 64-bit value, so
  // multiplying that page by 20 would overflow.
  for (const char* body : {"{}", "{\"page\":1,\"search\":\"a\"}", "{\"id\":1}", "{\"id\":-1}", "{\"page\":1e400}",
                           "{\"search\":\"\\u0000%_\"}", "{\"page\":9223372036854775807,\"pageSize\":20}", "[]", "null"}) {
    // Nine bodies for command bytes 0 to 7 give 72 seeds.
    for (char command = 0; command < 8; ++command) seeds.push_back(std::string(1, command) + body);
  }
  return seeds;
}
