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
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <sys/random.h>
#include <unistd.h>
#include <sodium.h>
#include <uuid/uuid.h>

#include <fmt/format.h>

#include "atoms/base/backup_services.hpp"
#include "core/com/link_loop.hpp"
#include "core/handlers/dispatch.hpp"
#include "core/state/app_state.hpp"
#include "platform/acl.hpp"
#include "platform/assets.hpp"
#include "platform/http/server.hpp"
#include "platform/window.hpp"
#include "utils/error.hpp"
#include "utils/helpers/mime.hpp"
#include "utils/json/nesting.hpp"
#include "utils/log.hpp"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "tellaro_quillon::platform::interface_server";
constexpr std::string_view kLoopbackAddress = "127.0.0.1";
// Marks a command call that the page made as it went away.
constexpr std::string_view kLeavingHeader = "X-Quillon-Leaving";
constexpr std::string_view kPortVariable = "QUILLON_INTERFACE_PORT";
constexpr std::size_t kTokenBytes = 32;
constexpr std::string_view kResumedTokenVariable = "QUILLON_RESUMED_MAIN_TOKEN";
// The argument object of one command call (files travel through /upload).
constexpr std::uint64_t kMaxCommandBody = 32 * 1024 * 1024;
// Command bodies held in memory at once, all connections together: however many bodies are sent
// at once, chunked or not, they never hold more. One body at the cap fits, growing into it.
constexpr std::uint64_t kCommandBodiesInMemory = kMaxCommandBody + kMaxCommandBody / 2;
// A command body up to this size is checked on the I/O thread; a larger one, which a hostile
// sender can make slow to parse (a string of a million escapes), is checked on a thread of its own.
constexpr std::size_t kBodyCheckedInline = 16 * 1024;
constexpr std::size_t kConnections = 256;
// Connections that have shown no window's token (a page's first requests, its embedded assets, or
// another local program), whatever their source address: a small share, so that the windows'
// own connections always find room and are never the ones shed.
constexpr std::size_t kConnectionsWithoutToken = 32;
constexpr std::size_t kOwnThreads = 64;

// Text that is not UTF-8 (a name or a parser's message quoting the body) is written with
// replacement characters rather than failing the reply.
std::string json_string(std::string_view text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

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

constexpr std::string_view kUploadPrefix = "upload-";

// The uploads that a command's arguments name: texts, at any depth, that are the path of a file
// POST /upload stored in `temp_dir`. Walked with a stack of its own: a body may nest deeper than
// a thread's stack would.
std::vector<fs::path> collect_uploads(const nlohmann::json& arguments, const fs::path& temp_dir) {
  std::vector<fs::path> found;
  std::vector<const nlohmann::json*> pending{&arguments};
  while (!pending.empty()) {
    const nlohmann::json& value = *pending.back();
    pending.pop_back();
    if (value.is_string()) {
      const fs::path path = fs::path(value.get_ref<const std::string&>()).lexically_normal();
      if (path.parent_path() == temp_dir && path.filename().string().starts_with(kUploadPrefix)) found.push_back(path);
    } else if (value.is_structured()) {
      for (const auto& item : value) pending.push_back(&item);
    }
  }
  return found;
}

// The uploads a command call uses; they are removed when its answer goes out, whatever it says
// (or when the call ends without one), so that an upload never outlives its one use.
class UploadsInUse {
 public:
  explicit UploadsInUse(std::vector<fs::path> files) : files_(std::move(files)) {}
  UploadsInUse(const UploadsInUse&) = delete;
  UploadsInUse& operator=(const UploadsInUse&) = delete;
  ~UploadsInUse() { remove(); }

  void remove() {
    std::vector<fs::path> files;
    {
      std::lock_guard lock(mutex_);
      files.swap(files_);
    }
    for (const fs::path& file : files) {
      if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        logging::error(kLogTarget, "could not remove the upload {}: {}", file.string(), std::strerror(errno));
      }
    }
  }

 private:
  std::mutex mutex_;
  std::vector<fs::path> files_;
};

