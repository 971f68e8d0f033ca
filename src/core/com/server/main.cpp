#include "core/com/server/main.hpp"

#include <charconv>
#include <cstdlib>
#include <exception>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "atoms/base/services.hpp"
#include "core/com/server/extract.hpp"
#include "core/com/server/held_body.hpp"
#include "core/com/server/routes.hpp"
#include "core/state/app_state.hpp"
#include "platform/http/server.hpp"
#include "utils/error.hpp"
#include "utils/helpers/fs.hpp"
#include "utils/exit_guard.hpp"
#include "utils/log.hpp"
#include "utils/panic.hpp"
#include "utils/tasks.hpp"

namespace quillon {
namespace {

namespace http = platform::http;
using http::Call;
using http::Handler;
using http::Response;

constexpr std::string_view kLogTarget = "tellaro_quillon::core::com::server::main";
// Connections of one address other than the paired station's, and those kept for the paired
// station whatever the others hold.
constexpr std::size_t kStrangerConnections = 32;
constexpr std::size_t kPairedStationConnections = 32;

// The paired station's address as the listener needs it at accept, where the database may not be
// read: kept from each read of it.
class PairedAddress {
 public:
  bool is(std::string_view peer) const {
    std::lock_guard lock(mutex_);
    return !address_.empty() && address_ == peer;
  }
  void remember(std::string address) {
    std::lock_guard lock(mutex_);
    address_ = std::move(address);
  }

 private:
  mutable std::mutex mutex_;
  std::string address_;
};

// The server's work on the worker pool, which reaches the application: the server's end waits for
// the work under way, and work not begun by then is dropped (the application goes after the server).
class LanTasks {
 public:
  void spawn(std::function<void()> work) {
    spawn_task([state = state_, work = std::move(work)] {
      {
        std::lock_guard lock(state->mutex);
        if (state->stopped) return;
        ++state->running;
      }
      struct Done {
        State& state;
        ~Done() {
          std::lock_guard lock(state.mutex);
          if (--state.running == 0) state.idle.notify_all();
        }
      } done{*state};
      work();
    });
  }

