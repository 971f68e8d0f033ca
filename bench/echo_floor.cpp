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

#include <httplib.h>

#include "echo_server.hpp"

namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
  net::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  const auto port = acceptor.local_endpoint().port();
  std::thread server([&] { quillon::bench::serve_echo(acceptor); });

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