std::string new_upload_name(std::string_view file_name) {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  const std::string extension = safe_extension(file_name);
  return fmt::format("{}{}{}{}", kUploadPrefix, text, extension.empty() ? "" : ".", extension);
}

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

std::string random_token() {
  unsigned char bytes[kTokenBytes];
  // The kernel's generator, as RAND_bytes seeds from: without OpenSSL's initialisation, which would
  // lengthen every start by more than a millisecond.
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    throw Error("no random bytes for a window token");
  }
  std::string token;
  token.reserve(2 * kTokenBytes);
  for (unsigned char byte : bytes) fmt::format_to(std::back_inserter(token), "{:02x}", byte);
  sodium_memzero(bytes, sizeof bytes);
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

// The single range of a Range header ("bytes=a-b", "bytes=a-", "bytes=-n") over a file of
// `size` bytes, as [first, last]. Nothing when the header asks for several ranges or is not
// understood: the whole file is sent then, which takes no more memory than one range.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  bool satisfiable = true;
};

std::optional<ByteRange> single_range(std::string_view header, std::uint64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit)) return std::nullopt;
  header.remove_prefix(kUnit.size());
  if (header.find(',') != std::string_view::npos) return std::nullopt;
  const auto dash = header.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto number = [](std::string_view text) -> std::optional<std::uint64_t> {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
  };
  const std::string_view from = header.substr(0, dash);
  const std::string_view to = header.substr(dash + 1);
  ByteRange range;
  if (from.empty()) {
    const auto suffix = number(to);
    if (!suffix) return std::nullopt;
    if (*suffix == 0 || size == 0) return ByteRange{0, 0, false};
    range.first = size - std::min(*suffix, size);
    range.last = size - 1;
    return range;
  }
  const auto first = number(from);
  if (!first) return std::nullopt;
  std::optional<std::uint64_t> last = size == 0 ? 0 : size - 1;
  if (!to.empty()) {
    last = number(to);
    if (!last || *last < *first) return std::nullopt;
  }
  if (*first >= size) return ByteRange{0, 0, false};
  range.first = *first;
  range.last = std::min<std::uint64_t>(*last, size - 1);
  return range;
}

// One call's answer, given once from whichever thread answers. The last copy of a responder
// dropped without answering (a fault of the command) still answers the call.
class CallAnswerSlot {
 public:
  CallAnswerSlot(http::Call call, std::string name) : call_(std::move(call)), name_(std::move(name)) {}
  ~CallAnswerSlot() {
    if (!call_) return;
    logging::error(kLogTarget, "command {} ended without an answer", name_);
    call_->respond(http::json_reply(400, json_string(fmt::format("Command {} ended without an answer", name_))));
  }

  static Responder responder(std::shared_ptr<CallAnswerSlot> slot) {
    return [slot = std::move(slot)](CommandAnswer answer) {
      slot->answer(answer.resolved ? 200 : 400, std::move(answer.json));
    };
  }
  static Responder responder(http::Call call, std::string name) {
    return responder(std::make_shared<CallAnswerSlot>(std::move(call), std::move(name)));
  }

  void answer(unsigned status, std::string json) {
    std::optional<http::Call> call;
    {
      std::lock_guard lock(mutex_);
      call.swap(call_);
    }
    if (call) call->respond(http::json_reply(status, std::move(json)));
  }

 private:
  std::mutex mutex_;
  std::optional<http::Call> call_;
  std::string name_;
};
// Work that may block or run long, plugin handlers (a file dialog, a fetch, an update check) and
// the check of a large command body, runs on threads of its own, never on the HTTP core's: up to
// kOwnThreads at once, the rest queued. Only a window (a token holder) can start any.
class OwnThreads {
 public:
  ~OwnThreads() { wait(); }

  void run(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    if (active_ >= kOwnThreads) return;
    ++active_;
    std::thread([this] { drain(); }).detach();
  }