  void stop() {
    std::unique_lock lock(state_->mutex);
    state_->stopped = true;
    state_->idle.wait(lock, [&] { return state_->running == 0; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t running = 0;
    bool stopped = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// What the server knows of its peers beyond the database: who the paired station is, and what the
// others' bodies hold; and its work under way for them.
struct LanPeers {
  PairedAddress paired;
  LanTasks tasks;
  std::shared_ptr<lan::LanBodies> bodies =
      std::make_shared<lan::LanBodies>(lan::kStrangerBodiesInMemory, lan::kPairingBodiesInMemory);
};
using Peers = std::shared_ptr<LanPeers>;

// Any origin, header and method; no credentials, nothing exposed.
Response with_cors(Response response) {
  response.header("Access-Control-Allow-Origin", "*");
  return response;
}

void answer(Call& call, Response response) { call.respond(with_cors(std::move(response))); }

// A refusal before or while a body is read, in plain text; one for want of room says when to come
// back. Whoever sends it adds the CORS header.
Response refusal_reply(unsigned status, std::string_view text) {
  Response reply = http::text_reply(status, std::string(text));
  if (status == 503) reply.header("Retry-After", "1");
  return reply;
}

Response refusal(const http::RequestRefused& refused) { return refusal_reply(refused.status(), refused.what()); }

// A station that cannot pair for the size of what it sends, or for want of room, would otherwise
// fail unseen.
void note_refusal(const http::Request& request, unsigned status, std::string_view text) {
  if (request.path != "/connect" || (status != 413 && status != 503)) return;
  logging::warn_from_peer(kLogTarget, request.peer_address, fmt::format("refused pairing requests ({})", status),
                          "A pairing request from {} was refused ({}): {}", request.peer_address, status, text);
}

// A failure that a peer's request met (a database that fails under it), logged as a panic.
void note_failure(const http::Request& request, std::exception_ptr failure) {
  const std::string description = panic_description(failure, std::source_location::current());
  logging::peer_lines().write(logging::Level::Error, kPanicTarget, request.peer_address, "failed requests",
                              [&] { return fmt::format("Panic happened : {}", description); });
}

// The program is ending: what was stored stays, nothing more is; the station may send again to
// the next start.
Response stopping_reply(const ProgramStopping& stopping) {
  Response reply = http::text_reply(503, stopping.what());
  reply.header("Retry-After", "10");
  return reply;
}

// Runs `work` with the request on the worker pool (it touches the database) and answers with its
// reply. A refusal is answered with its status and text; a database that stayed busy is logged as
// an error and answered 500 with kBusyDatabaseText; any other failure is logged as a panic and
// answered 500.
void answer_later(LanPeers& peers, Call call, std::function<Response(const http::Request&)> work) {
  auto shared = std::make_shared<Call>(std::move(call));
  peers.tasks.spawn([shared, work = std::move(work)] {
    Response reply;
    try {
      reply = work(shared->request());
    } catch (const http::RequestRefused& refused) {
      note_refusal(shared->request(), refused.status(), refused.what());
      reply = refusal(refused);
    } catch (const ProgramStopping& stopping) {
      reply = stopping_reply(stopping);
    } catch (...) {
      if (db::is_busy_failure(std::current_exception())) {
        const http::Request& request = shared->request();
        logging::peer_lines().write(logging::Level::Error, kLogTarget, request.peer_address,
                                    "requests not done for a busy database", [&] {
                                      return fmt::format("{} {} was not done: the database stayed busy", request.method,
                                                         request.path);
                                    });
        reply = http::text_reply(500, std::string(db::kBusyDatabaseText));
      } else {
        note_failure(shared->request(), std::current_exception());
        reply = http::text_reply(500, "");
      }
    }
    answer(*shared, std::move(reply));
  });
}

// Once a station is paired, only its address is served; before any pairing, nobody is.
bool from_paired_station(AppHandle& app, LanPeers& peers, const http::Request& request) {
  try {
    const std::string secretary = get_secretary_ip(*app.state().pool);
    peers.paired.remember(secretary);
    return !secretary.empty() && secretary == request.peer_address;
  } catch (...) {
    note_failure(request, std::current_exception());
    return false;
  }
}

// A route for the paired station only, decided from the TCP peer before any body byte is read.
Handler pinned(AppHandle& app, Peers peers, Handler inner) {
  return [&app, peers, inner = std::move(inner)](Call call) {
    auto shared = std::make_shared<Call>(std::move(call));
    peers->tasks.spawn([&app, peers, inner, shared] {
      if (!from_paired_station(app, *peers, shared->request())) return answer(*shared, lan::null_reply(403));
      inner(std::move(*shared));
    });
  };
}

// Where a stranger's JSON body is held while it is read (none for the paired station's).
struct BodyTerms {
  std::shared_ptr<lan::BodyShare> share;
  std::shared_ptr<void> slot;
};

template <class T>
using JsonHandler = std::function<Response(AppHandle&, const T&, const http::Request&)>;
// Answers for a body before anything is built from it (a refusal), or lets it be read.
using JsonScreen = std::function<std::optional<Response>(AppHandle&, json::CheckedText)>;

// Reads a body that is one JSON payload T and answers with `handle`: a JSON content type, at most
// kJsonBodyLimit bytes as received and as decoded, held under `terms`; `screen` may answer first.
// The I/O thread only collects the bytes; undoing their coding and parsing them run on the
// worker pool.
template <class T>
void read_json_body(AppHandle& app, const Peers& peers, Call call, BodyTerms terms, JsonHandler<T> handle,
                    JsonScreen screen = {}) {
  const http::Request& request = call.request();
  std::optional<Response> early;
  if (!lan::is_json_media_type(request.header("Content-Type"))) {
    early = http::text_reply(400, "Content type error");
  } else if (request.header_count("Content-Encoding") > 1) {
    early = http::text_reply(400, "Only one Content-Encoding is read");
  }
  if (early) {
    terms = {};
    return answer(call, std::move(*early));
  }
  auto body = std::make_shared<lan::HeldBody>(
      [&app](std::string_view account) { return app.state().is_clinic_account(account); },
      lan::body_coding(request.header("Content-Encoding")), std::move(terms.share), std::move(terms.slot));
  auto receiver = body->receiver();
  // From here only the connection holds the body, so that a refusal of its own (for the body's
  // size or framing) lets it go before the refusal is written.
  call.read_body(
      std::move(receiver),
      [&app, peers, body = std::move(body), handle = std::move(handle), screen = std::move(screen)](Call call) {
        answer_later(*peers, std::move(call), [&app, body, handle, screen](const http::Request& request) {
          // Whatever the answer, the body is let go of before it is written.
          struct LetGo {
            lan::HeldBody& body;
            ~LetGo() { body.release(); }
          } let_go{*body};
          const json::CheckedText text = body->checked_text();
          if (screen) {
            if (auto refused = screen(app, text)) return std::move(*refused);
          }
          const T payload = lan::read_json_payload<T>(text, body->allowance());
          body->drop_text();
          return handle(app, payload, request);
        });
      },
      lan::kJsonBodyLimit);
}

// A route whose body is one JSON payload T, for the paired station.
template <class T>
Handler json_route(AppHandle& app, const Peers& peers, JsonHandler<T> handle) {
  return [&app, peers, handle = std::move(handle)](Call call) {
    read_json_body<T>(app, peers, std::move(call), {}, handle);
  };
}

// "/connect" is open to every peer. One that is not the paired station (a station pairing for the
// first time, or a stranger) has one body in memory at a time, within the budgets of all such
// bodies (held_body.hpp), so that strangers never take what the paired station needs; a body that
// does not name this clinic is refused without anything being kept of it. Which peer it is comes
// from the database, off the I/O thread.
Handler connect_route(AppHandle& app, Peers peers) {
  return [&app, peers](Call call) {
    auto shared = std::make_shared<Call>(std::move(call));
    peers->tasks.spawn([&app, peers, shared] {
      const http::Request& request = shared->request();
      BodyTerms terms;
      if (!from_paired_station(app, *peers, request)) {
        terms.slot = peers->bodies->begin_body(request.peer_address);
        if (!terms.slot) {
          constexpr std::string_view kBusy = "A request from this address is being read already";
          note_refusal(request, 503, kBusy);
          return answer(*shared, refusal_reply(503, kBusy));
        }
        terms.share = peers->bodies->open_share();
      }
      read_json_body<SecretaryState>(
          app, peers, std::move(*shared), std::move(terms),
          [peers](AppHandle& app, const SecretaryState& state, const http::Request& request) {
            Response reply = lan::connect(app, state, request.peer_address);
            if (reply.status == 200) peers->paired.remember(request.peer_address);
            return reply;
          },
          // Only a body that names this clinic is read into its record. Any other is refused as the
          // route refuses it, without keeping its bookings: for what is wrong with it, or else for
          // its clinic.
          [](AppHandle& app, json::CheckedText text) -> std::optional<Response> {
            const auto account = lan::stated_account(text);
            if (account && app.state().is_clinic_account(*account)) return std::nullopt;
            lan::check_json_payload_record<SecretaryState>(text);
            return lan::null_reply(400);
          });
    });
  };
}

// A route for the paired station that reads nothing from the body: the check and the work are
// one task.
Handler pinned_plain_route(AppHandle& app, Peers peers,
                           std::function<Response(AppHandle&, const http::Request&)> handle) {
  return [&app, peers, handle = std::move(handle)](Call call) {
    answer_later(*peers, std::move(call), [&app, peers, handle](const http::Request& request) {
      return from_paired_station(app, *peers, request) ? handle(app, request) : lan::null_reply(403);
    });
  };
}

Handler add_paper_route(AppHandle& app, const Peers& peers) {
  return [&app, peers](Call call) {
    const http::Request& request = call.request();
    std::string boundary;
    try {
      boundary = lan::form_boundary(request.header("Content-Type"));
      if (request.header_count("Content-Encoding") > 1) throw http::RequestRefused(400, "Only one Content-Encoding is read");
    } catch (const http::RequestRefused& refused) {
      return answer(call, refusal(refused));
    }
    // The station sent it while the doctor watched: closing the window lets it finish from its first
    // byte, and once the window is closed new forms are refused, so that the wait ends.
    std::shared_ptr<ExitGuard::Work> finishing;
    try {
      finishing = std::make_shared<ExitGuard::Work>();
    } catch (const ProgramStopping& stopping) {
      return answer(call, stopping_reply(stopping));
    }
    auto form = std::make_shared<http::MultipartSink>(std::move(boundary), get_app_paths().temp_dir_path,
                                                      lan::add_paper_form_limits());
    const std::uint64_t received_cap = lan::kFormDataLimit + lan::kFormFramingAllowance;
    auto sink = http::decoding_sink(lan::body_coding(request.header("Content-Encoding")), received_cap, form);
    // Only the connection holds the form from here: a form it refuses is gone before the refusal.
    call.read_body(
        std::move(sink),
        [&app, peers, form = std::move(form), finishing](Call call) {
          answer_later(*peers, std::move(call), [&app, form, finishing](const http::Request&) {
            // The form's temporary files are gone before the answer leaves, whatever it is.
            struct DropParts {
              http::MultipartSink& form;
              ~DropParts() { form.parts().clear(); }
            } drop{*form};
            lan::AddPaperForm fields = lan::read_add_paper_form(form->parts());
            return lan::add_paper(app, fields);
          });
        },
        received_cap);
  };
}

// Answers a CORS preflight for any path; anything else that matches no route is 404.
Response not_found_or_preflight(const http::Request& request) {
  if (request.method == "OPTIONS" && request.header("Access-Control-Request-Method")) {
    Response preflight;
    preflight.status = 200;
    preflight.header("Access-Control-Allow-Methods", std::string(*request.header("Access-Control-Request-Method")));
    if (const auto headers = request.header("Access-Control-Request-Headers")) {
      preflight.header("Access-Control-Allow-Headers", std::string(*headers));
    }
    preflight.header("Access-Control-Max-Age", "3600");
    preflight.header("Vary", "Access-Control-Request-Method, Access-Control-Request-Headers");
    return preflight;
  }
  Response missing;
  missing.status = 404;
  return missing;
}

http::Routes lan_routes(AppHandle& app, const Peers& peers) {
  using http::Request;
  http::Routes routes;
  routes.add("GET", "/discover", [](Call call) { answer(call, lan::discover()); });
  routes.add("POST", "/connect", connect_route(app, peers));
  routes.add("POST", "/open-visit/new",
             pinned(app, peers, json_route<Appointment>(app, peers, [](AppHandle& app, const Appointment& body, const Request&) {
                      return lan::open_visit_new(app, body);
                    })));
  routes.add("POST", "/open-visit/registered",
             pinned(app, peers, json_route<OpenVisit>(app, peers, [](AppHandle& app, const OpenVisit& body, const Request&) {
                      return lan::open_visit_registered(app, body);
                    })));
  routes.add("POST", "/open-visit/paused",
             pinned(app, peers, json_route<ResumeSession>(app, peers, [](AppHandle& app, const ResumeSession& body, const Request&) {
                      return lan::open_visit_paused(app, body);
                    })));
  routes.add("POST", "/add-paper", pinned(app, peers, add_paper_route(app, peers)));
  routes.add("GET", "/active-session",
             pinned_plain_route(app, peers, [](AppHandle& app, const Request&) { return lan::active_session(app); }));
  routes.add("GET", "/patient", pinned_plain_route(app, peers, [](AppHandle& app, const Request& request) {
               return lan::get_patient(app, lan::read_patient_query(request.query));
             }));
  routes.add("GET", "/tests",
             pinned_plain_route(app, peers, [](AppHandle& app, const Request&) { return lan::get_tests(app); }));
  routes.add("DELETE", "/visits/paused/{visit_id}", pinned_plain_route(app, peers, [](AppHandle& app, const Request& request) {
               const auto visit_id = http::percent_decode(request.path_parameter("visit_id"), false);
               if (!visit_id || !http::valid_utf8(*visit_id)) {
                 throw http::RequestRefused(400, "Path deserialize error: the visit id cannot be read");
               }
               return lan::delete_visit(app, *visit_id);
             }));
  routes.add("POST", "/message",
             pinned(app, peers, json_route<Message>(app, peers, [](AppHandle& app, const Message& body, const Request&) {
                      return lan::message(app, body);
                    })));
  routes.fallback([](Call call) { answer(call, not_found_or_preflight(call.request())); });
  return routes;
}

}  // namespace

std::uint16_t lan_port_from_environment() {
  const char* text = std::getenv("QUILLON_LAN_PORT");
  if (text == nullptr) return kLanPort;
  const std::string_view value(text);
  unsigned port = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || port > 65535) {
    throw Error(fmt::format("QUILLON_LAN_PORT is no port number: {}", value));
  }
  return static_cast<std::uint16_t>(port);
}

class LanServer::Impl {
 public:
  explicit Impl(AppHandle& app) : app_(app) {}
  // The application the work reaches goes after the server: the server ends its connections and
  // hooks, then waits for the work under way.
  ~Impl() {
    if (server_) server_->stop();
    peers_->tasks.stop();
  }

  void start(std::uint16_t port) {
    try {
      peers_->paired.remember(get_secretary_ip(*app_.state().pool));
    } catch (const std::exception& failure) {
      // Learnt again at the paired station's first request.
      logging::warn(kLogTarget, "The paired station's address could not be read: {}", failure.what());
    }
    http::ServerOptions options;
    options.address = "0.0.0.0";
    options.port = port;
    options.name = "lan";
    options.limits.body = lan::kJsonBodyLimit;
    options.limits.connections_per_peer = kStrangerConnections;
    options.limits.reserved_for_privileged = kPairedStationConnections;
    options.privileged_peer = [peers = peers_](std::string_view peer) { return peers->paired.is(peer); };
    options.privileged_request = [peers = peers_](const http::Request& request) {
      return peers->paired.is(request.peer_address);
    };
    options.refusal_reply = [](unsigned status, std::string_view text) {
      return with_cors(refusal_reply(status, text));
    };
    options.on_refusal = note_refusal;
    server_ = std::make_unique<http::Server>(http::Core::shared(), std::move(options), lan_routes(app_, peers_).handler());
    server_->start();
  }

  std::uint16_t port() const { return server_ ? server_->port() : 0; }

 private:
  AppHandle& app_;
  Peers peers_ = std::make_shared<LanPeers>();
  std::unique_ptr<http::Server> server_;
};

LanServer::LanServer(AppHandle& app) : impl_(std::make_unique<Impl>(app)) {}
LanServer::~LanServer() = default;
void LanServer::start(std::uint16_t port) { impl_->start(port); }
std::uint16_t LanServer::port() const { return impl_->port(); }

std::shared_ptr<LanServer> start_lan_server(AppHandle& app) {
  try {
    auto server = std::make_shared<LanServer>(app);
    server->start(lan_port_from_environment());
    logging::info(kLogTarget, "serving the secretary station on 0.0.0.0:{}", server->port());
    return server;
  } catch (const std::exception& failure) {
    logging::error(kLogTarget, "The LAN server is not started: {}", failure.what());
    return nullptr;
  }
}

}  // namespace quillon
