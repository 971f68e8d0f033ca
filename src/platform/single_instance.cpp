#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <utility>

#include <fmt/format.h>

#include "utils/error.hpp"
#include "utils/log.hpp"
#include "utils/panic.hpp"

namespace quillon::platform {
namespace {

constexpr std::string_view kLogTarget = "tellaro_quillon::platform::single_instance";
constexpr std::size_t kMaxHandOver = 1 << 20;
constexpr auto kConnectPatience = std::chrono::seconds(5);
constexpr int kExchangeTimeoutMs = 5000;

// A stable digest of the application folder (FNV-1a): the same folder gives the same names in
// every build of the program.
std::string folder_digest(const std::filesystem::path& app_dir) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char byte : app_dir.lexically_normal().string()) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return fmt::format("{:016x}", hash);
}

// What every name of the instance of one application folder starts with.
std::string instance_name(const std::string& digest) { return "tellaro-quillon-" + digest; }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

struct SocketAddress {
  sockaddr_un address{};
  socklen_t length = 0;
};

SocketAddress file_address(const std::string& path) {
  SocketAddress result;
  result.address.sun_family = AF_UNIX;
  std::memcpy(result.address.sun_path, path.c_str(), path.size() + 1);
  result.length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return result;
}

SocketAddress abstract_address(std::string_view name) {
  SocketAddress result;
  result.address.sun_family = AF_UNIX;
  const std::size_t size = std::min(name.size(), sizeof(result.address.sun_path) - 1);
  std::memcpy(result.address.sun_path + 1, name.data(), size);
  result.length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size);
  return result;
}

bool fits_socket_path(const std::filesystem::path& socket_file) {
  return socket_file.string().size() < sizeof(sockaddr_un::sun_path);
}

// Abstract names are one namespace for every user of the machine, so another user can bind ours
// first. The name in use is then published in this file of the private runtime folder.
std::filesystem::path name_file(const std::filesystem::path& runtime_dir, const std::string& digest) {
  return runtime_dir / (instance_name(digest) + ".name");
}

std::string read_published_name(const std::filesystem::path& file) {
  std::ifstream input(file);
  std::string name;
  std::getline(input, name);
  return name;
}

// Written beside and renamed, so that a second launch never reads half a name.
void publish_name(const std::filesystem::path& file, const std::string& name) {
  const auto pending = std::filesystem::path(file).concat(".new");
  Fd fd(::open(pending.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  const std::string line = name + "\n";
  if (fd.get() < 0 || ::write(fd.get(), line.data(), line.size()) != ssize_t(line.size()) ||
      ::rename(pending.c_str(), file.c_str()) != 0) {
    throw Error(fmt::format("cannot write {}: {}", file.string(), std::strerror(errno)));
  }
}

std::string random_suffix() {
  std::random_device device;
  return fmt::format("{:08x}{:08x}", device(), device());
}

// Where a second launch finds the running instance: the socket file when its path fits, else
// the abstract name that the running instance published (the usual one until it has).
SocketAddress running_instance_address(const std::filesystem::path& runtime_dir, const std::string& digest) {
  const auto socket_file = runtime_dir / (instance_name(digest) + ".sock");
  if (fits_socket_path(socket_file)) return file_address(socket_file.string());
  const std::string published = read_published_name(name_file(runtime_dir, digest));
  return abstract_address(published.empty() ? instance_name(digest) : published);
}

bool wait_for(int fd, short events, int timeout_ms) {
  pollfd entry{fd, events, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (!wait_for(fd, POLLOUT, kExchangeTimeoutMs)) return false;
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(std::size_t(sent));
  }
  return true;
}

std::string current_folder() {
  std::error_code error;
  auto folder = std::filesystem::current_path(error);
  return error ? std::string() : folder.string();
}

// Fields separated by NUL: the working folder, then every argument.
std::string encode(const std::vector<std::string>& arguments) {
  std::string bytes = current_folder();
  bytes.push_back('\0');
  for (const auto& argument : arguments) {
    bytes += argument;
    bytes.push_back('\0');
  }
  return bytes;
}

SecondLaunch decode(const std::string& bytes) {
  SecondLaunch launch;
  std::size_t start = 0;
  bool first = true;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    std::string field = bytes.substr(start, end - start);
    if (first) {
      launch.working_folder = std::move(field);
      first = false;
    } else {
      launch.arguments.push_back(std::move(field));
    }
    start = end + 1;
  }
  return launch;
}

// Whether the process at the other end of a connected socket runs as this user.
bool peer_is_this_user(int fd) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::getuid();
}

enum class HandOver { Taken, Ending, Failed };

