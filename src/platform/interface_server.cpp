#include "platform/interface_server.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <fmt/format.h>

#include "core/handlers/dispatch.hpp"
#include "core/state/app_state.hpp"
#include "platform/acl.hpp"
#include "platform/assets.hpp"
#include "utils/error.hpp"
#include "utils/helpers/mime.hpp"
#include "utils/log.hpp"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "tellaro_quillon::platform::interface_server";
constexpr std::string_view kLoopbackAddress = "127.0.0.1";
constexpr std::string_view kPortVariable = "QUILLON_INTERFACE_PORT";
constexpr std::string_view kTestHooksVariable = "QUILLON_TEST_HOOKS";
constexpr std::size_t kTokenBytes = 32;
// Event streams hold a thread each for as long as a window is open.
constexpr std::size_t kServerThreads = 64;
constexpr std::size_t kMaxRequestBody = 256 * 1024 * 1024;
// How often an event stream looks up from its queue to notice that the server is stopping.
constexpr std::chrono::milliseconds kEventPoll{250};
constexpr std::string_view kJsonType = "application/json";

std::string json_string(std::string_view text) { return nlohmann::json(text).dump(); }

// The extension of the sender's file name, kept only when it is a short run of letters and
// digits (lower-cased); the rest of the name never reaches the file system.
std::string safe_extension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == file_name.size()) return "";
  const std::string_view extension = file_name.substr(dot + 1);
  if (extension.size() > 10) return "";
  std::string lowered;
  for (const char c : extension) {
    if (!std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) return "";
    lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lowered;
}

std::string new_upload_name(std::string_view file_name) {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  const std::string extension = safe_extension(file_name);
  return fmt::format("upload-{}{}{}", text, extension.empty() ? "" : ".", extension);
}

// Sends an embedded asset as it is. The library compresses every text reply anew on each request
// for a client that accepts it (Brotli at its highest quality: about 2 s for the interface's
// script), which loopback does not need; a reply given through a content provider of known length
// is not compressed. (Command replies keep set_content: a provider's reply is dropped when the
// server stops, and a restart or exit command stops it right after answering.)
void send_asset(httplib::Response& response, std::string_view bytes, std::string content_type) {
  if (bytes.empty()) {
    response.set_content(std::string(), content_type);
    return;
  }
  response.set_content_provider(bytes.size(), std::move(content_type),
                                [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                  return sink.write(bytes.data() + offset, std::min(length, bytes.size() - offset));
                                });
}

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

std::string random_token() {
  unsigned char bytes[kTokenBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw Error("no random bytes for a window token");
  std::string token;
  token.reserve(2 * kTokenBytes);
  for (unsigned char byte : bytes) fmt::format_to(std::back_inserter(token), "{:02x}", byte);
  OPENSSL_cleanse(bytes, sizeof bytes);
  return token;
}

// One SSE message; a payload with line breaks becomes several data lines, which the client
// joins again with "\n".
std::string sse_message(const Event& event) {
  std::string message = "event: " + event.name + "\n";
  std::string_view payload = event.payload;
  while (true) {
    const auto line_end = payload.find('\n');
    message += "data: ";
    message += payload.substr(0, line_end);
    message += '\n';
    if (line_end == std::string_view::npos) break;
    payload.remove_prefix(line_end + 1);
  }
  message += '\n';
  return message;
}

// Carries the one answer of a call from whichever thread gives it to the waiting HTTP thread.
// A responder dropped without answering (a fault of the command) still ends the wait.
class PendingAnswer {
 public:
  explicit PendingAnswer(std::string name) : slot_(std::make_shared<Slot>()), name_(std::move(name)) {}

  Responder responder() {
    auto guard = std::make_shared<Guard>(slot_);
    return [guard](CommandAnswer answer) { guard->slot->give(std::move(answer), false); };
  }

  CommandAnswer wait() {
    std::unique_lock lock(slot_->mutex);
    slot_->ready.wait(lock, [&] { return slot_->answer.has_value(); });
    if (slot_->abandoned) {
      logging::error(kLogTarget, "command {} ended without an answer", name_);
      return {false, json_string(fmt::format("Command {} ended without an answer", name_))};
    }
    return std::move(*slot_->answer);
  }

 private:
  struct Slot {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<CommandAnswer> answer;
    bool abandoned = false;

    void give(CommandAnswer given, bool dropped) {
      std::lock_guard lock(mutex);
      if (answer) return;
      answer = std::move(given);
      abandoned = dropped;
      ready.notify_all();
    }
  };
  struct Guard {
    std::shared_ptr<Slot> slot;
    explicit Guard(std::shared_ptr<Slot> s) : slot(std::move(s)) {}
    ~Guard() { slot->give({}, true); }
  };

  std::shared_ptr<Slot> slot_;
  std::string name_;
};

}  // namespace

