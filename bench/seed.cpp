/*
 * Fills a database with random records and holds the tools around that work: the data folder, the
 * percentile figures and a blocking call of the dispatcher. The Seeder methods share one random
 * generator and the id lists they append to. Catalogs therefore come before patients, and both
 * before operations and papers, which draw from those lists. Each batch of rows is a transaction
 * of its own, and `finish` belongs at the end, when the tables have their final sizes. Adding or
 * moving a draw changes the random values that follow it, even with the same seed.
 */
#include "seed.hpp"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include <fmt/format.h>

#include "core/handlers/dispatch.hpp"
#include "utils/helpers/datetime.hpp"
#include "utils/helpers/uuid.hpp"

namespace quillon::bench {
namespace {

constexpr const char* kFirstNames[] = {"Amira", "Omar",  "Layla",  "Hassan", "Zainab", "Ali",    "Noor",
                                       "Yusuf", "Sara",  "Karim",  "Huda",   "Samir",  "Mariam", "Tariq",
                                       "محمد",  "فاطمة", "أحمد",   "زينب",   "علي",    "مريم",   "حسين"};
constexpr const char* kLastNames[] = {"Haddad", "Saleh", "Khalil", "Mansour", "Nasser", "Darwish", "Rahman",
                                      "Jaber",  "Aziz",  "الحسيني", "العبيدي", "الجبوري", "التميمي", "الربيعي"};
constexpr const char* kDrugWords[] = {"Penicillin", "Aspirin",  "Ibuprofen", "Amoxicillin", "Metformin",
                                      "Lisinopril", "Atorvastatin", "Omeprazole", "باراسيتامول", "أموكسيسيلين",
                                      "Ceftriaxone", "Diclofenac"};
// The position in this array is the index into catalog_ids_, which the methods below write as
// plain numbers: 3 for surgeries, 4 for hospitals, 5 for tests. Drugs must stay first, because
// `catalogs` gives the caller's count to index 0.
constexpr const char* kCatalogTables[] = {"drugs", "allergies", "chronic_illnesses", "surgeries", "hospitals", "tests"};
constexpr const char* kStatuses[] = {"Scheduled", "Finished", "Canceled"};

}  // namespace

const char* drug_word(std::mt19937& random) { return kDrugWords[random() % std::size(kDrugWords)]; }

std::filesystem::path data_folder(const std::filesystem::path& keep) {
  std::filesystem::path folder = keep;
  if (folder.empty()) {
    // mkdtemp writes the name it chose over the X characters, so the template has to be a writable
    // array.
    char made[] = "/tmp/quillon-bench-XXXXXX";
    if (!mkdtemp(made)) return {};
    folder = made;
  }
  // Replaces a value that is already set, for this process and the ones it starts later. Call this
  // before anything looks up the data folder.
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
  return folder;
}

std::vector<std::string> insert_numbered_patients(db::Connection& connection, int count) {
  std::vector<std::string> ids;
  ids.reserve(count);
  insert_rows(connection,
              "INSERT INTO patients (id, full_name, birth_date, phone_number, job, address, weight, height, "
              "number_children, number_pregnancies, number_miscarriages, blood_type, created_at) VALUES (?, ?, "
              "'1990-01-01T00:00:00Z', '', '', '', 0, 0, 0, 0, 0, '', '2024-01-01T00:00:00Z')",
              count, [&](db::Statement& insert, int i) {
                // The id is stored first and bound from the list, so the returned ids are the
                // inserted ones, in row order.
                ids.push_back(new_uuid_v4());
                insert.bind_text(1, ids.back()).bind_text(2, fmt::format("Patient {}", i));
              });
  return ids;
}

void drop_indexes_containing(db::Pool& pool, std::string_view part) {
  auto connection = pool.acquire();
  // The names are read to the end before the first drop, so no query on the schema is open while
  // it changes. Indexes without `sql` are the ones SQLite makes for UNIQUE and PRIMARY KEY
  // constraints, which it refuses to drop.
  const auto names = db::fetch_all(
      *connection, "SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL AND instr(name, ?) > 0",
      {part}, [](db::Statement& row) { return row.column_text(0); });
  for (const auto& name : names) connection->exec(fmt::format(R"(DROP INDEX "{}")", name));
  connection->exec("ANALYZE");
}

// Sorts its own copy and picks by index: 200 values give indexes 100 and 198, a single value gives
// index 0 for both. There must be at least one value.
Figures figures_of(std::vector<double> millis) {
  std::sort(millis.begin(), millis.end());
  return {millis[millis.size() / 2], millis[std::min(millis.size() - 1, millis.size() * 99 / 100)]};
}

// Turns a callback into a plain return value: the callback fills the promise and `future.get`
// waits for it, whichever thread answers. The lambda refers to the local promise, which lives on
// because this function does not return before the answer. A second answer would make `set_value`
// throw.
std::string dispatch(AppHandle& app, const std::string& command, const std::string& body) {
  std::promise<CommandAnswer> answer;
  auto future = answer.get_future();
  invoke_dispatch(app, command, body, [&](CommandAnswer a) { answer.set_value(std::move(a)); });
  auto result = future.get();
  if (!result.resolved) {
    std::fprintf(stderr, "%s rejected: %s\n", command.c_str(), result.json.c_str());
    std::exit(1);
  }
  return result.json;
}

Seeder::Seeder(db::Pool& pool, std::uint32_t seed) : pool_(pool), random_(seed) {}

template <class Bind>
void Seeder::insert_rows(std::string_view sql, int count, Bind bind) {
  auto connection = pool_.acquire();
  db::Transaction transaction(*connection);
  // The `bench::` is needed, because inside the class the member of the same name hides the free
  // function. One transaction around the loop also spares SQLite a commit for each row.
  bench::insert_rows(*connection, sql, count, bind);
  transaction.commit();
}

void Seeder::catalogs(int drugs) {
  for (std::size_t c = 0; c < std::size(kCatalogTables); ++c) {
    // `catalogs(1000)` writes 1000 drugs and 300 rows in each of the five other tables.
    const int count = c == 0 ? drugs : 300;
    auto& ids = catalog_ids_[c];
    insert_rows(fmt::format(R"(INSERT INTO "{}" (id, name) VALUES (?, ?))", kCatalogTables[c]).c_str(), count,
                [&](db::Statement& insert, int i) {
                  ids.push_back(new_uuid_v4());
                  const auto word = [&] { return drug_word(random_); };
                  // The row number between the two words keeps names within a table distinct when
                  // the words repeat.
                  insert.bind_text(1, ids.back()).bind_text(2, fmt::format("{} {} {}", word(), i, word()));
                });
  }
}

void Seeder::patients(int count, int max_links) {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  insert_rows(
      "INSERT INTO patients (id, file_code, full_name, birth_date, phone_number, gender, job, address, weight, "
      "height, number_children, number_pregnancies, number_miscarriages, blood_type, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, '', 'Baghdad', 70.0, 170.0, 0, 0, 0, 'A+', ?)",
      count, [&](db::Statement& insert, int i) {
        patient_ids_.push_back(new_uuid_v4());
        patient_names_.push_back(fmt::format("{} {} {}", kFirstNames[random_() % std::size(kFirstNames)],
                                             kFirstNames[random_() % std::size(kFirstNames)],
                                             kLastNames[random_() % std::size(kLastNames)]));
        // Padded to eight digits, so the numbers are equally long: a draw of 4211 becomes
        // 07700004211.
        patient_phones_.push_back(fmt::format("077{:08}", random_() % 100000000));
        // Seconds since 1970: births run from 1 January 1980 to early January 2018.
        const auto born = sys_seconds(seconds(315532800 + static_cast<std::int64_t>(random_() % 1200000000)));
        const auto created = now - seconds(random_() % (10 * 365 * 86400));
        insert.bind_text(1, patient_ids_.back())
            .bind_text(2, fmt::format("F-{}", i))
            .bind_text(3, patient_names_.back())
            .bind_text(4, to_rfc3339(born))
            .bind_text(5, patient_phones_.back())
            .bind_text(6, random_() % 2 ? "Male" : "Female")
            .bind_text(7, to_rfc3339(created));
      });
  // `catalog` is the index into catalog_ids_ that the linked ids are drawn from.
  const struct {
    const char* table;
    const char* column;
    int catalog;
  } lists[] = {{"patients__drugs", "drug_id", 0},
               {"patients__allergies", "allergy_id", 1},
               {"patients__chronic_illnesses", "chronic_illness_id", 2},
               {"patients__surgeries", "surgery_id", 3}};
  for (const auto& list : lists) {
    // The links are drawn before the insert because insert_rows has to know the row count. They
    // hold positions in the id lists, not copies of the ids. A patient can draw the same entry
    // twice, which gives two rows.
    std::vector<std::pair<std::size_t, std::size_t>> links;
    for (std::size_t p = 0; p < patient_ids_.size(); ++p) {
      // The + 1 makes `max_links` itself possible: 4 gives 0 to 4 links.
      const int n = static_cast<int>(random_() % (max_links + 1));
      for (int k = 0; k < n; ++k) links.emplace_back(p, random_() % catalog_ids_[list.catalog].size());
    }
    insert_rows(fmt::format(R"(INSERT INTO "{}" (id, patient_id, "{}") VALUES (?, ?, ?))", list.table, list.column)
                    .c_str(),
                static_cast<int>(links.size()), [&](db::Statement& insert, int i) {
                  insert.bind_text(1, new_uuid_v4())
                      .bind_text(2, patient_ids_[links[i].first])
                      .bind_text(3, catalog_ids_[list.catalog][links[i].second]);
                });
  }
}

void Seeder::operations(int count) {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  insert_rows(
      "INSERT INTO operations (id, patient_id, surgery_id, hospital_id, assistant, anesthetist, anesthesia, "
      "summary, price, profit, status, datetime, created_at) VALUES (?, ?, ?, ?, 'Dr. Noor', 'Dr. Samir', "
      "'General', '', 500000, 200000, ?, ?, ?)",
      count, [&](db::Statement& insert, int) {
        // Starts 3650 days back and spans 4015 days, so about one operation in eleven lies in the
        // coming year. The status is drawn without regard to the date.
        const auto when = now - days(3650) + seconds(random_() % (11 * 365 * 86400));
        insert.bind_text(1, new_uuid_v4())
            .bind_text(2, pick(patient_ids_))
            .bind_text(3, pick(catalog_ids_[3]))
            .bind_text(4, pick(catalog_ids_[4]))
            .bind_text(5, kStatuses[random_() % std::size(kStatuses)])
            .bind_text(6, to_rfc3339(floor<days>(when)))
            .bind_text(7, to_rfc3339(now));
      });
}

void Seeder::papers(int count) {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  // Kept so that the second batch can give paper i its test; the papers are committed before the
  // rows that refer to them.
  std::vector<std::string> ids;
  insert_rows(
      "INSERT INTO papers (id, patient_id, datetime, file_path, note, connection_id) VALUES (?, ?, ?, ?, '', '')",
      count, [&](db::Statement& insert, int) {
        ids.push_back(new_uuid_v4());
        insert.bind_text(1, ids.back())
            .bind_text(2, pick(patient_ids_))
            .bind_text(3, to_rfc3339(now - seconds(random_() % (10 * 365 * 86400))))
            .bind_text(4, fmt::format("main/assets/papers/paper-{}.jpg", new_uuid_v4()));
      });
  insert_rows("INSERT INTO papers__tests (id, paper_id, test_id) VALUES (?, ?, ?)", count,
              [&](db::Statement& insert, int i) {
                insert.bind_text(1, new_uuid_v4()).bind_text(2, ids[i]).bind_text(3, pick(catalog_ids_[5]));
              });
}

void Seeder::finish() { pool_.acquire()->exec("ANALYZE"); }

}  // namespace quillon::bench
