// Times the catalog lists on a large catalog: 100,000 drugs (Latin and Arabic names), 20,000
// patients and 100,000 patient-drug links, in a migrated database in a temporary application
// folder. Each list call is made through the dispatcher (as a task, answered once) and through
// /ipc over loopback (one kept-alive connection, TCP_NODELAY, the window token). Prints p50 and
// p99 in milliseconds. The full list is also timed on its first calls in the process, as they fall
// on worker threads that have not run it yet, beside its floor: the same statement run and written
// as JSON straight on one connection.
//
//   unshare --net sh -c 'ip link set lo up; build/bench/bench/catalog_latency [calls] [--without-indexes]'
//
// --without-indexes drops the catalog indexes before measuring, to compare with the schema without
// them; --without-name-indexes drops only those that keep the entries in name order.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "core/state/app_state.hpp"
#include "ipc_bench.hpp"
#include "seed.hpp"
#include "utils/helpers/database.hpp"
#include "utils/helpers/db.hpp"
#include "utils/helpers/fs.hpp"
#include "utils/helpers/uuid.hpp"
#include "utils/json/writer.hpp"

namespace {

using quillon::bench::Clock;
using quillon::bench::Case;

constexpr int kDrugs = 100000;
constexpr int kPatients = 20000;
constexpr int kLinks = 100000;

void seed(quillon::db::Pool& pool) {
  using quillon::bench::insert_rows;
  std::mt19937 random(20240101);
  auto word = [&] { return std::string(quillon::bench::drug_word(random)); };
  auto connection = pool.acquire();
  quillon::db::Transaction transaction(*connection);
  std::vector<std::string> drugs;
  drugs.reserve(kDrugs);
  insert_rows(*connection, R"(INSERT INTO drugs (id, name) VALUES (?, ?))", kDrugs,
              [&](quillon::db::Statement& insert, int i) {
                drugs.push_back(quillon::new_uuid_v4());
                insert.bind_text(1, drugs.back()).bind_text(2, fmt::format("{} {} {}", word(), i, word()));
              });
  const std::vector<std::string> patients = quillon::bench::insert_numbered_patients(*connection, kPatients);
  insert_rows(*connection, R"(INSERT INTO patients__drugs (id, patient_id, drug_id) VALUES (?, ?, ?))", kLinks,
              [&](quillon::db::Statement& insert, int) {
                insert.bind_text(1, quillon::new_uuid_v4())
                    .bind_text(2, patients[random() % patients.size()])
                    .bind_text(3, drugs[random() % drugs.size()]);
              });
  transaction.commit();
  connection->exec("ANALYZE");
}

// The full drug list's floor: its statement, every row written as {"id","name"} JSON.
std::size_t full_list_floor(quillon::db::Connection& connection) {
  auto statement = connection.prepare(R"(SELECT id, name FROM "drugs" WHERE "is_deleted" = FALSE ORDER BY "name" ASC)");
  std::string out = "[";
  const auto text = [&](int column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement.raw(), column));
    return std::string_view(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement.raw(), column)));
  };
  while (statement.step()) {
    out += out.size() == 1 ? "{\"id\":" : ",{\"id\":";
    quillon::json::write_string(out, text(0));
    out += ",\"name\":";
    quillon::json::write_string(out, text(1));
    out += '}';
  }
  out += ']';
  return out.size();
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 200;
  const char* dropped = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--without-indexes") == 0) {
      dropped = "";
    } else if (std::strcmp(argv[i], "--without-name-indexes") == 0) {
      dropped = "_live_by_name";
    } else {
      calls = std::max(1, std::atoi(argv[i]));
    }
  }
  const std::filesystem::path folder = quillon::bench::data_folder();
  if (folder.empty()) return 1;

  {
    const quillon::AppPaths paths = quillon::ensure_app_folders();
    auto pool = quillon::init_database(paths.database_file_path, [] {});
    const auto seeding = Clock::now();
    seed(*pool);
    if (dropped) quillon::bench::drop_indexes_containing(*pool, dropped);
    std::printf("seeded %d drugs, %d patients, %d links in %.1f s%s\n", kDrugs, kPatients, kLinks,
                std::chrono::duration<double>(Clock::now() - seeding).count(),
                dropped ? (*dropped ? " (name-order indexes dropped)" : " (catalog indexes dropped)") : "");

    quillon::AppHandle app;
    app.manage(quillon::AppState{pool});
    quillon::bench::LoopbackIpc ipc(app, paths.app_dir);

    // First: the full list before any call has warmed a worker thread, a connection or the heap.
    {
      constexpr int kFirstCalls = 32;
      std::vector<double> first;
      for (int i = 0; i < kFirstCalls; ++i) {
        const auto start = Clock::now();
        quillon::bench::dispatch(app, "drugs_list_all", "{}");
        first.push_back(quillon::bench::millis_since(start));
      }
      const double first_max = *std::max_element(first.begin(), first.end());
      const auto cold = quillon::bench::figures_of(first);
      auto connection = pool->acquire();
      const auto floor = quillon::bench::time_runs([&] { full_list_floor(*connection); }, kFirstCalls);
      std::printf("full list, first %d calls: p50 %.2f p99 %.2f max %.2f ms; SQL+JSON floor p50 %.2f p99 %.2f ms "
                  "(p99 ratio %.2f)\n",
                  kFirstCalls, cold.p50, cold.p99, first_max, floor.p50, floor.p99, cold.p99 / floor.p99);
    }

    const Case cases[] = {
        {"page 1, no search", "drugs_list", R"({"search":"","page":1})", 1},
        {"page 2500, no search", "drugs_list", R"({"search":"","page":2500})", 1},
        {"page 5000, no search", "drugs_list", R"({"search":"","page":5000})", 1},
        {"page 1, \"asp\"", "drugs_list", R"({"search":"asp","page":1})", 1},
        {"page 1, \"Penicillin 4711\"", "drugs_list", R"({"search":"Penicillin 4711","page":1})", 1},
        {"page 1, \"باراسيتامول 9\"", "drugs_list", R"({"search":"باراسيتامول 9","page":1})", 1},
        {"page 1, no match", "drugs_list", R"({"search":"zzz","page":1})", 1},
        {"page 1, \"i_i%n\"", "drugs_list", R"({"search":"i_i%n","page":1})", 1},
        {"full list (100,000)", "drugs_list_all", "{}", 10},
    };
    std::printf("%d calls per list (a tenth for the full list), milliseconds\n", calls);
    quillon::bench::print_case_timings(app, ipc, cases, calls, false);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