std::uint16_t interface_port_from_environment() {
  const char* value = std::getenv(std::string(kPortVariable).c_str());
  if (!value) return kDefaultInterfacePort;
  const std::string_view text(value);
  unsigned port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || port > 65535) {
    throw Error(fmt::format("{} must be a port number from 0 to 65535, not \"{}\"", kPortVariable, text));
  }
  return static_cast<std::uint16_t>(port);
}

bool test_hooks_from_environment() {
  const char* value = std::getenv(std::string(kTestHooksVariable).c_str());
  return value && std::string_view(value) == "1";
}

class InterfaceServer::Impl {
 public:
  Impl(AppHandle& app, fs::path app_dir, InterfaceServerOptions options)
      : app_(app),
        app_dir_(std::move(app_dir)),
        plugins_(Acl(app_dir_, std::move(options.online_services_host))),
        requested_port_(options.port),
        max_upload_bytes_(options.max_upload_bytes),
        keep_alive_interval_(options.keep_alive_interval),
        test_hooks_(options.test_hooks) {
    server_.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    server_.set_tcp_nodelay(true);
    server_.set_payload_max_length(kMaxRequestBody);
    // The library's default also sets SO_REUSEPORT, which would let a second process share
    // the fixed port and take half of the windows' requests.
    server_.set_socket_options([this](socket_t socket) {
      int on = 1;
      setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      listen_socket_ = socket;
    });
    install_routes();
  }

  ~Impl() { stop(); }