  // Until every started job has ended.
  void wait() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return active_ == 0; });
  }

 private:
  void drain() {
    while (true) {
      std::function<void()> job;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
          if (--active_ == 0) idle_.notify_all();
          return;
        }
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::size_t active_ = 0;
};

// The scheme and the authority ("host" or "host:port") of an address, lower-cased; nothing for
// another form, user information, or a character that could end a policy's source list.
std::optional<std::pair<std::string, std::string>> scheme_and_authority(std::string_view url) {
  const auto separator = url.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  const std::string scheme = lower(url.substr(0, separator));
  std::string_view rest = url.substr(separator + 3);
  const std::string authority = lower(rest.substr(0, rest.find_first_of("/?#")));
  const bool plain = !authority.empty() && std::ranges::all_of(authority, [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
  });
  if (!plain) return std::nullopt;
  return std::pair{scheme, authority};
}

}  // namespace

std::string content_security_policy(std::string_view relay_url, std::string_view frame_url) {
  std::string connect = "'self'";
  if (const auto relay = scheme_and_authority(relay_url)) {
    const auto& [scheme, authority] = *relay;
    // Socket.IO polls over http(s) before it upgrades to a WebSocket.
    const bool secure = scheme == "https" || scheme == "wss";
    if (secure || scheme == "http" || scheme == "ws") {
      connect += fmt::format(" {}://{} {}://{}", secure ? "https" : "http", authority, secure ? "wss" : "ws", authority);
    }
  }
  std::string frame = "'self'";
  if (const auto video = scheme_and_authority(frame_url); video && (video->first == "https" || video->first == "http")) {
    frame += fmt::format(" {}://{}", video->first, video->second);
  }
  return fmt::format(
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
      "font-src 'self' data:; media-src 'self'; connect-src {}; frame-src {}; worker-src 'self'; "
      "object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'",
      connect, frame);
}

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

std::optional<std::string> resumed_main_token_from_environment() {
  const std::string variable(kResumedTokenVariable);
  const char* value = std::getenv(variable.c_str());
  if (!value) return std::nullopt;
  std::string token(value);
  ::unsetenv(variable.c_str());
  if (token.size() != 2 * kTokenBytes || token.find_first_not_of("0123456789abcdef") != std::string::npos) {
    return std::nullopt;
  }
  return token;
}

class InterfaceServer::Impl {
 public:
  Impl(AppHandle& app, fs::path app_dir, InterfaceServerOptions options)
      : app_(app),
        app_dir_(std::move(app_dir)),
        plugins_(Acl(app_dir_, std::move(options.online_services_host))),
        requested_port_(options.port),
        content_security_policy_(std::move(options.content_security_policy)),
        max_upload_bytes_(options.max_upload_bytes),
        keep_alive_interval_(options.keep_alive_interval),
        test_hooks_(options.test_hooks) {
    if (const auto resumed = resumed_main_token_from_environment()) tokens_.emplace_back("main", *resumed);
  }

  ~Impl() { stop(); }

  void start() {
    // A window that goes away in the middle of a reply must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    const std::uint16_t wanted = requested_port_ ? *requested_port_ : interface_port_from_environment();
    try {
      listen_on(wanted);
    } catch (const Error& taken) {
      if (wanted == 0) throw;
      // Another program holds the fixed port: any free loopback port serves as well (the
      // windows learn the address from page_url).
      logging::warn(kLogTarget, "{}; listening on another free port", taken.what());
      listen_on(0);
    }
    logging::info(kLogTarget, "interface served on http://{}:{}/", kLoopbackAddress, port_.load());
  }

