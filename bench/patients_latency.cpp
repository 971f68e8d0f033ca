// Times the patient, operation and drug lists on a large clinic: 100,000 patients with their
// medical-history links, 50,000 operations, 200,000 papers and 100,000 drugs, in a migrated
// database in a temporary application folder. Each call is made through /ipc over loopback (one
// kept-alive connection, TCP_NODELAY, the window token) and through the dispatcher; the same
// queries are also run straight in SQLite (the floor: the command's page and count statements,
// and for comparison the plain LIKE scan without the trigram index). Prints p50 and p99 in
// milliseconds.
//
//   unshare --net sh -c 'ip link set lo up; build/release/bench/patients_latency [calls] [--keep]'
//
// --keep leaves the seeded database in place and prints its path.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/state/app_state.hpp"
#include "ipc_bench.hpp"
#include "seed.hpp"
#include "utils/helpers/database.hpp"
#include "utils/helpers/db.hpp"
#include "utils/helpers/fs.hpp"
#include "utils/helpers/substring_search.hpp"

namespace {

using quillon::bench::Clock;
using quillon::bench::Figures;
using quillon::bench::millis_since;
using quillon::bench::time_dispatch;

// Runs `sql` with `values` to its end, reading every column of every row.
std::size_t run_query(quillon::db::Connection& connection, const std::string& sql,
                      const std::vector<quillon::db::Value>& values) {
  // SQLite hands over a column only when asked for it, so reading them all puts that work in the
  // measured time, as a command that returns the rows has to pay for it too.
  auto statement = connection.prepare(sql);
  statement.bind_all(values);
  std::size_t rows = 0;
  while (statement.step()) {
    for (int c = 0; c < statement.column_count(); ++c) (void)statement.column_value(c);
    ++rows;
  }
  return rows;
}

using Statements = std::vector<std::pair<std::string, std::vector<quillon::db::Value>>>;

// Runs `statements` in order, each to its end.
void run_all(quillon::db::Connection& connection, const Statements& statements) {
  for (const auto& [sql, values] : statements) run_query(connection, sql, values);
}

// Holds three placeholders, so a statement that uses it needs the pattern bound three times. The
// outer parentheses keep the ORs together if another condition is joined with AND.
constexpr const char* kPatientMatch = R"(("full_name" LIKE ? OR "phone_number" LIKE ? OR "file_code" LIKE ?))";

// One patient search page as the command runs it: the matches (through the index), then the
// page, cut from the matches, or walked in name order when the matches are many.
void patient_search_floor(quillon::db::Connection& connection, const std::string& search) {
  using namespace quillon;
  constexpr const char* kColumns =
      R"(SELECT "id", "file_code", "full_name", "phone_number", "birth_date", "gender", "address", "created_at" )";
  // Without a search the count covers the whole table, and the page comes from walking
  // patients_by_full_name, which needs no sort and stops after 20 rows. INDEXED BY makes SQLite
  // refuse the statement if that index can't serve it, rather than quietly choose another plan.
  if (search.empty()) {
    count_rows(connection, Table::Patients, "");
    run_query(connection,
              fmt::format(R"({} FROM "patients" INDEXED BY patients_by_full_name ORDER BY full_name ASC LIMIT 20 )"
                          "OFFSET 0",
                          kColumns),
              {});
    return;
  }
  std::vector<db::Value> values(3, db::Value(search::contains_pattern(search)));
  std::string condition = fmt::format("WHERE {}", kPatientMatch);
  // matches tests false when there is no row set to use; the total then comes from a COUNT with
  // the LIKE condition. A set that is present but has no rows gives a total of 0.
  const auto matches = search::matching_rowids(connection, Table::Patients, search, kPatientMatch, values);
  const auto total =
      matches ? static_cast<std::int32_t>(matches->size())
              : db::fetch_count(connection,
                                fmt::format(R"(SELECT COUNT(*) AS count FROM "patients" INDEXED BY patients_by_full_name {})",
                                            condition),
                                values);
  // The 0 and 20 repeat the OFFSET and LIMIT of the page query below and have to change with them.
  const bool walk = search::walk_in_order(connection, Table::Patients, total, 0, 20);
  // Condition and values are replaced together, since the LIKE condition takes three bound values
  // and the rowid set one. Otherwise the LIKE condition stays: a walk tests rows in name order
  // until 20 match, and without matches or a walk SQLite picks its own plan.
  if (!walk && matches) {
    auto set = search::rowid_set("rowid", *matches);
    condition = fmt::format("WHERE {}", set.condition);
    values = {set.value};
  }
  run_query(connection,
            fmt::format(R"({} FROM "patients" {} {} ORDER BY full_name ASC LIMIT 20 OFFSET 0)", kColumns,
                        walk ? "INDEXED BY patients_by_full_name" : "", condition),
            values);
}

// The same page and count by a plain LIKE scan, without the index.
Statements patient_search_scan(const std::string& search) {
  // The page statement comes first, then the count, both with the same three values. Neither names
  // an index, so the plan is left to SQLite.
  const std::vector<quillon::db::Value> values(3, quillon::db::Value(quillon::search::contains_pattern(search)));
  return {{fmt::format(R"(SELECT "id", "file_code", "full_name", "phone_number", "birth_date", "gender", "address", )"
                       R"("created_at" FROM "patients" WHERE {} ORDER BY full_name ASC LIMIT 20 OFFSET 0)",
                       kPatientMatch),
           values},
          {fmt::format(R"(SELECT COUNT(*) AS count FROM "patients" WHERE {})", kPatientMatch), values}};
}

// One drug search page as the catalog engine runs it.
void drug_search_floor(quillon::db::Connection& connection, const std::string& search) {
  using namespace quillon;
  // The test for deleted drugs is part of the match, so rowids found with it need no such test
  // when they replace the condition below.
  constexpr std::string_view kMatch = "name LIKE ? AND is_deleted = FALSE";
  std::vector<db::Value> values{db::Value(search::contains_pattern(search))};
  std::string condition = fmt::format("WHERE {}", kMatch);
  const auto matches = search::matching_rowids(connection, Table::Drugs, search, kMatch, values);
  const auto total = matches ? static_cast<std::int32_t>(matches->size())
                             : count_rows(connection, Table::Drugs, condition, values);
  if (!search::walk_in_order(connection, Table::Drugs, total, 0, 20) && matches) {
    auto set = search::rowid_set("rowid", *matches);
    condition = fmt::format("WHERE {}", set.condition);
    values = {set.value};
  }
  // The inner query cuts the page of 20 before the joins, so links are counted for those drugs
  // alone. The LEFT JOINs keep a drug that no patient is linked to, with a count of 0, since
  // COUNT(r.id) skips nulls. The outer ORDER BY is needed because the inner order doesn't bind the
  // joined result.
  run_query(connection,
            fmt::format(R"(SELECT c.id AS id, c.name AS name, COUNT(r.id) AS count FROM )"
                        R"((SELECT id, name FROM "drugs" {} ORDER BY id LIMIT 20 OFFSET 0) AS c )"
                        R"(LEFT JOIN "patients__drugs" AS l ON l."drug_id" = c.id LEFT JOIN "patients" AS r )"
                        R"(ON r.id = l."patient_id" GROUP BY c.id ORDER BY c.id)",
                        condition),
            values);
}

// The same drug page and count with the LIKE condition written into both statements, so neither
// uses the rowids that drug_search_floor may fetch first. Each has one placeholder, hence the
// single value.
Statements drug_search_scan(const std::string& search) {
  const std::vector<quillon::db::Value> values{quillon::db::Value(quillon::search::contains_pattern(search))};
  return {{R"(SELECT c.id AS id, c.name AS name, COUNT(r.id) AS count FROM )"
           R"((SELECT id, name FROM "drugs" WHERE name LIKE ? AND is_deleted = FALSE ORDER BY id LIMIT 20 OFFSET 0) )"
           R"(AS c LEFT JOIN "patients__drugs" AS l ON l."drug_id" = c.id LEFT JOIN "patients" AS r )"
           R"(ON r.id = l."patient_id" GROUP BY c.id ORDER BY c.id)",
           values},
          {R"(SELECT COUNT(*) AS count FROM "drugs" WHERE name LIKE ? AND is_deleted = FALSE)", values}};
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 200;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keep") == 0) {
      keep = true;
    } else {
      // An argument other than --keep is taken as the number of calls; text that atoi reads as 0
      // gives the minimum of 5.
      calls = std::max(5, std::atoi(argv[i]));
    }
  }
  const std::filesystem::path folder = quillon::bench::data_folder();
  if (folder.empty()) return 1;

  const quillon::AppPaths paths = quillon::ensure_app_folders();
  auto pool = quillon::init_database(paths.database_file_path, [] {});
  // Started after init_database, so the printed seconds cover the seeding and not the migrations.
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
  quillon::bench::LoopbackIpc ipc(app, paths.app_dir);

  // Both lookups use index 4711, so the number of seeded patients must stay above it. The first 8
  // characters of a seeded phone number make a search that can be expected to match.
  const std::string phone = seeder.patient_phones()[4711].substr(0, 8);
  const std::string patient = seeder.patient_ids()[4711];
  // Page 1 by full_name ASC is what the LIMIT 20 OFFSET 0 queries above fetch. The two must stay
  // alike for the sql and scan columns to compare with the ipc ones.
  const auto patients_list = [](const std::string& search) {
    return nlohmann::json({{"page", 1}, {"search", search}, {"sortBy", "full_name ASC"}}).dump();
  };
  // One row of the table. A case with an empty floor is timed through the dispatcher and /ipc
  // alone, and its scan isn't run.
  struct Case {
    std::string label;
    std::string command;
    std::string body;
    // Straight in SQLite: the command's statements, and the plain scan of the same page and count.
    std::function<void(quillon::db::Connection&)> floor;
    Statements scan;
  };
  std::vector<Case> cases;
  for (const auto& [label, search] : std::vector<std::pair<std::string, std::string>>{
           {"patients, no search", ""},
           {"patients, one word", "Haddad"},
           {"patients, two words", "Layla Haddad"},
           {"patients, phone " + phone, phone},
           {"patients, Arabic", "فاطمة الحسيني"},
           {"patients, no match", "Zzyzx"},
           {"patients, 2 letters", "om"},
           {"patients, 2 letters, also at ends", "ad"},
           {"patients, 2 Arabic letters", "مد"},
           {"patients, 2 digits, every phone", "07"}}) {
    // The lambda copies search because it runs in the timing loop further down, when the list
    // iterated here is gone; a reference would dangle.
    cases.push_back({label, "patients_list", patients_list(search),
                     [search](quillon::db::Connection& c) { patient_search_floor(c, search); },
                     patient_search_scan(search)});
  }
  cases.push_back({"patients_retrieve", "patients_retrieve", nlohmann::json({{"id", patient}}).dump(), {}, {}});
  for (const std::string search : {"Penicillin 4711", "Aspirin"}) {
    cases.push_back({fmt::format("drugs, \"{}\"", search), "drugs_list",
                     nlohmann::json({{"search", search}, {"page", 1}}).dump(),
                     [search](quillon::db::Connection& c) { drug_search_floor(c, search); }, drug_search_scan(search)});
  }
  for (const auto& [label, search] : std::vector<std::pair<std::string, std::string>>{
           {"operations, search", "Haddad"}, {"operations, 2 letters", "om"}}) {
    // nlohmann turns a list of pairs that start with a string into an object, so duration is sent
    // as an object whose from and to are both null.
    cases.push_back({label, "operations_list",
                     nlohmann::json({{"page", 1},
                                     {"status", "Scheduled"},
                                     {"sortBy", "datetime ASC"},
                                     {"search", search},
                                     {"duration", {{"from", nullptr}, {"to", nullptr}}}})
                         .dump(),
                     {}, {}});
  }
  cases.push_back({"papers_list", "papers_list", nlohmann::json({{"patientId", patient}}).dump(), {}, {}});
  cases.push_back({"patients_statistics", "patients_statistics", "{}", {}, {}});

  // The connection is acquired once, outside time_runs, so waiting for the pool isn't counted and
  // the n runs share one connection.
  const auto time_sql = [&](const std::function<void(quillon::db::Connection&)>& run, int n) {
    auto connection = pool->acquire();
    return quillon::bench::time_runs([&] { run(*connection); }, n);
  };

  std::printf("%d calls each, milliseconds\n", calls);
  std::printf("%-36s %9s %9s %9s %9s %9s %9s %7s %9s\n", "call", "ipc p50", "ipc p99", "disp p50", "disp p99",
              "sql p50", "sql p99", "ipc/sql", "scan p50");
  for (const Case& c : cases) {
    const Figures d = time_dispatch(app, c.command, c.body, calls).figures;
    const Figures h = ipc.time(c.command, c.body, calls).figures;
    if (!c.floor) {
      std::printf("%-36s %9.2f %9.2f %9.2f %9.2f %9s %9s %7s %9s\n", c.label.c_str(), h.p50, h.p99, d.p50, d.p99, "-",
                  "-", "-", "-");
      continue;
    }
    const Figures f = time_sql(c.floor, calls);
    // The scan gets a tenth of the calls, but at least 5: 200 calls give 20 scans, and 30 give 5.
    // One timed run covers both the page and the count, as one run of the floor does.
    const Figures s = time_sql([&](quillon::db::Connection& connection) { run_all(connection, c.scan); },
                               std::max(5, calls / 10));
    // ipc/sql divides the two medians: 3.00 ms over 2.00 ms prints 1.50, the half above 1 being
    // what the call adds around SQLite.
    std::printf("%-36s %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %7.2f %9.2f\n", c.label.c_str(), h.p50, h.p99, d.p50,
                d.p99, f.p50, f.p99, h.p50 / f.p50, s.p50);
  }
  if (keep) {
    std::printf("kept %s\n", paths.database_file_path.c_str());
  } else {
    std::filesystem::remove_all(folder);
  }
  return 0;
}
