#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/plugins.hpp"

namespace quillon {
class AppHandle;
}

namespace quillon::platform {

// Stable, so that the web view's local storage (keyed by origin) survives restarts.
inline constexpr std::uint16_t kDefaultInterfacePort = 47218;

// QUILLON_INTERFACE_PORT when set (0 = any free port), else kDefaultInterfacePort. Throws
// quillon::Error for a value that is no port number.
std::uint16_t interface_port_from_environment();

// The main window's token handed over by the program that re-executed this one (see
// InterfaceServer::hand_over_to_restart), removed from the environment once read. Nothing
// when there is none or it is not a token.
std::optional<std::string> resumed_main_token_from_environment();

// The Content-Security-Policy of the interface's pages. They load everything from this server,
// with the inline styles that the UI kit sets and data:/blob: pictures (a drawn PDF template,
// the papers, printing); beyond that only the relay's Socket.IO address `relay_url` may be
// called (in its http(s) and ws(s) forms) and the demo video `frame_url` framed. The cloud API
// is called through the back end, not by the page. An address that is not a plain
// http(s)/ws(s) address adds nothing.
std::string content_security_policy(std::string_view relay_url = {}, std::string_view frame_url = {});

struct InterfaceServerOptions {
  // Host (and port) of the maker's online services, for the HTTP fetch scope of the ACL.
  std::string online_services_host;
  // Sent with every page of the interface.
  std::string content_security_policy = platform::content_security_policy();
  // Nothing: interface_port_from_environment(). 0: any free port.
  std::optional<std::uint16_t> port;
  // How long an idle event stream waits before it sends a comment, which is how a client that
  // went away is noticed.
  std::chrono::milliseconds keep_alive_interval = std::chrono::seconds(15);
  // The largest file that POST /upload takes (a backup archive is the largest a page picks).
  std::size_t max_upload_bytes = 256 * 1024 * 1024;
  // Test-only: serves POST /test/emit, with which end-to-end tests push an event to the windows
  // as the back end would ({"event": <name>, "payload": <JSON>}), POST /test/hold-link, which
  // holds the link loop ({"held": true|false}) so that its own events do not overwrite theirs, and
  // POST /test/hold-backup, which holds the writing of backup archives in the same way (main
  // window's token only). Never on in a normal run: without it the routes do not exist.
  bool test_hooks = false;
};

// The loopback HTTP server that the windows load the interface from and call the back end
// through: embedded assets, /ipc/<command>, /events, /asset and /upload (a file picked in a page
// without the desktop's file dialog, stored in main/.temp under a new name). Listens on 127.0.0.1 only;
// every request must name this server in Host (and Origin, when present), and every call but
// the embedded assets needs the token of a window.
class InterfaceServer {
 public:
  InterfaceServer(AppHandle& app, std::filesystem::path app_dir, InterfaceServerOptions options);
  ~InterfaceServer();
  InterfaceServer(const InterfaceServer&) = delete;
  InterfaceServer& operator=(const InterfaceServer&) = delete;

  // Binds and serves on the shared HTTP core. When the fixed port is taken, listens on another
  // free loopback port instead. Throws quillon::Error when no port can be bound.
  void start();
  // Stops accepting, ends the connections and event streams, and waits for running handlers.
  void stop();

  // The bound port (after start).
  std::uint16_t port() const;

  // The token of the window `label` ("main", "print"), made on first use.
  std::string open_window(const std::string& label);
  // Revokes the token of the window `label` (its window has closed); the next open_window of
  // that label makes a new one.
  void close_window(const std::string& label);
  // Puts this server's port and the main window's token into the environment, for the program
  // that this one is about to re-execute: it listens on the same address and keeps the token, so
  // that a page open in a browser carries on.
  void hand_over_to_restart();
  // "http://127.0.0.1:<port>/<route>#token=<token>" for the window `label`.
  std::string page_url(const std::string& label, std::string_view route = "/");

  // Where plugin command handlers are registered.
  PluginRegistry& plugins();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillon::platform
