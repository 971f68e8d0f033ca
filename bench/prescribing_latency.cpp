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
#include "utils/helpers/database.hpp"
#include "utils/helpers/db.hpp"
#include "utils/helpers/fs.hpp"
#include "utils/helpers/uuid.hpp"

namespace {

using quillon::bench::Case;
using quillon::bench::Clock;
using quillon::bench::Figures;
using quillon::bench::time_dispatch;
using quillon::bench::Timing;

constexpr int kMedications = 20000;
constexpr int kPatients = 10000;
constexpr int kVisits = 50000;
constexpr int kLines = 200000;
constexpr int kPremade = 300;
constexpr int kPremadeLines = 5;

void seed(quillon::db::Pool& pool) {
  std::mt19937 random(20240101);
  auto word = [&] { return std::string(quillon::bench::drug_word(random)); };
  auto connection = pool.acquire();
  quillon::db::Transaction transaction(*connection);
  std::vector<std::string> medications;
  medications.reserve(kMedications);
  {
    auto insert = connection->prepare(R"(INSERT INTO medications (id, name, is_deleted) VALUES (?, ?, ?))");
    for (int i = 0; i < kMedications; ++i) {
      medications.push_back(quillon::new_uuid_v4());
      insert.bind_text(1, medications.back())
          .bind_text(2, fmt::format("{} {} mg {}", word(), i, word()))
          .bind_int64(3, i % 50 == 0 ? 1 : 0);
      insert.run();
      insert.reset();
    }
  }
  std::vector<std::string> patients;
  {
    auto insert = connection->prepare(
        "INSERT INTO patients (id, full_name, birth_date, phone_number, job, address, weight, height, "
        "number_children, number_pregnancies, number_miscarriages, blood_type, created_at) VALUES (?, ?, "
        "'1990-01-01T00:00:00Z', '', '', '', 0, 0, 0, 0, 0, '', '2024-01-01T00:00:00Z')");
    for (int i = 0; i < kPatients; ++i) {
      patients.push_back(quillon::new_uuid_v4());
      insert.bind_text(1, patients.back()).bind_text(2, fmt::format("Patient {}", i));
      insert.run();
      insert.reset();
    }
  }
  std::vector<std::string> visits;
  {
    auto insert = connection->prepare(
        "INSERT INTO visits (id, patient_id, price, datetime, status) VALUES (?, ?, 0, '2024-01-01T10:00:00Z', "
        "'Finished')");
    for (int i = 0; i < kVisits; ++i) {
      visits.push_back(quillon::new_uuid_v4());
      insert.bind_text(1, visits.back()).bind_text(2, patients[random() % patients.size()]);
      insert.run();
      insert.reset();
    }
  }
  {
    // Skewed: half the lines name one of the first 500 medications.
    auto insert = connection->prepare(
        "INSERT INTO visits__medications (id, visit_id, medication_id, frequency, note) VALUES (?, ?, ?, 'Once "
        "daily', '')");
    for (int i = 0; i < kLines; ++i) {
      const std::size_t medication = i % 2 == 0 ? random() % 500 : random() % medications.size();
      insert.bind_text(1, quillon::new_uuid_v4())
          .bind_text(2, visits[random() % visits.size()])
          .bind_text(3, medications[medication]);
      insert.run();
      insert.reset();
    }
  }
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
    auto frequency = connection->prepare(R"(INSERT INTO frequencies (id, name, shortcut) VALUES (?, ?, ?))");
    for (int hours = 4; hours < 24; ++hours) {
      frequency.bind_text(1, quillon::new_uuid_v4())
          .bind_text(2, fmt::format("Every {} hours", hours))
          .bind_text(3, std::string(1, static_cast<char>('a' + hours - 4)));
      frequency.run();
      frequency.reset();
    }
  }
  transaction.commit();
  connection->exec("ANALYZE");
}

// Drops the indexes of the prescribing tables added after the schema.
void drop_indexes(quillon::db::Pool& pool) {
  auto connection = pool.acquire();
  const auto names = quillon::db::fetch_all(
      *connection,
      "SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL AND instr(name, 'medications') > 0",
      {}, [](quillon::db::Statement& row) { return row.column_text(0); });
  for (const auto& name : names) connection->exec(fmt::format(R"(DROP INDEX "{}")", name));
  connection->exec("ANALYZE");
}

// CPU time of the whole process so far (every thread), in milliseconds: on a busy machine the
// CPU that one call costs says more than its wall-clock time.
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
    if (without_indexes) drop_indexes(*pool);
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
    std::printf("%-32s %10s %10s %10s %10s %10s %10s\n", "call", "disp p50", "disp p99", "ipc p50", "ipc p99",
                "cpu p50", "bytes");
    for (const Case& c : cases) {
      const int n = std::max(5, calls / c.calls_divisor);
      const Timing d = time_dispatch(app, c.command, c.body, n);
      const Figures h = ipc.time(c.command, c.body, n).figures;
      std::printf("%-32s %10.2f %10.2f %10.2f %10.2f %10.2f %10zu\n", c.label, d.figures.p50, d.figures.p99, h.p50,
                  h.p99, d.cpu.p50, d.bytes);
    }
  }
  std::filesystem::remove_all(folder);
  return 0;
}
