// Times the patient, operation and drug lists on a large clinic: 100,000 patients with their
// medical-history links, 50,000 operations, 200,000 papers and 100,000 drugs, in a migrated
// database in a temporary application folder. Each call is made through /ipc over loopback (one
// kept-alive connection, TCP_NODELAY, the window token) and through the dispatcher; the same
// queries are also run straight in SQLite (the floor: the command's page and count statements,
// and for comparison the plain LIKE scan without the trigram index). Prints p50 and p99 in
// milliseconds.
//
//   unshare --net sh -c 'ip link set lo up; build/release/bench/patients_latency [calls]'
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/handlers/dispatch.hpp"
#include "core/state/app_state.hpp"
#include "platform/interface_server.hpp"
#include "seed.hpp"
#include "utils/helpers/database.hpp"
#include "utils/helpers/db.hpp"
#include "utils/helpers/fs.hpp"
#include "utils/helpers/substring_search.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using quillon::bench::dispatch;
using quillon::bench::figures_of;
using quillon::bench::Figures;

double millis_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs `sql` with `values` to its end, reading every column of every row.
std::size_t run_query(quillon::db::Connection& connection, const std::string& sql,
                      const std::vector<quillon::db::Value>& values) {
  auto statement = connection.prepare(sql);
  statement.bind_all(values);
  std::size_t rows = 0;
  while (statement.step()) {
    for (int c = 0; c < statement.column_count(); ++c) (void)statement.column_value(c);
    ++rows;
  }
  return rows;
}

// The statements of one patient search as the command runs them, narrowed or scanning.
std::vector<std::pair<std::string, std::vector<quillon::db::Value>>> patient_search_sql(const std::string& search,
                                                                                       bool narrowed) {
  const std::string match = R"(("full_name" LIKE ? OR "phone_number" LIKE ? OR "file_code" LIKE ?))";
  std::string condition;
  std::vector<quillon::db::Value> values;
  if (!search.empty()) {
    condition = "WHERE " + match;
    auto narrowing = quillon::search::narrowing(quillon::Table::Patients, "rowid", search);
    if (narrowed && narrowing) {
      condition = fmt::format("WHERE {} AND {}", narrowing->condition, match);
      values.emplace_back(narrowing->query);
    }
    values.insert(values.end(), 3, quillon::db::Value(quillon::search::contains_pattern(search)));
  }
  auto page_values = values;
  page_values.emplace_back(20);
  page_values.emplace_back(0);
  return {{fmt::format(R"(SELECT "id", "file_code", "full_name", "phone_number", "birth_date", "gender", "address", )"
                       R"("created_at" FROM "patients" {} ORDER BY full_name ASC LIMIT ? OFFSET ?)",
                       condition),
           page_values},
          {fmt::format(R"(SELECT COUNT(*) AS count FROM "patients" {})", condition), values}};
}