  void stop() {
    if (server_) server_->stop();
    std::vector<std::shared_ptr<EventHub::Subscription>> subscriptions;
    {
      std::lock_guard lock(streams_mutex_);
      subscriptions.swap(subscriptions_);
    }
    for (const auto& subscription : subscriptions) app_.events().unsubscribe(subscription);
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

  void close_window(const std::string& label) {
    std::lock_guard lock(tokens_mutex_);
    std::erase_if(tokens_, [&](const auto& entry) { return entry.first == label; });
  }

  PluginRegistry& plugins() { return plugins_; }

 private:
  void listen_on(std::uint16_t port) {
    http::ServerOptions options;
    options.address = std::string(kLoopbackAddress);
    options.port = port;
    options.name = "interface";
    options.limits.connections = kConnections;
    options.limits.connections_per_peer = kConnectionsWithoutToken;
    options.limits.reserved_for_privileged = kConnections - kConnectionsWithoutToken;
    // A window's new connection shows its token only with its first request, and 127.0.0.1, where
    // the windows' connections come from, holds the most.
    options.limits.new_connections_last = true;
    // A connection that carried a window's token is the window's from then on.
    options.privileged_request = [this](const http::Request& request) {
      return window_of_bearer(request).has_value() || window_of_query(request).has_value();
    };
    options.limits.body = kMaxCommandBody;
    options.refusal_reply = [](unsigned status, std::string_view text) {
      return http::json_reply(status, json_string(text));
    };
    auto server = std::make_unique<http::Server>(http::Core::shared(), std::move(options), routes());
    server->start();
    port_ = server->port();
    server_ = std::move(server);
  }

  http::Handler routes() {
    http::Routes routes;
    routes.add("POST", "/ipc/*", [this](http::Call call) { serve_command(std::move(call)); });
    routes.add("GET", "/events", [this](http::Call call) { serve_events(std::move(call)); });
    routes.add("GET", "/asset", [this](http::Call call) { serve_file(std::move(call)); });
    routes.add("HEAD", "/asset", [this](http::Call call) { serve_file(std::move(call)); });
    routes.add("POST", "/upload", [this](http::Call call) { receive_upload(std::move(call)); });
    if (test_hooks_) {
      logging::warn(kLogTarget,
                    "test hooks are on: POST /test/emit pushes events to the windows, POST /test/hold-link holds the "
                    "link loop, POST /test/hold-backup holds the writing of backup archives, POST /test/run-script "
                    "runs a script in a window");
      routes.add("POST", "/test/emit", [this](http::Call call) { serve_test_emit(std::move(call)); });
      routes.add("POST", "/test/run-script", [this](http::Call call) { serve_test_script(std::move(call)); });
      routes.add("POST", "/test/hold-link", [this](http::Call call) {
        serve_test_hold(std::move(call), "Only the main window may hold the link",
                        [](bool held, const nlohmann::json&) { hold_secretary_link(held); });
      });
      routes.add("POST", "/test/hold-backup", [this](http::Call call) {
        serve_test_hold(std::move(call), "Only the main window may hold backups", [](bool held, const nlohmann::json& body) {
          // {"held": true, "seconds": n} lets go by itself, for a test that closes the window (and
          // its token) meanwhile.
          const auto seconds = body.find("seconds");
          const bool timed = seconds != body.end() && seconds->is_number() && seconds->get<double>() > 0;
          const double at_most = timed ? std::min(seconds->get<double>(), 86400.0) : 0;
          hold_backup_archives(held, timed ? std::chrono::milliseconds(static_cast<std::int64_t>(at_most * 1000))
                                           : std::chrono::milliseconds::max());
        });
      });
    }
    routes.add("GET", "/*", [this](http::Call call) { serve_asset(std::move(call)); });
    routes.add("HEAD", "/*", [this](http::Call call) { serve_asset(std::move(call)); });
    // Host and Origin are checked first, on the header block alone.
    return [this, table = routes.handler()](http::Call call) {
      // Tells a test that times the window's start when the web view first asked for something.
      if (test_hooks_ && !first_request_noted_.exchange(true)) {
        logging::print_line("First request: " + std::string(call.request().path));
      }
      if (!from_own_origin(call.request())) return call.respond(http::text_reply(403, "Forbidden"));
      table(std::move(call));
    };
  }

  // The window whose token this is. Compared in constant time: the token is the only secret
  // between the windows and any other local program.
  std::optional<std::string> window_of(std::string_view token) {
    std::lock_guard lock(tokens_mutex_);
    std::optional<std::string> found;
    for (const auto& [window, known] : tokens_) {
      if (known.size() == token.size() && sodium_memcmp(known.data(), token.data(), token.size()) == 0) {
        found = window;
      }
    }
    return found;
  }

  std::optional<std::string> window_of_bearer(const http::Request& request) {
    const auto value = request.header("Authorization");
    constexpr std::string_view kScheme = "bearer ";
    if (!value || value->size() <= kScheme.size() || lower(value->substr(0, kScheme.size())) != kScheme) {
      return std::nullopt;
    }
    return window_of(value->substr(kScheme.size()));
  }

  std::optional<std::string> window_of_query(const http::Request& request) {
    const auto token = request.query_parameter("token");
    if (!token) return std::nullopt;
    return window_of(*token);
  }

  // Refuses what a page of another origin, or a name that rebinds to loopback, could send.
  bool from_own_origin(const http::Request& request) const {
    const std::string port = std::to_string(port_.load());
    const auto host_header = request.header("Host");
    if (!host_header) return false;
    const std::string host = lower(*host_header);
    if (host != fmt::format("{}:{}", kLoopbackAddress, port) && host != "localhost:" + port) return false;
    const auto origins = request.header_count("Origin");
    if (origins == 0) return true;
    if (origins > 1) return false;
    const std::string origin = lower(*request.header("Origin"));
    return origin == fmt::format("http://{}:{}", kLoopbackAddress, port) || origin == "http://localhost:" + port;
  }

  static http::Response unauthorized() { return http::json_reply(401, json_string("Missing or invalid window token")); }

  void serve_command(http::Call call) {
    const auto window = window_of_bearer(call.request());
    if (!window) return call.respond(unauthorized());
    constexpr std::string_view kPrefix = "/ipc/";
    auto name = http::percent_decode(call.request().path.substr(kPrefix.size()), false);
    if (!name || name->empty() || !http::valid_utf8(*name)) {
      return call.respond(http::json_reply(400, json_string("Invalid command name")));
    }
    if (test_hooks_ && !first_command_noted_.exchange(true)) logging::print_line("First command received: " + *name);
    auto body = std::make_shared<http::MemorySink>(kMaxCommandBody, body_budget_);
    call.read_body(body, [this, body, window = *window, name = std::move(*name)](http::Call call) mutable {
      std::string text = body->take();
      if (text.size() <= kBodyCheckedInline) {
        return run_command(std::move(call), std::move(window), std::move(name), std::move(text));
      }
      auto shared = std::make_shared<http::Call>(std::move(call));
      own_threads_.run([this, shared, window = std::move(window), name = std::move(name), text = std::move(text)]() mutable {
        run_command(std::move(*shared), std::move(window), std::move(name), std::move(text));
      });
    });
  }

  void run_command(http::Call call, std::string window, std::string name, std::string body) {
    if (!http::valid_utf8(body)) {
      return call.respond(http::json_reply(400, json_string("Invalid JSON body: the text is not valid UTF-8")));
    }
    if (std::ranges::all_of(body, [](unsigned char c) { return std::isspace(c); })) body = "{}";
    nlohmann::json arguments;
    try {
      arguments = json::parse_bounded(body);
    } catch (const nlohmann::json::exception& error) {  // a syntax error, too deep, or a number too large (1e400)
      return call.respond(http::json_reply(400, json_string(fmt::format("Invalid JSON body: {}", error.what()))));
    }
    if (name.starts_with("plugin:")) {
      auto respond = CallAnswerSlot::responder(std::move(call), name);
      if (test_hooks_ && !first_answer_noted_) respond = noting_first_answer(std::move(respond), name);
      return own_threads_.run([this, name = std::move(name), window = std::move(window),
                               arguments = std::move(arguments), respond = std::move(respond)]() mutable {
        plugins_.route(std::move(name), std::move(window), std::move(arguments), std::move(respond));
      });
    }
    // A call the page made as it went away (closed, reloaded) has nobody left to tell of a refusal.
    const bool leaving = call.request().header(kLeavingHeader) == "1";
    auto slot = std::make_shared<CallAnswerSlot>(std::move(call), name);
    Responder respond = CallAnswerSlot::responder(slot);
    if (leaving) {
      respond = [respond = std::move(respond), name](CommandAnswer answer) {
        if (!answer.resolved) {
          logging::error(kLogTarget, "{} sent as the page went away was refused: {}", name, answer.json);
        }
        respond(std::move(answer));
      };
    }
    std::vector<fs::path> uploads = collect_uploads(arguments, upload_dir());
    // The dispatcher reads the text again: this tree need not live beside its own.
    arguments = nullptr;
    if (!uploads.empty()) {
      // Removed before the answer goes out, so that the page sees them gone once it has it.
      respond = [uploads = std::make_shared<UploadsInUse>(std::move(uploads)),
                 respond = std::move(respond)](CommandAnswer answer) {
        uploads->remove();
        respond(std::move(answer));
      };
    }
    if (test_hooks_ && !first_answer_noted_) respond = noting_first_answer(std::move(respond), name);
    if (!invoke_dispatch(app_, name, std::move(body), std::move(respond))) {
      slot->answer(404, json_string(fmt::format("Command {} not found", name)));
    }
  }

  // Tells a test that times the window's start when the first command has been answered.
  Responder noting_first_answer(Responder respond, std::string name) {
    return [this, respond = std::move(respond), name = std::move(name)](CommandAnswer answer) {
      respond(std::move(answer));
      if (!first_answer_noted_.exchange(true)) logging::print_line("First command answered: " + name);
    };
  }

  void serve_events(http::Call call) {
    if (!window_of_query(call.request())) return call.respond(unauthorized());
    http::Response head;
    head.header("Content-Type", "text/event-stream").header("Cache-Control", "no-cache");
    auto stream = call.start_stream(std::move(head), keep_alive_interval_, ": keep-alive\n\n");
    if (!stream) return;
    // A first comment tells the client that it is subscribed.
    stream->send(": connected\n\n");
    auto subscription = app_.events().subscribe([stream](const Event& event) { stream->send(sse_message(event)); });
    {
      std::lock_guard lock(streams_mutex_);
      subscriptions_.push_back(subscription);
    }
    stream->on_end([this, subscription] {
      app_.events().unsubscribe(subscription);
      std::lock_guard lock(streams_mutex_);
      std::erase(subscriptions_, subscription);
    });
  }

  // Test-only (see InterfaceServerOptions::test_hooks): hands the JSON body of a request from the
  // main window to `use`.
  void serve_test_hook(http::Call call, std::string_view refusal,
                       std::function<void(http::Call, const nlohmann::json&)> use) {
    const auto window = window_of_bearer(call.request());
    if (!window) return call.respond(unauthorized());
    if (*window != "main") return call.respond(http::json_reply(403, json_string(refusal)));
    auto body = std::make_shared<http::MemorySink>(kMaxCommandBody, body_budget_);
    call.read_body(body, [body, use = std::move(use)](http::Call call) {
      const auto parsed = json::nesting_past_limit(body->text()) ? nlohmann::json(nlohmann::json::value_t::discarded)
                                                                 : nlohmann::json::parse(body->text(), nullptr, false);
      use(std::move(call), parsed);
    });
  }

  // Emits one event through the hub.
  void serve_test_emit(http::Call call) {
    serve_test_hook(std::move(call), "Only the main window may emit test events", [this](http::Call call, const nlohmann::json& parsed) {
      const auto event = parsed.is_object() ? parsed.find("event") : parsed.end();
      const bool named = event != parsed.end() && event->is_string() && !event->get<std::string>().empty() &&
                         std::ranges::all_of(event->get<std::string>(), [](unsigned char c) {
                           return std::islower(c) || std::isdigit(c) || c == '-';
                         });
      if (!named) {
        return call.respond(
            http::json_reply(400, json_string(R"(Expected {"event": "<kebab-case name>", "payload": <JSON>})")));
      }
      const auto payload = parsed.find("payload");
      app_.events().emit(event->get<std::string>(), payload == parsed.end() ? "null" : payload->dump());
      call.respond(http::json_reply(200, "null"));
    });
  }

  // Runs {"window": label, "script": body of an async function} in that window's page and answers
  // the JSON of its result: the real window's engine driven as a browser test drives its page.
  void serve_test_script(http::Call call) {
    serve_test_hook(std::move(call), "Only the main window may run test scripts", [](http::Call call, const nlohmann::json& parsed) {
      const auto window = parsed.is_object() ? parsed.find("window") : parsed.end();
      const auto script = parsed.is_object() ? parsed.find("script") : parsed.end();
      if (window == parsed.end() || !window->is_string() || script == parsed.end() || !script->is_string()) {
        return call.respond(http::json_reply(400, json_string(R"(Expected {"window": "<label>", "script": "<text>"})")));
      }
      if (!windowing_active()) return call.respond(http::json_reply(400, json_string("There are no windows")));
      auto shared = std::make_shared<http::Call>(std::move(call));
      run_on_main_thread([shared, label = window->get<std::string>(), text = script->get<std::string>()] {
        run_test_script(label, text, [shared](CommandAnswer answer) {
          shared->respond(http::json_reply(answer.resolved ? 200 : 400, std::move(answer.json)));
        });
      });
    });
  }

  // Holds or lets go ({"held": true|false}) the link loop, whose own events would overwrite a
  // test's, or the writing of backup archives, so that a test can end the program mid-export.
  void serve_test_hold(http::Call call, std::string_view refusal,
                       std::function<void(bool held, const nlohmann::json& body)> hold) {
    serve_test_hook(std::move(call), refusal, [this, hold = std::move(hold)](http::Call call, const nlohmann::json& parsed) {
      const auto held = parsed.is_object() ? parsed.find("held") : parsed.end();
      if (held == parsed.end() || !held->is_boolean()) {
        return call.respond(http::json_reply(400, json_string(R"(Expected {"held": true|false})")));
      }
      // Off the network thread: a hold of the link waits for a cycle under way.
      auto shared = std::make_shared<http::Call>(std::move(call));
      own_threads_.run([shared, hold, parsed, held = held->get<bool>()] {
        hold(held, parsed);
        shared->respond(http::json_reply(200, "null"));
      });
    });
  }

  void serve_asset(http::Call call) const {
    const auto path = http::percent_decode(call.request().path, false);
    const auto asset = path ? resolve_asset(*path) : std::nullopt;
    if (!asset) {
      http::Response missing;
      missing.status = 404;
      return call.respond(std::move(missing));
    }
    http::Response response;
    response.header("Content-Type", std::string(asset->content_type));
    response.header("Content-Security-Policy", content_security_policy_);
    response.body = std::string(asset->bytes);
    call.respond(std::move(response));
  }

  // A file of the application folder is data, never a page of the interface's origin: a stored
  // .html or .svg is neither sniffed into markup nor allowed to run anything. A PDF is left to the
  // web view's own viewer, which a sandboxed document may not load (papers show in a frame).
  static http::Response as_inert_file(http::Response response, std::string_view type) {
    response.header("X-Content-Type-Options", "nosniff");
    if (type != "application/pdf") response.header("Content-Security-Policy", "default-src 'none'; sandbox");
    return response;
  }

  void serve_file(http::Call call) {
    const http::Request& request = call.request();
    if (!window_of_query(request)) return call.respond(unauthorized());
    const auto wanted = request.query_parameter("path");
    const auto path = wanted ? path_inside(app_dir_, *wanted) : std::nullopt;
    if (!path) return call.respond(http::text_reply(403, "Forbidden"));
    std::error_code error;
    const bool regular = fs::is_regular_file(*path, error);
    const std::uint64_t size = regular ? fs::file_size(*path, error) : 0;
    if (!regular || error || ::access(path->c_str(), R_OK) != 0) return call.respond(http::text_reply(404, "Not found"));
    const auto type = mime_type_for_name(path->filename().string()).value_or("application/octet-stream");
    http::Response response;
    response.header("Content-Type", std::string(type)).header("Accept-Ranges", "bytes");
    response.file = http::Response::FileRange{*path, 0, size};
    if (const auto range_header = request.header("Range")) {
      if (const auto range = single_range(*range_header, size)) {
        if (!range->satisfiable) {
          http::Response refused;
          refused.status = 416;
          refused.header("Content-Range", fmt::format("bytes */{}", size));
          return call.respond(std::move(refused));
        }
        response.status = 206;
        response.header("Content-Range", fmt::format("bytes {}-{}/{}", range->first, range->last, size));
        response.file = http::Response::FileRange{*path, range->first, range->last - range->first + 1};
      }
    }
    call.respond(as_inert_file(std::move(response), type));
  }

  // The file dialog of a plain browser: the picked file's bytes (the raw body) are stored as
  // main/.temp/upload-<uuid>.<extension of `name`> and its full path is answered as a JSON
  // string, which the page then passes on as a dialog would.
  fs::path upload_dir() const { return (app_dir_ / "main" / ".temp").lexically_normal(); }

  void receive_upload(http::Call call) {
    if (!window_of_bearer(call.request())) return call.respond(unauthorized());
    const fs::path folder = upload_dir();
    const std::string name = call.request().query_parameter("name").value_or("");
    std::shared_ptr<http::FileSink> sink;
    try {
      sink = std::make_shared<http::FileSink>(folder, max_upload_bytes_, std::string(kUploadPrefix));
    } catch (const std::exception& failure) {
      logging::error(kLogTarget, "{}", failure.what());
      return call.respond(http::json_reply(500, json_string(failure.what())));
    }
    // Only the reading holds the sink: a refused upload's partial file is gone before the reply.
    auto store = [sink, folder, name](http::Call call) {
      const fs::path stored = folder / new_upload_name(name);
      try {
        const fs::path written = sink->file().keep();
        if (::rename(written.c_str(), stored.c_str()) != 0) {
          ::unlink(written.c_str());
          throw Error(fmt::format("Could not store the upload: {}", std::strerror(errno)));
        }
      } catch (const std::exception& failure) {
        logging::error(kLogTarget, "{}", failure.what());
        return call.respond(http::json_reply(400, json_string("The upload was not received whole")));
      }
      call.respond(http::json_reply(200, json_string(stored.string())));
    };
    call.read_body(std::move(sink), std::move(store), max_upload_bytes_, "The file is too large");
  }

  AppHandle& app_;
  fs::path app_dir_;
  PluginRegistry plugins_;
  std::optional<std::uint16_t> requested_port_;
  std::string content_security_policy_;
  std::size_t max_upload_bytes_;
  std::chrono::milliseconds keep_alive_interval_;
  bool test_hooks_;
  std::atomic<bool> first_request_noted_{false};
  std::atomic<bool> first_command_noted_{false};
  std::atomic<bool> first_answer_noted_{false};
  std::unique_ptr<http::Server> server_;
  std::atomic<std::uint16_t> port_{0};
  std::mutex tokens_mutex_;
  std::vector<std::pair<std::string, std::string>> tokens_;
  std::mutex streams_mutex_;
  std::vector<std::shared_ptr<EventHub::Subscription>> subscriptions_;
  std::shared_ptr<http::MemoryBudget> body_budget_ = std::make_shared<http::MemoryBudget>(kCommandBodiesInMemory);
  // Last: its destructor waits for running plugin handlers and body checks, which use the members above.
  OwnThreads own_threads_;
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

void InterfaceServer::close_window(const std::string& label) { impl_->close_window(label); }

void InterfaceServer::hand_over_to_restart() {
  ::setenv(std::string(kPortVariable).c_str(), std::to_string(port()).c_str(), 1);
  ::setenv(std::string(kResumedTokenVariable).c_str(), open_window("main").c_str(), 1);
}

PluginRegistry& InterfaceServer::plugins() { return impl_->plugins(); }

}  // namespace quillon::platform