  void start() {
    // A window that goes away in the middle of a reply must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    const std::uint16_t wanted = requested_port_ ? *requested_port_ : interface_port_from_environment();
    const std::string host(kLoopbackAddress);
    int bound = -1;
    if (wanted == 0) {
      bound = server_.bind_to_any_port(host);
    } else if (server_.bind_to_port(host, wanted)) {
      bound = wanted;
    }
    if (bound <= 0) throw Error(fmt::format("cannot listen on {}:{}", kLoopbackAddress, wanted));
    // The library listens with a backlog of 5: a burst of calls overflows it and the kernel
    // resets some of them. Listening again only enlarges the queue.
    if (listen_socket_ >= 0) ::listen(listen_socket_, SOMAXCONN);
    port_ = static_cast<std::uint16_t>(bound);
    listener_ = std::thread([this] {
      server_.listen_after_bind();
      listener_ended_ = true;
    });
    // The library's stop() does nothing until its loop runs; a stop in between would leave the
    // listener blocked in accept() for good.
    while (!server_.is_running() && !listener_ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    logging::info(kLogTarget, "interface served on http://{}:{}/", kLoopbackAddress, bound);
  }

  void stop() {
    stopping_ = true;
    server_.stop();
    if (listener_.joinable()) listener_.join();
  }

  std::uint16_t port() const { return port_; }

  std::string open_window(const std::string& label) {
    std::lock_guard lock(tokens_mutex_);
    for (const auto& [window, token] : tokens_) {
      if (window == label) return token;
    }
    tokens_.emplace_back(label, random_token());
    return tokens_.back().second;
  }

  PluginRegistry& plugins() { return plugins_; }

 private:
  // The window whose token this is. Compared in constant time: the token is the only secret
  // between the windows and any other local program.
  std::optional<std::string> window_of(std::string_view token) {
    std::lock_guard lock(tokens_mutex_);
    std::optional<std::string> found;
    for (const auto& [window, known] : tokens_) {
      if (known.size() == token.size() && CRYPTO_memcmp(known.data(), token.data(), token.size()) == 0) {
        found = window;
      }
    }
    return found;
  }

  std::optional<std::string> window_of_bearer(const httplib::Request& request) {
    if (request.get_header_value_count("Authorization") != 1) return std::nullopt;
    const std::string value = request.get_header_value("Authorization");
    constexpr std::string_view kScheme = "bearer ";
    if (value.size() <= kScheme.size() || lower(value.substr(0, kScheme.size())) != kScheme) return std::nullopt;
    return window_of(std::string_view(value).substr(kScheme.size()));
  }

  std::optional<std::string> window_of_query(const httplib::Request& request) {
    if (request.get_param_value_count("token") != 1) return std::nullopt;
    return window_of(request.get_param_value("token"));
  }

  // Refuses what a page of another origin, or a name that rebinds to loopback, could send.
  bool from_own_origin(const httplib::Request& request) const {
    const std::string port = std::to_string(port_.load());
    if (request.get_header_value_count("Host") != 1) return false;
    const std::string host = lower(request.get_header_value("Host"));
    if (host != fmt::format("{}:{}", kLoopbackAddress, port) && host != "localhost:" + port) return false;
    const auto origins = request.get_header_value_count("Origin");
    if (origins == 0) return true;
    if (origins > 1) return false;
    const std::string origin = lower(request.get_header_value("Origin"));
    return origin == fmt::format("http://{}:{}", kLoopbackAddress, port) || origin == "http://localhost:" + port;
  }

  static void unauthorized(httplib::Response& response) {
    response.status = 401;
    response.set_content(json_string("Missing or invalid window token"), std::string(kJsonType));
  }

  void install_routes() {
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
      if (from_own_origin(request)) return httplib::Server::HandlerResponse::Unhandled;
      response.status = 403;
      response.set_content("Forbidden", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    });
    server_.set_exception_handler([](const httplib::Request& request, httplib::Response& response,
                                     std::exception_ptr failure) {
      std::string what = "unknown failure";
      try {
        if (failure) std::rethrow_exception(failure);
      } catch (const std::exception& error) {
        what = error.what();
      } catch (...) {
      }
      logging::error(kLogTarget, "{} {} failed: {}", request.method, request.path, what);
      response.status = 500;
      response.set_content(json_string(what), std::string(kJsonType));
    });

    server_.Post(R"(/ipc/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
      serve_command(request, response);
    });
    server_.Get("/events", [this](const httplib::Request& request, httplib::Response& response) {
      serve_events(request, response);
    });
    server_.Get("/asset", [this](const httplib::Request& request, httplib::Response& response) {
      serve_file(request, response);
    });
    server_.Post("/upload", [this](const httplib::Request& request, httplib::Response& response,
                                   const httplib::ContentReader& content) { receive_upload(request, response, content); });
    if (test_hooks_) {
      logging::warn(kLogTarget, "test hooks are on: POST /test/emit pushes events to the windows");
      server_.Post("/test/emit", [this](const httplib::Request& request, httplib::Response& response) {
        serve_test_emit(request, response);
      });
    }
    server_.Get(R"(.*)", [](const httplib::Request& request, httplib::Response& response) {
      const auto asset = resolve_asset(request.path);
      if (!asset) {
        response.status = 404;
        return;
      }
      send_asset(response, asset->bytes, std::string(asset->content_type));
    });
  }

  void serve_command(const httplib::Request& request, httplib::Response& response) {
    const auto window = window_of_bearer(request);
    if (!window) return unauthorized(response);
    const std::string name = request.matches[1];

    std::string body = request.body;
    if (std::ranges::all_of(body, [](unsigned char c) { return std::isspace(c); })) body = "{}";
    nlohmann::json arguments;
    try {
      arguments = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& error) {  // a syntax error, or a number too large (1e400)
      response.status = 400;
      response.set_content(json_string(fmt::format("Invalid JSON body: {}", error.what())), std::string(kJsonType));
      return;
    }

    PendingAnswer pending(name);
    if (name.starts_with("plugin:")) {
      plugins_.route(name, *window, std::move(arguments), pending.responder());
    } else if (!invoke_dispatch(app_, name, std::move(body), pending.responder())) {
      response.status = 404;
      response.set_content(json_string(fmt::format("Command {} not found", name)), std::string(kJsonType));
      return;
    }
    CommandAnswer answer = pending.wait();
    response.status = answer.resolved ? 200 : 400;
    response.set_content(std::move(answer.json), std::string(kJsonType));
  }

  void serve_events(const httplib::Request& request, httplib::Response& response) {
    if (!window_of_query(request)) return unauthorized(response);
    auto subscription = app_.events().subscribe();
    struct StreamState {
      bool greeted = false;
      std::chrono::steady_clock::time_point last_write = std::chrono::steady_clock::now();
    };
    auto state = std::make_shared<StreamState>();
    response.set_header("Cache-Control", "no-cache");
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, subscription, state](std::size_t, httplib::DataSink& sink) {
          const auto write = [&](const std::string& text) {
            state->last_write = std::chrono::steady_clock::now();
            return sink.write(text.data(), text.size());
          };
          // A first comment tells the client that it is subscribed.
          if (!state->greeted) {
            state->greeted = true;
            return write(": connected\n\n");
          }
          auto event = subscription->next(kEventPoll);
          if (stopping_ || subscription->closed()) {
            sink.done();
            return true;
          }
          if (event) return write(sse_message(*event));
          if (std::chrono::steady_clock::now() - state->last_write >= keep_alive_interval_) {
            return write(": keep-alive\n\n");
          }
          return true;
        },
        [this, subscription](bool) { app_.events().unsubscribe(subscription); });
  }

  // Test-only (see InterfaceServerOptions::test_hooks): emits one event through the hub.
  void serve_test_emit(const httplib::Request& request, httplib::Response& response) {
    const auto window = window_of_bearer(request);
    if (!window) return unauthorized(response);
    if (*window != "main") {
      response.status = 403;
      response.set_content(json_string("Only the main window may emit test events"), std::string(kJsonType));
      return;
    }
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    const auto event = body.is_object() ? body.find("event") : body.end();
    const bool named = event != body.end() && event->is_string() && !event->get<std::string>().empty() &&
                       std::ranges::all_of(event->get<std::string>(), [](unsigned char c) {
                         return std::islower(c) || std::isdigit(c) || c == '-';
                       });
    if (!named) {
      response.status = 400;
      response.set_content(json_string(R"(Expected {"event": "<kebab-case name>", "payload": <JSON>})"),
                           std::string(kJsonType));
      return;
    }
    const auto payload = body.find("payload");
    app_.events().emit(event->get<std::string>(), payload == body.end() ? "null" : payload->dump());
    response.set_content("null", std::string(kJsonType));
  }

  void serve_file(const httplib::Request& request, httplib::Response& response) {
    if (!window_of_query(request)) return unauthorized(response);
    const auto path = path_inside(app_dir_, request.get_param_value("path"));
    if (!path) {
      response.status = 403;
      response.set_content("Forbidden", "text/plain");
      return;
    }
    std::error_code error;
    std::ifstream file;
    if (fs::is_regular_file(*path, error)) file.open(*path, std::ios::binary);
    if (!file.is_open()) {
      response.status = 404;
      response.set_content("Not found", "text/plain");
      return;
    }
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto type = mime_type_for_name(path->filename().string()).value_or("application/octet-stream");
    response.set_content(std::move(bytes), std::string(type));
  }

  // The file dialog of a plain browser: the picked file's bytes (the raw body) are stored as
  // main/.temp/upload-<uuid>.<extension of `name`> and its full path is answered as a JSON
  // string, which the page then passes on as a dialog would.
  void receive_upload(const httplib::Request& request, httplib::Response& response,
                      const httplib::ContentReader& content) {
    if (!window_of_bearer(request)) {
      // The body is not read, so the connection cannot be used again.
      response.set_header("Connection", "close");
      return unauthorized(response);
    }
    const fs::path folder = app_dir_ / "main" / ".temp";
    std::error_code error;
    fs::create_directories(folder, error);
    const fs::path stored = folder / new_upload_name(request.get_param_value("name"));
    const fs::path partial = fs::path(stored).concat(".part");
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw Error(fmt::format("Could not store the upload in {}: {}", folder.string(), std::strerror(errno)));
    std::size_t received = 0;
    bool written = true;
    const bool read = content([&](const char* data, std::size_t length) {
      received += length;
      if (received > max_upload_bytes_) return false;
      for (std::size_t done = 0; done < length;) {
        const ssize_t now = ::write(fd, data + done, length - done);
        if (now < 0 && errno == EINTR) continue;
        if (now < 0) return written = false;
        done += static_cast<std::size_t>(now);
      }
      return true;
    });
    const bool closed = ::close(fd) == 0;
    if (!read || !written || !closed || received > max_upload_bytes_ || ::rename(partial.c_str(), stored.c_str()) != 0) {
      ::unlink(partial.c_str());
      response.status = received > max_upload_bytes_ ? 413 : 400;
      response.set_content(json_string(received > max_upload_bytes_ ? "The file is too large" : "The upload was not received whole"),
                           std::string(kJsonType));
      return;
    }
    response.set_content(json_string(stored.string()), std::string(kJsonType));
  }

  AppHandle& app_;
  fs::path app_dir_;
  PluginRegistry plugins_;
  std::optional<std::uint16_t> requested_port_;
  std::size_t max_upload_bytes_;
  std::chrono::milliseconds keep_alive_interval_;
  bool test_hooks_;
  httplib::Server server_;
  std::thread listener_;
  std::atomic<std::uint16_t> port_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> listener_ended_{false};
  socket_t listen_socket_ = -1;
  std::mutex tokens_mutex_;
  std::vector<std::pair<std::string, std::string>> tokens_;
};

InterfaceServer::InterfaceServer(AppHandle& app, fs::path app_dir, InterfaceServerOptions options)
    : impl_(std::make_unique<Impl>(app, std::move(app_dir), std::move(options))) {}

InterfaceServer::~InterfaceServer() = default;

void InterfaceServer::start() { impl_->start(); }

void InterfaceServer::stop() { impl_->stop(); }

std::uint16_t InterfaceServer::port() const { return impl_->port(); }

std::string InterfaceServer::open_window(const std::string& label) { return impl_->open_window(label); }

std::string InterfaceServer::page_url(const std::string& label, std::string_view route) {
  std::string path(route);
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  return fmt::format("http://{}:{}{}#token={}", kLoopbackAddress, port(), path, open_window(label));
}

PluginRegistry& InterfaceServer::plugins() { return impl_->plugins(); }

}  // namespace quillon::platform
