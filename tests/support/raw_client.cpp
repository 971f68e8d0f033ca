/*
 * Speaks raw bytes to a server on the loopback address, so that tests control exactly what is sent
 * and when. The reading methods add to one buffer, received_, and only next_reply() takes bytes
 * out of it, so the others can look at a reply without using it up. A descriptor of -1 marks a
 * closed client. HeldPort is separate: it occupies a port and accepts nothing.
 */
#include "support/raw_client.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillon::testing {

// Connects during construction; when the bind or the connect fails, the client is left closed.
RawClient::RawClient(std::uint16_t port, const char* from) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (from) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    // The source must be bound before connecting. Its port stays 0, which lets the kernel choose
    // one.
    if (::inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      close();
      return;
    }
  }
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) close();
}

RawClient::~RawClient() { close(); }

HeldPort::HeldPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Binding to port 0 makes the kernel pick a free port, so getsockname() is needed to learn
  // which. port_ is set only when all three calls succeed.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 1) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port_ = ntohs(address.sin_port);
  }
}

HeldPort::~HeldPort() {
  if (fd_ >= 0) ::close(fd_);
}

void RawClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Blocks until all bytes are handed to the kernel, going on after partial sends; false means that
// some may not have been sent.
bool RawClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (fd_ < 0) return false;
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test process.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Makes one attempt without waiting: the count taken, 0 when the socket's buffer is full, or
// nothing when the connection is closed or broken.
std::optional<std::size_t> RawClient::send_now(std::string_view bytes) {
  if (fd_ < 0) return std::nullopt;
  while (true) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return std::nullopt;
  }
}

// Cuts one whole reply off the front of the buffer, reading more as needed. The buffer is checked
// before the time and the descriptor, so a reply already received is returned even with no time
// left.
std::optional<std::string> RawClient::next_reply(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto head_end = received_.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      std::size_t length = 0;
      std::string head = received_.substr(0, head_end);
      for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const auto field = head.find("\r\ncontent-length:");
      // The 17 is the length of the searched text, line break included. Without this field the
      // length stays 0 and the reply ends with its header block.
      if (field != std::string::npos) length = std::stoul(head.substr(field + 17));
      // For "HTTP/1.1 200 OK", "Content-Length: 5" and the body "hello", head_end is 34, so the
      // reply is complete at 34 + 4 + 5 = 43 bytes.
      if (received_.size() >= head_end + 4 + length) {
        std::string reply = received_.substr(0, head_end + 4 + length);
        // Bytes past this reply stay as the start of the next one, as happens with pipelined
        // requests.
        received_.erase(0, reply.size());
        return reply;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (fd_ < 0 || left.count() <= 0) return std::nullopt;
    pollfd poll_fd{fd_, POLLIN, 0};
    if (::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[16384];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    received_.append(buffer, static_cast<std::size_t>(got));
  }
}

// Returns all that the buffer holds, earlier bytes included, whether or not `until` was found. An
// empty `until` reads on until the connection ends or time runs out.
std::string RawClient::receive(std::chrono::milliseconds timeout, std::string_view until) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (fd_ >= 0 && (until.empty() || received_.find(until) == std::string::npos)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd poll_fd{fd_, POLLIN, 0};
    if (::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[16384];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    received_.append(buffer, static_cast<std::size_t>(got));
  }
  return received_;
}

std::optional<int> RawClient::status(std::chrono::milliseconds timeout) {
  const std::string text = receive(timeout, "\r\n");
  // The prefix takes 9 characters and the code 3 more, hence 12: "HTTP/1.1 404 Not Found" gives
  // 404.
  if (!text.starts_with("HTTP/1.1 ") || text.size() < 12) return std::nullopt;
  return std::stoi(text.substr(9, 3));
}

// Data still arriving is kept in the buffer while waiting for the end. A receive error counts as
// closed too, as does a client that has no descriptor.
bool RawClient::closed_by_peer(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (fd_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd poll_fd{fd_, POLLIN, 0};
    if (::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) return true;
    received_.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

}  // namespace quillon::testing
