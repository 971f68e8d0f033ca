// Times the medications lists on a large catalog: 20,000 medications (Latin and Arabic names),
// 200,000 visit prescription lines over 50,000 visits of 10,000 patients (a few medications
// prescribed far more than the rest), and 300 premade prescriptions of five lines, in a migrated
// database in a temporary application folder. Each call is made through the dispatcher (as a
// task, answered once) and through /ipc over loopback (one kept-alive connection, TCP_NODELAY,
// the window token). Prints p50 and p99 in milliseconds, and the p50 of the CPU time that one call
// through the dispatcher costs the process.
//
//   unshare --net sh -c 'ip link set lo up; build/release/bench/prescribing_latency [calls] [--without-indexes]'
//
// --without-indexes drops the prescribing indexes before measuring, to compare with the schema
// without them.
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

#include "core/state/app_state.hpp"
#include "ipc_bench.hpp"
#include "seed.hpp"
#include "utils/helpers/database.hpp"
#include "utils/helpers/db.hpp"
#include "utils/helpers/fs.hpp"
#include "utils/helpers/uuid.hpp"

namespace {

using quillon::bench::Case;
using quillon::bench::Clock;

constexpr int kMedications = 20000;
constexpr int kPatients = 10000;
constexpr int kVisits = 50000;
constexpr int kLines = 200000;
constexpr int kPremade = 300;
constexpr int kPremadeLines = 5;

void seed(quillon::db::Pool& pool) {
  using quillon::bench::insert_rows;
  std::mt19937 random(20240101);
  auto word = [&] { return std::string(quillon::bench::drug_word(random)); };
  auto connection = pool.acquire();
  quillon::db::Transaction transaction(*connection);
  std::vector<std::string> medications;
  medications.reserve(kMedications);
  insert_rows(*connection, R"(INSERT INTO medications (id, name, is_deleted) VALUES (?, ?, ?))", kMedications,
              [&](quillon::db::Statement& insert, int i) {
                medications.push_back(quillon::new_uuid_v4());
                insert.bind_text(1, medications.back())
                    .bind_text(2, fmt::format("{} {} mg {}", word(), i, word()))
                    .bind_int64(3, i % 50 == 0 ? 1 : 0);
              });
  const std::vector<std::string> patients = quillon::bench::insert_numbered_patients(*connection, kPatients);
  std::vector<std::string> visits;
  insert_rows(*connection,
              "INSERT INTO visits (id, patient_id, price, datetime, status) VALUES (?, ?, 0, '2024-01-01T10:00:00Z', "
              "'Finished')",
              kVisits, [&](quillon::db::Statement& insert, int) {
                visits.push_back(quillon::new_uuid_v4());
                insert.bind_text(1, visits.back()).bind_text(2, patients[random() % patients.size()]);
              });
  // Skewed: half the lines name one of the first 500 medications.
  insert_rows(*connection,
              "INSERT INTO visits__medications (id, visit_id, medication_id, frequency, note) VALUES (?, ?, ?, 'Once "
              "daily', '')",
              kLines, [&](quillon::db::Statement& insert, int i) {
                const std::size_t medication = i % 2 == 0 ? random() % 500 : random() % medications.size();
                insert.bind_text(1, quillon::new_uuid_v4())
                    .bind_text(2, visits[random() % visits.size()])
                    .bind_text(3, medications[medication]);
              });
  {
    auto prescription = connection->prepare(R"(INSERT INTO premade_prescriptions (id, name) VALUES (?, ?))");
    auto line = connection->prepare(
        "INSERT INTO premade_prescriptions__medications (id, premade_prescription_id, medication_id, frequency, "
        "note) VALUES (?, ?, ?, ?, '')");
    for (int i = 0; i < kPremade; ++i) {
      const std::string id = quillon::new_uuid_v4();
      prescription.bind_text(1, id).bind_text(2, fmt::format("Premade {}", i));
      prescription.run();
      prescription.reset();
      for (int l = 0; l < kPremadeLines; ++l) {
        line.bind_text(1, quillon::new_uuid_v4())
            .bind_text(2, id)
            .bind_text(3, medications[random() % medications.size()])
            .bind_text(4, fmt::format("Every {} hours", 4 + random() % 20));
        line.run();
        line.reset();
      }
    }
  }
  insert_rows(*connection, R"(INSERT INTO frequencies (id, name, shortcut) VALUES (?, ?, ?))", 20,
              [&](quillon::db::Statement& insert, int i) {
                insert.bind_text(1, quillon::new_uuid_v4())
                    .bind_text(2, fmt::format("Every {} hours", 4 + i))
                    .bind_text(3, std::string(1, static_cast<char>('a' + i)));
              });
  transaction.commit();
  connection->exec("ANALYZE");
}

}  // namespace

int main(int argc, char** argv) {
  // Line by line, so that each figure shows as soon as it is measured.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int calls = 200;
  bool without_indexes = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--without-indexes") == 0) {
      without_indexes = true;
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
    if (without_indexes) quillon::bench::drop_indexes_containing(*pool, "medications");
    std::printf("seeded %d medications, %d visit lines, %d premade prescriptions in %.1f s%s\n", kMedications,
                kLines, kPremade, std::chrono::duration<double>(Clock::now() - seeding).count(),
                without_indexes ? " (prescribing indexes dropped)" : "");

    quillon::AppHandle app;
    app.manage(quillon::AppState{pool});
    quillon::bench::LoopbackIpc ipc(app, paths.app_dir);

    const Case cases[] = {
        {"page 1, mentions DESC", "medications_list", R"({"page":1,"search":"","sortBy":"mentions DESC"})", 1},
        {"page 500, mentions DESC", "medications_list", R"({"page":500,"search":"","sortBy":"mentions DESC"})", 1},
        {"page 1, mentions ASC", "medications_list", R"({"page":1,"search":"","sortBy":"mentions ASC"})", 1},
        {"page 1, name ASC", "medications_list", R"({"page":1,"search":"","sortBy":"name ASC"})", 1},
        {"page 500, name DESC", "medications_list", R"({"page":500,"search":"","sortBy":"name DESC"})", 1},
        {"page 1, \"asp\", name ASC", "medications_list", R"({"page":1,"search":"asp","sortBy":"name ASC"})", 1},
        {"page 1, \"asp\", mentions DESC", "medications_list",
         R"({"page":1,"search":"asp","sortBy":"mentions DESC"})", 1},
        {"page 1, \"باراسيتامول 9\"", "medications_list",
         R"({"page":1,"search":"باراسيتامول 9","sortBy":"mentions DESC"})", 1},
        {"page 1, no match", "medications_list", R"({"page":1,"search":"zzz","sortBy":"mentions DESC"})", 1},
        {"full list, mentions DESC", "medications_list_all", R"({"sortBy":"mentions DESC"})", 4},
        {"full list, name ASC", "medications_list_all", R"({"sortBy":"name ASC"})", 4},
        {"statistics", "medications_statistics", "{}", 1},
        {"frequencies", "frequencies_list", "{}", 1},
        {"premade prescriptions", "premade_prescriptions_list", "{}", 1},
    };
    std::printf("%d calls per list (a quarter for the full lists), milliseconds\n", calls);
    quillon::bench::print_case_timings(app, ipc, cases, calls, true);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
