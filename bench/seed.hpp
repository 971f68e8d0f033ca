#pragma once

// Seeds a migrated database with a clinic's worth of records for the benchmarks. Each part is a
// function of its own, so that a benchmark takes what it needs and adds its own parts (visits)
// with the same random source and the ids seeded before.
//
//   quillon::bench::Seeder seeder(pool, 20240101);
//   seeder.catalogs(100000);        // drugs; the other catalogs get a few hundred entries each
//   seeder.patients(100000, 4);     // with up to 4 medical-history links each
//   seeder.operations(50000);
//   seeder.papers(200000);
//   seeder.finish();                // ANALYZE
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "utils/helpers/db.hpp"

namespace quillon {
class AppHandle;
}

namespace quillon::bench {

class Seeder {
 public:
  Seeder(db::Pool& pool, std::uint32_t seed);

  // `drugs` drugs, and a few hundred entries in each of the other catalogs (allergies, chronic
  // illnesses, surgeries, hospitals, tests), Latin and Arabic names.
  void catalogs(int drugs);
  // Patients with Latin or Arabic names, phone numbers, file codes, birth dates and creation times
  // spread over ten years; each with 0 to `max_links` links in each medical-history list.
  void patients(int count, int max_links);
  // Operations of random patients, surgeries, hospitals and statuses.
  void operations(int count);
  // Papers of random patients (stored paths only; no files), each with one test.
  void papers(int count);
  // ANALYZE, so that the planner sees the seeded sizes.
  void finish();

  // What was seeded, for the benchmark's queries and for further parts.
  const std::vector<std::string>& patient_ids() const { return patient_ids_; }
  const std::vector<std::string>& patient_names() const { return patient_names_; }
  const std::vector<std::string>& patient_phones() const { return patient_phones_; }
  const std::vector<std::string>& drug_ids() const { return catalog_ids_[0]; }

  std::mt19937& random() { return random_; }
  db::Pool& pool() { return pool_; }

  // A pick from `items`.
  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[random_() % items.size()];
  }

 private:
  // insert_rows in a transaction of its own.
  template <class Bind>
  void insert_rows(std::string_view sql, int count, Bind bind);

  db::Pool& pool_;
  std::mt19937 random_;
  // drugs, allergies, chronic_illnesses, surgeries, hospitals, tests
  std::vector<std::string> catalog_ids_[6];
  std::vector<std::string> patient_ids_;
  std::vector<std::string> patient_names_;
  std::vector<std::string> patient_phones_;
};

// Inserts `count` rows with one prepared statement, in the caller's transaction; `bind(statement, i)`
// binds row i.
template <class Bind>
void insert_rows(db::Connection& connection, std::string_view sql, int count, Bind&& bind) {
  auto insert = connection.prepare(sql);
  for (int i = 0; i < count; ++i) {
    bind(insert, i);
    insert.run();
    insert.reset();
  }
}

// `count` patients named "Patient <i>", with nothing else recorded, in the caller's transaction;
// their ids in that order.
std::vector<std::string> insert_numbered_patients(db::Connection& connection, int count);

// Drops the schema's indexes whose name contains `part` ("" for every index), then runs ANALYZE.
void drop_indexes_containing(db::Pool& pool, std::string_view part);

// A drug name word, Latin or Arabic, drawn from `random`.
const char* drug_word(std::mt19937& random);

// Points XDG_DATA_HOME at `keep`, or at a new temporary folder when `keep` is empty; the folder,
// or an empty path when none could be made.
std::filesystem::path data_folder(const std::filesystem::path& keep = {});

// The answer of one command called through the dispatcher, as a task answered once; a rejection
// ends the benchmark.
std::string dispatch(AppHandle& app, const std::string& command, const std::string& body);

// Milliseconds at the 50th and 99th percentiles.
struct Figures {
  double p50 = 0;
  double p99 = 0;
};
Figures figures_of(std::vector<double> millis);

}  // namespace quillon::bench
