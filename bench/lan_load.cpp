// GET "/patient" of the LAN server under a bounded loopback load, beside the same query through
// /ipc: a clinic of 100,000 patients, `clients` connections each sending `requests` requests one
// after the other (kept alive, TCP_NODELAY), searches and pages drawn from the seeded patients.
// Prints requests per second and the p50 and p99 latencies in milliseconds.
//
//   unshare --net sh -c 'ip link set lo up; build/release/bench/lan_load [clients] [requests]'
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/com/server/main.hpp"
#include "core/state/app_state.hpp"
#include "platform/interface_server.hpp"
#include "seed.hpp"
#include "utils/helpers/database.hpp"
#include "utils/helpers/fs.hpp"
#include "utils/helpers/store.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Load {
  double requests_per_second = 0;
  quillon::bench::Figures figures;
  int failures = 0;
};

// `clients` threads, each with one kept-alive connection, each sending `requests` requests made
// by `make(random, client)`; `send` answers whether the reply was a 200.
template <class Send>
Load run_load(int clients, int requests, Send send) {
  std::vector<std::vector<double>> latencies(clients);
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  const auto started = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      std::mt19937 random(1000 + c);
      for (int r = 0; r < requests; ++r) {
        const auto sent = Clock::now();
        if (!send(c, random)) ++failures;
        latencies[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::vector<double> all;
  for (const auto& part : latencies) all.insert(all.end(), part.begin(), part.end());
  return {all.size() / seconds, quillon::bench::figures_of(all), failures};
}

}  // namespace

int main(int argc, char** argv) {
  const int clients = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  const int requests = argc > 2 ? std::max(1, std::atoi(argv[2])) : 250;
  const std::filesystem::path folder = quillon::bench::data_folder();
  if (folder.empty()) return 1;

  const quillon::AppPaths paths = quillon::ensure_app_folders();
  auto pool = quillon::init_database(paths.database_file_path, [] {});
  quillon::bench::Seeder seeder(*pool, 20240101);
  seeder.catalogs(1000);
  seeder.patients(100000, 2);
  seeder.finish();
  // Requests come from the loopback address, paired as the station.
  quillon::config_set(*pool, "secretary_ip", "127.0.0.1");

  quillon::AppHandle app;
  app.manage(quillon::AppState{pool, "bench"});
  quillon::LanServer lan(app);
  lan.start(0);
  quillon::platform::InterfaceServer server(app, paths.app_dir,
                                            {.online_services_host = "online.example.test", .port = 0});
  server.start();
  const std::string token = server.open_window("main");

  // The mixed load: a quarter deep pages of everything, a quarter the first page, half a search
  // for a name fragment or a phone prefix. The light load asks the first page only, so that the
  // servers' own cost shows beside the query's.
  bool light = false;
  const auto search_of = [&](std::mt19937& random) -> std::pair<std::string, int> {
    if (light) return {"", 1};
    const auto& names = seeder.patient_names();
    const auto& phones = seeder.patient_phones();
    switch (random() % 4) {
      case 0: return {"", static_cast<int>(random() % 5000) + 1};
      case 1: return {"", 1};
      case 2: return {names[random() % names.size()].substr(0, 4), 1};
      default: return {phones[random() % phones.size()].substr(0, 6), 1};
    }
  };

  std::vector<std::unique_ptr<httplib::Client>> lan_clients;
  std::vector<std::unique_ptr<httplib::Client>> ipc_clients;
  for (int c = 0; c < clients; ++c) {
    for (auto* list : {&lan_clients, &ipc_clients}) {
      auto client = std::make_unique<httplib::Client>(std::string("127.0.0.1"),
                                                      list == &lan_clients ? lan.port() : server.port());
      client->set_tcp_nodelay(true);
      client->set_keep_alive(true);
      client->set_read_timeout(60, 0);
      list->push_back(std::move(client));
    }
  }

  const httplib::Headers headers{{"Authorization", "Bearer " + token}};
  const auto lan_send = [&](int c, std::mt19937& random) {
    const auto [search, page] = search_of(random);
    const std::string target = "/patient?" + httplib::detail::params_to_query_str(
                                                 {{"q", search}, {"page", std::to_string(page)}});
    const auto reply = lan_clients[c]->Get(target.c_str());
    return reply && reply->status == 200;
  };
  const auto ipc_send = [&](int c, std::mt19937& random) {
    const auto [search, page] = search_of(random);
    const auto body = nlohmann::json({{"page", page}, {"search", search}, {"sortBy", "full_name ASC"}}).dump();
    const auto reply = ipc_clients[c]->Post("/ipc/patients_list", headers, body, "application/json");
    return reply && reply->status == 200;
  };
  const auto print = [](const char* label, const Load& load) {
    std::printf("  %-34s %8.0f requests/s  p50 %7.2f ms  p99 %7.2f ms  failures %d\n", label,
                load.requests_per_second, load.figures.p50, load.figures.p99, load.failures);
  };
  std::printf("100,000 patients, %d clients x %d requests each\n", clients, requests);
  int failures = 0;
  for (const bool first_page_only : {true, false}) {
    light = first_page_only;
    const Load lan_load = run_load(clients, requests, lan_send);
    const Load ipc_load = run_load(clients, requests, ipc_send);
    print(light ? "LAN GET /patient, first page" : "LAN GET /patient, mixed", lan_load);
    print(light ? "/ipc patients_list, first page" : "/ipc patients_list, mixed", ipc_load);
    failures += lan_load.failures + ipc_load.failures;
  }
  server.stop();
  std::filesystem::remove_all(folder);
  return failures == 0 ? 0 : 1;
}
