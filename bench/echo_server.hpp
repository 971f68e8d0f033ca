#pragma once

// A bare Boost.Beast loopback server that echoes each POST body: the floor under the /ipc
// round trip (bench/echo_floor in a process of its own, bench/ipc_latency in the same process).
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace quillon::bench {

// One connection at a time, synchronously: the least a Beast server can do per request. Returns
// when the acceptor is closed.
inline void serve_echo(boost::asio::ip::tcp::acceptor& acceptor) {
  namespace beast = boost::beast;
  namespace http = beast::http;
  using tcp = boost::asio::ip::tcp;
  while (true) {
    tcp::socket socket(acceptor.get_executor());
    beast::error_code error;
    acceptor.accept(socket, error);
    if (error) return;
    socket.set_option(tcp::no_delay(true));
    beast::flat_buffer buffer;
    while (true) {
      http::request<http::string_body> request;
      http::read(socket, buffer, request, error);
      if (error) break;
      http::response<http::string_body> response(http::status::ok, request.version());
      response.set(http::field::content_type, "application/json");
      response.keep_alive(request.keep_alive());
      response.body() = std::move(request.body());
      response.prepare_payload();
      http::write(socket, response, error);
      if (error || !response.keep_alive()) break;
    }
  }
}

}  // namespace quillon::bench
