#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <httplib.h>

#include "core/state/app_state.hpp"
#include "helpers/scoped_env.hpp"
#include "platform/interface_server.hpp"
#include "support/temp_dir.hpp"
#include "utils/helpers/database.hpp"
#include "utils/helpers/db.hpp"
#include "utils/helpers/fs.hpp"

namespace quillon::testing {

// The program's command surface as the windows reach it: a fresh application folder (under a
// temporary XDG_DATA_HOME) with a migrated database, and the loopback server in front of the
// real dispatcher.
class CommandServer {
 public:
  struct Reply {
    int status = 0;
    std::string body;
  };

  CommandServer() {
    paths_ = ensure_app_folders();
    pool_ = init_database(paths_.database_file_path, [] { throw std::runtime_error("migrations failed"); });
    app_.manage(AppState{pool_});
    server_.start();
    token_ = server_.open_window("main");
  }

  ~CommandServer() { server_.stop(); }

  // POST /ipc/<target> with `body`; `target` is sent as written (percent-encode it yourself).
  // `read_seconds` only catches a call that is never answered: a loaded machine and the
  // sanitizers may make any call slow, and no test measures speed with it.
  Reply call(const std::string& target, const std::string& body = "{}", int read_seconds = 60) {
    httplib::Client client(std::string("127.0.0.1"), server_.port());
    client.set_tcp_nodelay(true);
    client.set_read_timeout(read_seconds, 0);
    const auto response =
        client.Post(("/ipc/" + target).c_str(), {{"Authorization", "Bearer " + token_}}, body, "application/json");
    if (!response) return {-1, httplib::to_string(response.error())};
    return {response->status, response->body};
  }

  AppHandle& app() { return app_; }
  db::Pool& pool() { return *pool_; }
  const AppPaths& paths() const { return paths_; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::uint16_t port() const { return server_.port(); }
  const std::string& token() const { return token_; }

 private:
  TempDir dir_;
  ScopedEnv data_home_{"XDG_DATA_HOME", (dir_.path() / "data").string()};
  AppPaths paths_;
  std::shared_ptr<db::Pool> pool_;
  AppHandle app_;
  platform::InterfaceServer server_{app_, get_app_paths().app_dir, {.online_services_host = "online.example.test", .port = 0}};
  std::string token_;
};

}  // namespace quillon::testing
