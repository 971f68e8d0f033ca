// The floor under bench/ipc_latency: a bare Boost.Beast loopback server that echoes each POST
// body, timed with the same client, connection and call count. What /ipc adds over this is
// the interface server's own cost.
//
//   unshare --net sh -c 'ip link set lo up; build/release/bench/echo_floor [calls]'
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <httplib.h>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// One connection at a time, synchronously: the least a Beast server can do per request.
void serve(tcp::acceptor& acceptor) {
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

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
  net::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  const auto port = acceptor.local_endpoint().port();
  std::thread server([&] { serve(acceptor); });

  httplib::Client client(std::string("127.0.0.1"), port);
  client.set_tcp_nodelay(true);
  client.set_keep_alive(true);
  for (int i = 0; i < 200; ++i) client.Post("/echo", "{}", "application/json");
  std::vector<double> micros;
  micros.reserve(calls);
  for (int i = 0; i < calls; ++i) {
    const auto start = Clock::now();
    const auto response = client.Post("/echo", "{}", "application/json");
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (!response || response->status != 200) return 1;
  }
  std::sort(micros.begin(), micros.end());
  double mean = 0;
  for (const double m : micros) mean += m;
  std::printf("%d calls, microseconds\n%-22s %8s %8s %8s\n%-22s %8.1f %8.1f %8.1f\n", calls, "", "p50", "p99", "mean",
              "echo floor", micros[micros.size() / 2], micros[std::min(micros.size() - 1, micros.size() * 99 / 100)],
              mean / static_cast<double>(micros.size()));
  // The server thread is still blocked in accept: leave without unwinding under it.
  std::fflush(stdout);
  std::_Exit(0);
}
