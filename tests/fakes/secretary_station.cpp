/*
 * Imitates a secretary station over HTTP and, separately, a host that accepts connections but
 * stays silent. Requests of four methods all reach answer(), which records them, wakes waiting
 * tests and then picks a canned or built-in reply. Tests change the replies from their own thread
 * while server threads read them, so the mutex guards the settings and the request log. A station
 * can be stopped and started again on the same address, keeping both its settings and its log.
 */
#include "fakes/secretary_station.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "support/timing.hpp"

namespace quillon::testing {

// The process id separates test processes running at the same time, while repeated calls within
// one process agree.
std::string default_account_id() { return "clinic-" + std::to_string(::getpid()); }

void write_clinic_account(const std::filesystem::path& app_dir) {
  std::filesystem::create_directories(app_dir);
  std::ofstream(app_dir / "station-settings.json")
      << R"({"onlineServicesUrl":"https://services.tellaro.app","clinicAccountId":")" << default_account_id() << R"("})";
}

FakeSecretaryStation::FakeSecretaryStation(std::string host, std::string account_id, std::uint16_t port)
    : host_(std::move(host)), account_id_(std::move(account_id)), port_(port) {}

FakeSecretaryStation::~FakeSecretaryStation() { stop(); }

void FakeSecretaryStation::start() {
  // stop() discards the server, so each start builds a new one and registers its routes again.
  server_ = std::make_unique<httplib::Server>();
  server_->set_tcp_nodelay(true);
  const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    answer(request, response);
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);
  // Binding happens before the thread is created, so a port already in use throws here with
  // nothing left running.
  if (!server_->bind_to_port(host_, port_)) throw std::runtime_error("cannot listen on " + host_);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// May be called repeatedly or before start(), since each step checks for something to do. The
// thread uses the server, so it must be joined before the server is destroyed.
void FakeSecretaryStation::stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

void FakeSecretaryStation::set_version(std::string version) {
  std::lock_guard lock(mutex_);
  version_ = std::move(version);
}

void FakeSecretaryStation::set_pending_appointments_json(std::string json_array) {
  std::lock_guard lock(mutex_);
  pending_ = std::move(json_array);
}

// A second call for the same path replaces the first, and a canned answer takes precedence over
// the built-in one, even for "/discover".
void FakeSecretaryStation::set_canned(const std::string& path, Canned answer) {
  std::lock_guard lock(mutex_);
  canned_[path] = std::move(answer);
}

void FakeSecretaryStation::set_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

// Takes the mutex itself, so a caller must not already hold it. The pending appointments are
// inserted unquoted and must therefore be JSON text: the default "[]" gives
// "pendingAppointments":[] at the end.
std::string FakeSecretaryStation::state_json() const {
  std::lock_guard lock(mutex_);
  return R"({"version":")" + version_ + R"(","accountId":")" + account_id_ + R"(","ip":")" + host_ +
         R"(","pendingAppointments":)" + pending_ + "}";
}

void FakeSecretaryStation::answer(const httplib::Request& request, httplib::Response& response) {
  std::chrono::milliseconds delay;
  std::optional<Canned> canned;
  {
    // The delay and canned answer are copied under the lock, which is released before sleeping and
    // before state_json() locks again. A slow answer thus blocks neither other requests nor the
    // setters.
    std::lock_guard lock(mutex_);
    received_.push_back({request.method, request.path, request.body,
                         request.has_header("Content-Type")
                             ? std::optional<std::string>(request.get_header_value("Content-Type"))
                             : std::nullopt});
    delay = delay_;
    if (const auto found = canned_.find(request.path); found != canned_.end()) canned = found->second;
  }
  arrived_.notify_all();
  // The request is already recorded and announced by now, so wait_for() can succeed while the
  // client is still waiting for its reply.
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  if (canned) {
    response.status = canned->status;
    response.set_content(canned->body, canned->content_type);
  } else if (request.path == "/discover") {
    response.set_content(R"({"accountId":")" + account_id_ + R"("})", "application/json");
  } else if (request.path == "/connect" || request.path == "/ping") {
    response.set_content(state_json(), "application/json");
  } else {
    response.set_content("null", "application/json");
  }
}

std::vector<FakeSecretaryStation::Received> FakeSecretaryStation::received() const {
  std::lock_guard lock(mutex_);
  std::vector<Received> requests;
  for (const auto& request : received_) {
    if (request.path != "/discover") requests.push_back(request);
  }
  return requests;
}

// Unlike received(), this does return discovery probes when asked for "/discover".
std::vector<FakeSecretaryStation::Received> FakeSecretaryStation::received_on(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<Received> matching;
  for (const auto& request : received_) {
    if (request.path == path) matching.push_back(request);
  }
  return matching;
}

// Counts everything recorded since the last clear_received(), including requests that arrived
// before this call. With two already logged, waiting for two returns true at once.
bool FakeSecretaryStation::wait_for(const std::string& path, std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, testing::scaled(timeout), [&] {
    std::size_t seen = 0;
    for (const auto& request : received_) seen += request.path == path ? 1 : 0;
    return seen >= count;
  });
}

void FakeSecretaryStation::clear_received() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

// The kernel completes connections for a listening socket by itself. As nothing here accepts or
// reads them, a client connects successfully and then gets no reply.
SilentHost::SilentHost(const std::string& host, std::uint16_t port) {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket_, 64) != 0) {
    // The destructor does not run when a constructor throws, so the socket has to be closed here.
    if (socket_ >= 0) ::close(socket_);
    throw std::runtime_error("cannot listen on " + host);
  }
}

SilentHost::~SilentHost() { ::close(socket_); }

}  // namespace quillon::testing