std::vector<std::pair<std::string, std::vector<quillon::db::Value>>> drug_search_sql(const std::string& search,
                                                                                    bool narrowed) {
  std::string condition = "WHERE name LIKE ? AND is_deleted = FALSE";
  std::vector<quillon::db::Value> values;
  auto narrowing = quillon::search::narrowing(quillon::Table::Drugs, "rowid", search);
  if (narrowed && narrowing) {
    condition = fmt::format("WHERE {} AND name LIKE ? AND is_deleted = FALSE", narrowing->condition);
    values.emplace_back(narrowing->query);
  }
  values.emplace_back(quillon::search::contains_pattern(search));
  auto page_values = values;
  page_values.emplace_back(20);
  page_values.emplace_back(0);
  return {{fmt::format(R"(SELECT c.id AS id, c.name AS name, COUNT(r.id) AS count FROM )"
                       R"((SELECT id, name FROM "drugs" {} ORDER BY id LIMIT ? OFFSET ?) AS c )"
                       R"(LEFT JOIN "patients__drugs" AS l ON l."drug_id" = c.id LEFT JOIN "patients" AS r )"
                       R"(ON r.id = l."patient_id" GROUP BY c.id ORDER BY c.id)",
                       condition),
           page_values},
          {fmt::format(R"(SELECT COUNT(*) AS count FROM "drugs" {})", condition), values}};
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 200;
  if (argc > 1) calls = std::max(5, std::atoi(argv[1]));
  char folder[] = "/tmp/quillon-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  setenv("XDG_DATA_HOME", folder, 1);

  const quillon::AppPaths paths = quillon::ensure_app_folders();
  auto pool = quillon::init_database(paths.database_file_path, [] {});
  const auto seeding = Clock::now();
  quillon::bench::Seeder seeder(*pool, 20240101);
  seeder.catalogs(100000);
  seeder.patients(100000, 2);
  seeder.operations(50000);
  seeder.papers(200000);
  seeder.finish();
  std::printf("seeded 100,000 patients (0-2 links per list), 50,000 operations, 200,000 papers, 100,000 drugs "
              "in %.1f s\n",
              millis_since(seeding) / 1000);

  quillon::AppHandle app;
  app.manage(quillon::AppState{pool});
  quillon::platform::InterfaceServer server(app, paths.app_dir,
                                            {.online_services_host = "online.example.test", .port = 0});
  server.start();
  const std::string token = server.open_window("main");
  httplib::Client client(std::string("127.0.0.1"), server.port());
  client.set_tcp_nodelay(true);
  client.set_keep_alive(true);
  client.set_read_timeout(60, 0);
  const httplib::Headers headers{{"Authorization", "Bearer " + token}};

  const std::string phone = seeder.patient_phones()[4711].substr(0, 8);
  const std::string patient = seeder.patient_ids()[4711];
  const auto patients_list = [](const std::string& search) {
    return nlohmann::json({{"page", 1}, {"search", search}, {"sortBy", "full_name ASC"}}).dump();
  };
  struct Case {
    std::string label;
    std::string command;
    std::string body;
    // The statements straight in SQLite: as the command runs them, and as a plain scan.
    std::vector<std::pair<std::string, std::vector<quillon::db::Value>>> floor;
    std::vector<std::pair<std::string, std::vector<quillon::db::Value>>> scan;
  };
  std::vector<Case> cases;
  for (const auto& [label, search] : std::vector<std::pair<std::string, std::string>>{
           {"patients, no search", ""},
           {"patients, one word", "Haddad"},
           {"patients, two words", "Layla Haddad"},
           {"patients, phone " + phone, phone},
           {"patients, Arabic", "فاطمة الحسيني"},
           {"patients, no match", "Zzyzx"},
           {"patients, 2 letters", "om"}}) {
    cases.push_back({label, "patients_list", patients_list(search), patient_search_sql(search, true),
                     patient_search_sql(search, false)});
  }
  cases.push_back({"patients_retrieve", "patients_retrieve", nlohmann::json({{"id", patient}}).dump(), {}, {}});
  cases.push_back({"drugs, two words", "drugs_list", R"({"search":"Penicillin 4711","page":1})",
                   drug_search_sql("Penicillin 4711", true), drug_search_sql("Penicillin 4711", false)});
  cases.push_back({"drugs, one word", "drugs_list", R"({"search":"Aspirin","page":1})",
                   drug_search_sql("Aspirin", true), drug_search_sql("Aspirin", false)});
  cases.push_back({"operations, search", "operations_list",
                   R"({"page":1,"status":"Scheduled","sortBy":"datetime ASC","search":"Haddad",)"
                   R"("duration":{"from":null,"to":null}})",
                   {}, {}});
  cases.push_back({"papers_list", "papers_list", nlohmann::json({{"patientId", patient}}).dump(), {}, {}});
  cases.push_back({"patients_statistics", "patients_statistics", "{}", {}, {}});

  const auto time_sql = [&](const auto& statements, int n) {
    auto connection = pool->acquire();
    std::vector<double> millis;
    for (int i = 0; i < n + 3; ++i) {
      const auto start = Clock::now();
      for (const auto& [sql, values] : statements) run_query(*connection, sql, values);
      if (i >= 3) millis.push_back(millis_since(start));
    }
    return figures_of(millis);
  };

  std::printf("%d calls each, milliseconds\n", calls);
  std::printf("%-36s %9s %9s %9s %9s %9s %9s %7s %9s\n", "call", "ipc p50", "ipc p99", "disp p50", "disp p99",
              "sql p50", "sql p99", "ipc/sql", "scan p50");
  for (const Case& c : cases) {
    std::vector<double> direct;
    std::vector<double> over_ipc;
    for (int i = 0; i < 3; ++i) dispatch(app, c.command, c.body);
    for (int i = 0; i < calls; ++i) {
      const auto start = Clock::now();
      dispatch(app, c.command, c.body);
      direct.push_back(millis_since(start));
    }
    const std::string path = "/ipc/" + c.command;
    for (int i = 0; i < calls; ++i) {
      const auto start = Clock::now();
      const auto response = client.Post(path.c_str(), headers, c.body, "application/json");
      over_ipc.push_back(millis_since(start));
      if (!response || response->status != 200) {
        std::fprintf(stderr, "%s: unexpected answer over /ipc\n", c.command.c_str());
        return 1;
      }
    }
    const Figures d = figures_of(direct);
    const Figures h = figures_of(over_ipc);
    if (c.floor.empty()) {
      std::printf("%-36s %9.2f %9.2f %9.2f %9.2f %9s %9s %7s %9s\n", c.label.c_str(), h.p50, h.p99, d.p50, d.p99, "-",
                  "-", "-", "-");
      continue;
    }
    const Figures f = time_sql(c.floor, calls);
    const Figures s = time_sql(c.scan, std::max(5, calls / 10));
    std::printf("%-36s %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %7.2f %9.2f\n", c.label.c_str(), h.p50, h.p99, d.p50,
                d.p99, f.p50, f.p99, h.p50 / f.p50, s.p50);
  }
  server.stop();
  std::filesystem::remove_all(folder);
  return 0;
}