// The second launch's side: whether the running instance took the hand-over, or is ending. The
// arguments (deep links) go only to a listener of this user, never to one that took the name.
HandOver hand_over(const std::filesystem::path& runtime_dir, const std::string& digest,
                   const std::vector<std::string>& arguments) {
  const auto give_up = std::chrono::steady_clock::now() + kConnectPatience;
  for (;;) {
    const SocketAddress address = running_instance_address(runtime_dir, digest);
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return HandOver::Failed;
    const bool connected =
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0;
    if (connected && peer_is_this_user(fd.get())) {
      if (!send_all(fd.get(), encode(arguments))) return HandOver::Failed;
      ::shutdown(fd.get(), SHUT_WR);
      char answer = 0;
      if (!wait_for(fd.get(), POLLIN, kExchangeTimeoutMs) || ::recv(fd.get(), &answer, 1, 0) != 1) {
        return HandOver::Failed;
      }
      return answer == '1' ? HandOver::Taken : answer == '0' ? HandOver::Ending : HandOver::Failed;
    }
    // The running instance may hold the lock but not listen (or publish its name) yet.
    if ((!connected && errno != ECONNREFUSED && errno != ENOENT && errno != EAGAIN) ||
        std::chrono::steady_clock::now() > give_up) {
      return HandOver::Failed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Binds the usual abstract name, or, when another process holds it, a name of our own choosing,
// and publishes the name bound. Throws when none can be bound.
void bind_abstract(int fd, const std::filesystem::path& runtime_dir, const std::string& digest) {
  const std::string usual = instance_name(digest);
  std::string name = usual;
  for (int attempt = 0;; ++attempt) {
    const SocketAddress address = abstract_address(name);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0) break;
    if (errno != EADDRINUSE || attempt == 8) {
      throw Error(fmt::format("cannot bind the instance socket @{}: {}", name, std::strerror(errno)));
    }
    // The lock is ours, so whoever holds the name is not an instance of this application folder.
    name = usual + "-" + random_suffix();
  }
  publish_name(name_file(runtime_dir, digest), name);
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::filesystem::path& runtime_dir,
                                                        const std::filesystem::path& app_dir,
                                                        const std::vector<std::string>& arguments) {
  std::error_code error;
  std::filesystem::create_directories(runtime_dir, error);
  if (error) {
    throw Error(fmt::format("cannot create the runtime folder {}: {}", runtime_dir.string(), error.message()));
  }
  const std::string digest = folder_digest(app_dir);
  const auto lock_file = runtime_dir / (instance_name(digest) + ".lock");
  const auto socket_file = runtime_dir / (instance_name(digest) + ".sock");

  Fd lock(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (lock.get() < 0) {
    throw Error(fmt::format("cannot open the instance lock {}: {}", lock_file.string(), std::strerror(errno)));
  }
  int locked;
  do {
    locked = ::flock(lock.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno != EWOULDBLOCK) {
      throw Error(fmt::format("cannot lock {}: {}", lock_file.string(), std::strerror(errno)));
    }
    const HandOver handed = hand_over(runtime_dir, digest, arguments);
    if (handed != HandOver::Ending) {
      if (handed == HandOver::Failed) std::fprintf(stderr, "Tellaro Quillon is already running but did not answer.\n");
      return nullptr;
    }
    std::fprintf(stderr, "Tellaro Quillon is finishing work its closed window left; it opens when that is done.\n");
    do {
      locked = ::flock(lock.get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) throw Error(fmt::format("cannot lock {}: {}", lock_file.string(), std::strerror(errno)));
  }

  auto instance = std::unique_ptr<SingleInstance>(new SingleInstance());
  instance->lock_fd_ = lock.release();
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) throw Error(fmt::format("cannot make the instance socket: {}", std::strerror(errno)));
  if (fits_socket_path(socket_file)) {
    // The lock is ours, so a socket file left here belongs to an instance that ended.
    ::unlink(socket_file.c_str());
    const SocketAddress address = file_address(socket_file.string());
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
      throw Error(fmt::format("cannot bind {}: {}", socket_file.string(), std::strerror(errno)));
    }
    instance->socket_file_ = socket_file;
  } else {
    bind_abstract(listener.get(), runtime_dir, digest);
  }
  if (::listen(listener.get(), 16) != 0) {
    throw Error(fmt::format("cannot listen on the instance socket: {}", std::strerror(errno)));
  }
  instance->listen_fd_ = listener.release();
  instance->stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (instance->stop_fd_ < 0) throw Error(fmt::format("cannot make an event fd: {}", std::strerror(errno)));
  return instance;
}

namespace detail {

std::string instance_socket_name(const std::filesystem::path& app_dir) { return instance_name(folder_digest(app_dir)); }

}  // namespace detail

void SingleInstance::listen(std::function<void(SecondLaunch)> on_second_launch) {
  listener_ = std::thread([this, callback = std::move(on_second_launch)] { serve(callback); });
}

void SingleInstance::serve(const std::function<void(SecondLaunch)>& on_second_launch) {
  for (;;) {
    pollfd entries[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      logging::error(kLogTarget, "waiting for a second launch failed: {}", std::strerror(errno));
      return;
    }
    if (entries[1].revents) return;
    if (!entries[0].revents) continue;

    Fd peer(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC));
    if (peer.get() < 0 || !peer_is_this_user(peer.get())) continue;
    std::string bytes;
    bool complete = false;
    char buffer[4096];
    while (bytes.size() <= kMaxHandOver && wait_for(peer.get(), POLLIN, kExchangeTimeoutMs)) {
      const ssize_t received = ::recv(peer.get(), buffer, sizeof(buffer), 0);
      if (received < 0 && errno == EINTR) continue;
      if (received <= 0) {
        complete = received == 0;
        break;
      }
      bytes.append(buffer, std::size_t(received));
    }
    if (!complete) continue;
    if (refusing_) {
      send_all(peer.get(), "0");
      continue;
    }
    send_all(peer.get(), "1");
    try {
      on_second_launch(decode(bytes));
    } catch (...) {
      log_panic(panic_description(std::current_exception(), std::source_location::current()));
    }
  }
}

SingleInstance::~SingleInstance() {
  if (listener_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(stop_fd_, &one, sizeof(one));
    listener_.join();
  }
  if (!socket_file_.empty()) ::unlink(socket_file_.c_str());
  for (int fd : {listen_fd_, stop_fd_, lock_fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace quillon::platform
