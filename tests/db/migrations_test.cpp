/*
 * Checks the start-up step, which opens the database, applies the embedded migrations and resets
 * the stored link state, and the migration runner beneath it. The upgrade tests share one path:
 * migrate_first stops at an earlier version, rows are inserted in that version's schema, start-up
 * applies the rest, and queries show that old rows were taken in and, in several tests, that later
 * changes are followed. The refusal tests alter the _migrations records or hand the runner a
 * broken list, then check what was left applied. A new migration has to be added to the constants
 * and to the full lists compared below.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "db/db_support.hpp"
#include "support/files.hpp"
#include "utils/embedded.hpp"
#include "utils/helpers/sql.hpp"
#include "utils/helpers/store.hpp"
#include "utils/helpers/substring_search.hpp"

namespace quillon {
namespace {

using testing::column_names;
using testing::DatabaseFile;
using testing::read_text_file;
using testing::scalar_int;
using testing::scalar_text;

// Fourteen digits do not fit 32 bits, hence std::int64_t. The constants are kept in ascending
// order, the order in which recorded versions are read back and compared.
constexpr std::int64_t kInit = 20231113201102;
constexpr std::int64_t kM1 = 20240107173115;
constexpr std::int64_t kM2 = 20240117112016;
constexpr std::int64_t kM3 = 20240215152832;
constexpr std::int64_t kM4 = 20240302151253;
// First of the versions after the schema's own five; migrate_first(5) stops just before it.
constexpr std::int64_t kCatalogIndexes = 20261217040000;
constexpr std::int64_t kPrescribingIndexes = 20261217050000;
constexpr std::int64_t kVisitIndexes = 20261217070000;
constexpr std::int64_t kSearchIndexes = 20261217080000;
constexpr std::int64_t kSearchMarkers = 20261217090000;
constexpr std::int64_t kMedicationMentions = 20261217100000;
constexpr std::int64_t kPatientSearchCovering = 20261217110000;
constexpr std::int64_t kVisitDayTotals = 20261217113000;
constexpr std::int64_t kVisitSearchIndexes = 20261217114000;
constexpr std::int64_t kVisitDayTests = 20261217115000;
constexpr std::int64_t kOperationSearch = 20261217120000;
constexpr std::int64_t kPatientSearchPairs = 20261217190000;
constexpr std::int64_t kCatalogNameLookup = 20261218090000;

// How many embedded migrations come before `version`: a database of the version before it.
std::size_t migrations_before(std::int64_t version) {
  // The position in the list is the count wanted: kM2 stands at index 2, so migrate_first(2)
  // applies init and m1. A version not in the list gives the full length, and then nothing would
  // be left to upgrade.
  const auto migrations = embedded_migration_list();
  return static_cast<std::size_t>(
      std::find_if(migrations.begin(), migrations.end(), [&](const auto& m) { return m.version == version; }) -
      migrations.begin());
}

std::vector<std::int64_t> recorded_versions(db::Connection& connection) {
  // There is no filter on success, so a version recorded as partly applied is listed as well.
  return db::fetch_all(connection, "SELECT version FROM _migrations ORDER BY version", {},
                       [](db::Statement& row) { return row.column_int64(0); });
}

bool has_table(db::Connection& connection, std::string_view table) {
  // The name is pasted into the SQL between single quotes, so pass plain names only.
  return scalar_int(connection,
                    fmt::format("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND "
                                "name = '{}'",
                                table)) == 1;
}

// A missing table has no columns and gives false, so a false answer alone does not show that the
// table exists.
bool has_column(db::Connection& connection, const std::string& table, const std::string& column) {
  const auto names = column_names(connection, table);
  return std::find(names.begin(), names.end(), column) != names.end();
}

// A start-up step that counts the failure callbacks.
struct Start {
  // A count rather than a flag, so that a callback made twice would show. Unlike
  // DatabaseFile::start, a failed migration does not throw here, which lets tests look at the
  // database afterwards.
  int failures = 0;
  std::shared_ptr<db::Pool> operator()(const std::filesystem::path& path) {
    return init_database(path, [this] { ++failures; });
  }
};

TEST(MigrationTexts, AreTheCommittedFilesByteForByte) {
  const auto migrations = embedded_migration_list();
  // Version and description together form the file name under migrations, as in
  // 20240107173115_m1.sql, so both are checked before the text is compared.
  const std::pair<std::int64_t, const char*> expected[] = {{kInit, "init"}, {kM1, "m1"},
                                                           {kM2, "m2"},     {kM3, "m3"},
                                                           {kM4, "m4"},     {kCatalogIndexes, "catalog_indexes"},
                                                           {kPrescribingIndexes, "prescribing_indexes"},
                                                           {kVisitIndexes, "visit_indexes"},
                                                           {kSearchIndexes, "search_indexes"},
                                                           {kSearchMarkers, "search_markers"},
                                                           {kMedicationMentions, "medication_mentions"},
                                                           {kPatientSearchCovering, "patient_search_covering"},
                                                           {kVisitDayTotals, "visit_day_totals"},
                                                           {kVisitSearchIndexes, "visit_search_indexes"},
                                                           {kVisitDayTests, "visit_day_tests"},
                                                           {kOperationSearch, "operation_search"},
                                                           {kPatientSearchPairs, "patient_search_pairs"},
                                                           {kCatalogNameLookup, "catalog_name_lookup"}};
  // An ASSERT, because the loop reads both lists by the same index.
  ASSERT_EQ(migrations.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(migrations[i].version, expected[i].first);
    EXPECT_EQ(migrations[i].description, expected[i].second);
    const auto file = std::filesystem::path(QUILLON_SOURCE_DIR) / "migrations" /
                      fmt::format("{}_{}.sql", expected[i].first, expected[i].second);
    // The embedded text is compared with the file as it is on disk when the test runs, so an edit
    // that was not built in shows up here.
    EXPECT_EQ(migrations[i].sql, read_text_file(file)) << file;
    // A CR would change the bytes and with them the checksum, and databases that had already
    // applied the migration would then be refused as modified.
    EXPECT_EQ(migrations[i].sql.find('\r'), std::string::npos) << "line ends must stay LF";
    // The schema's own five create no index; the later ones only add indexes.
    if (i < 5) {
      EXPECT_EQ(migrations[i].sql.find("CREATE INDEX"), std::string::npos);
    }
  }
}

TEST(MigrationTexts, ChecksumIsSha384) {
  const auto digest = migration_checksum("abc");
  // 384 bits are 48 bytes, or 96 hex digits.
  ASSERT_EQ(digest.size(), 48u);
  std::string hex;
  // Two digits with a leading zero for each byte; the second byte of this digest is 0 and must
  // appear as "00".
  for (auto byte : digest) hex += fmt::format("{:02x}", byte);
  EXPECT_EQ(hex,
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358bae"
            "ca134c825a7");
}

// The embedded migrations carry the digest the build computed; it is the runner's own.
TEST(MigrationTexts, BuildTimeChecksumsAreTheSha384OfTheTexts) {
  for (const Migration& migration : embedded_migration_list()) {
    // A difference here would make the embedded checksum disagree with what the runner computes
    // from the very same text.
    EXPECT_EQ(migration.checksum, migration_checksum(migration.sql)) << migration.version;
  }
}

TEST(DatabaseStart, FreshDatabaseIsCreatedInWalModeAndFullyMigrated) {
  DatabaseFile file;
  Start start;
  auto pool = start(file.path);
  EXPECT_EQ(start.failures, 0);
  auto connection = file.connect();

  // The journal mode is kept in the file, so this separate connection sees what start-up set.
  EXPECT_EQ(scalar_text(connection, "PRAGMA journal_mode"), "wal");

  auto tables =
      db::fetch_all(connection, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name",
                    {}, [](db::Statement& row) { return row.column_text(0); });
  // Tables outside the Table enum are listed by hand; the others come from the loop, so a new enum
  // value is expected here without an edit.
  std::vector<std::string> expected{"_migrations", "operation_names"};
  for (std::size_t i = 0; i < kTableCount; ++i) {
    // Relies on the enum's values running from 0 to kTableCount - 1 without gaps.
    const auto table = static_cast<Table>(i);
    expected.emplace_back(table_name(table));
    // A searched table's trigram index and the index's own tables.
    if (search::has_index(table)) {
      // The first suffix is the index itself, the others the tables FTS5 keeps for it. A searched
      // table such as patients thus adds six names: patients_search, patients_search_config and so
      // on.
      for (const char* suffix : {"_search", "_search_config", "_search_content", "_search_data", "_search_docsize", "_search_idx"}) {
        // The operations' index reads its texts from a table of their names.
        if (table == Table::Operations && std::string_view(suffix) == "_search_content") continue;
        expected.push_back(std::string(table_name(table)) + suffix);
      }
    }
  }
  expected.emplace_back("visit_day_totals");
  expected.emplace_back("visit_day_tests");
  // The vocabulary of the patients' trigram index.
  expected.emplace_back("patients_search_terms");
  // SQLite orders names by their bytes and std::sort does the same for these ASCII names, so both
  // lists end in one order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tables, expected);

  const auto migrations = embedded_migration_list();
  struct Row {
    std::int64_t version;
    std::string description;
    std::int64_t success;
    db::Blob checksum;
    std::int64_t execution_time;
    std::string installed_on;
  };
  const auto rows =
      db::fetch_all(connection,
                    "SELECT version, description, success, checksum, execution_time, installed_on "
                    "FROM _migrations ORDER BY version",
                    {}, [](db::Statement& row) {
                      // Columns are read by position, so this order has to follow the SELECT list
                      // above.
                      return Row{row.column_int64(0), row.column_text(1),  row.column_int64(2),
                                 row.column_blob(3),  row.column_int64(4), row.column_text(5)};
                    });
  // Both lists are indexed together below, so a difference in length has to stop the test here.
  ASSERT_EQ(rows.size(), migrations.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].version, migrations[i].version);
    EXPECT_EQ(rows[i].description, migrations[i].description);
    EXPECT_EQ(rows[i].success, 1);
    EXPECT_EQ(rows[i].checksum.size(), 48u);
    // Computed from the file on disk rather than taken from the embedded entry, which ties the
    // stored record to the committed text.
    EXPECT_EQ(rows[i].checksum,
              migration_checksum(read_text_file(
                  std::filesystem::path(QUILLON_SOURCE_DIR) / "migrations" /
                  fmt::format("{}_{}.sql", migrations[i].version, migrations[i].description))));
    EXPECT_GE(rows[i].execution_time, 0);
    EXPECT_EQ(rows[i].installed_on.size(), 19u) << rows[i].installed_on;  // YYYY-MM-DD HH:MM:SS
  }

  EXPECT_EQ(config_get(*pool, "conn_status"), "Disconnected");
  // The link state is the only config row start-up writes; no address is stored yet.
  EXPECT_EQ(scalar_int(connection, "SELECT COUNT(*) FROM config"), 1);
  EXPECT_EQ(scalar_int(connection, "SELECT COUNT(*) FROM settings"), 1);
  EXPECT_EQ(scalar_int(connection, "SELECT COUNT(*) FROM rx_settings"), 1);
  for (std::size_t i = 0; i < kTableCount; ++i) {
    const auto table = static_cast<Table>(i);
    // These three hold the rows that start-up or the migrations put in; the remaining tables must
    // be empty.
    if (table == Table::Config || table == Table::Settings || table == Table::RxSettings) continue;
    EXPECT_EQ(count_rows(*pool, table, ""), 0) << table_name(table);
  }
}

// The row as "column=value" texts, in column order.
std::vector<std::string> name_value_pairs(db::Statement& row) {
  std::vector<std::string> values;
  for (int i = 0; i < row.column_count(); ++i) {
    // Numbers are read as text too, so a stored 0 appears as "id=0". A NULL would throw, so this
    // also shows that no column of the row is NULL.
    values.push_back(fmt::format("{}={}", row.column_name(i), row.column_text(i)));
  }
  return values;
}

TEST(DatabaseStart, SeedsTheSettingsRowsWithTheirDefaults) {
  DatabaseFile file;
  auto pool = file.start();
  auto connection = file.connect();

  // SELECT * fixes the order of the columns as well as their values, so a migration that adds a
  // settings column has to extend this list.
  const auto settings = db::fetch_one(connection, "SELECT * FROM settings", {}, name_value_pairs);
  EXPECT_EQ(settings, (std::vector<std::string>{
                          "id=0",
                          "locale=en",
                          "default_visit_price=0",
                          R"(patient_fields=["fullName","gender","birthDate","phoneNumber",)"
                          R"("address","maritalStatus","job","chronicIllnesses","allergies",)"
                          R"("surgeries"])",
                          R"(weekend_days=["5"])",
                          "show_vital_signs=1",
                          "show_body_measurements=0",
                          "show_complaints=1",
                          "show_examination=1",
                          "show_eyesight_examination=1",
                      }));

  const auto rx = db::fetch_one(connection, "SELECT * FROM rx_settings", {}, name_value_pairs);
  EXPECT_EQ(rx, (std::vector<std::string>{
                    "id=0",
                    "prefix=\xD8\xA7\xD9\x84\xD8\xAF\xD9\x83\xD8\xAA\xD9\x88\xD8\xB1",
                    "doctor_name=",
                    "speciality=",
                    "phone_number=",
                    "address=",
                    "legal_registration=",
                    "certificates=[]",
                    "name_font_family=Tajawal",
                    "name_font_size=42",
                    "theme=Dark",
                    "speciality_font_family=Tajawal",
                    "speciality_font_size=18",
                    "margin=0",
                    "footer_note=",
                    "print_paper_template_path=",
                    "print_paper_mode=Base",
                    "show_address=1",
                    "show_phone_number=1",
                    "show_legal_registration=0",
                    "show_diagnoses=0",
                    "show_footer_note=0",
                    "show_vital_signs=0",
                    "show_body_measurement=0",
                }));
  // Booleans are stored as integers, the prefix as seven Arabic letters.
  EXPECT_EQ(scalar_text(connection, "SELECT typeof(show_address) FROM rx_settings"), "integer");
  // length() counts the characters of a text, not its bytes: the prefix is fourteen bytes of UTF-8
  // but seven letters.
  EXPECT_EQ(scalar_int(connection, "SELECT length(prefix) FROM rx_settings"), 7);
}

TEST(DatabaseStart, SecondStartAppliesNothingAndResetsTheLinkState) {
  DatabaseFile file;
  file.start();
  auto connection = file.connect();
  // Takes whole rows, with install time and duration, so a migration that was recorded again would
  // differ even if version and checksum stayed the same.
  const auto bookkeeping = [&] {
    return db::fetch_all(connection, "SELECT * FROM _migrations ORDER BY version", {},
                         [](db::Statement& row) {
                           std::vector<db::Value> values;
                           for (int i = 0; i < row.column_count(); ++i) {
                             values.push_back(row.column_value(i));
                           }
                           return values;
                         });
  };
  const auto before = bookkeeping();
  // Stands for a run that ended while linked; the next start must not report that old link as
  // present.
  db::execute(connection, "UPDATE config SET value = 'Connected' WHERE key = 'conn_status'");

  Start start;
  auto pool = start(file.path);
  EXPECT_EQ(start.failures, 0);
  EXPECT_EQ(bookkeeping(), before);
  EXPECT_EQ(config_get(*pool, "conn_status"), "Disconnected");
}

TEST(DatabaseStart, AnOlderDatabaseGetsTheMissingMigrations) {
  DatabaseFile file;
  file.migrate_first(2);  // init and m1
  {
    auto connection = file.connect();
    EXPECT_EQ(recorded_versions(connection), (std::vector<std::int64_t>{kInit, kM1}));
    // Shows that the column is really missing before the upgrade; otherwise its value after the
    // start would prove nothing.
    EXPECT_FALSE(has_column(connection, "settings", "show_eyesight_examination"));
    // The rows go in before the later migrations, so that the columns added to patients and visits
    // have existing rows to fill with defaults.
    db::execute(connection,
                "INSERT INTO patients (id, full_name, birth_date, phone_number, job, address, "
                "weight, height, number_children, number_pregnancies, number_miscarriages, "
                "blood_type, created_at) VALUES ('p', 'A', '2000-01-01', '', '', '', 0, 0, 0, 0, "
                "0, '', '2024-01-01T00:00:00+00:00')");
    db::execute(connection,
                "INSERT INTO visits (id, patient_id, price, datetime) VALUES ('v', 'p', 100, "
                "'2024-01-02T00:00:00+00:00')");
  }
  Start start;
  auto pool = start(file.path);
  EXPECT_EQ(start.failures, 0);
  auto connection = file.connect();
  // All versions are recorded, the two old ones once each, so the upgrade carried on from where
  // the database stood.
  EXPECT_EQ(recorded_versions(connection),
            (std::vector<std::int64_t>{kInit, kM1, kM2, kM3, kM4, kCatalogIndexes, kPrescribingIndexes,
                                        kVisitIndexes, kSearchIndexes, kSearchMarkers, kMedicationMentions,
                                        kPatientSearchCovering, kVisitDayTotals, kVisitSearchIndexes,
                                        kVisitDayTests, kOperationSearch, kPatientSearchPairs, kCatalogNameLookup}));
  EXPECT_EQ(scalar_int(connection, "SELECT show_eyesight_examination FROM settings WHERE id = 0"),
            1);
  EXPECT_EQ(scalar_text(connection, "SELECT file_code FROM patients"), "");
  // The six values join as 0, 0, 0.0, 0, 0, 0.0, which gives "000.0000.0", followed by the bar and
  // an empty note. A single NULL would make the whole text NULL and the read would throw.
  EXPECT_EQ(scalar_text(connection,
                        "SELECT le_va_numerator || le_va_denominator || le_iop || re_va_numerator "
                        "|| re_va_denominator || re_iop || '|' || eyesight_note FROM visits"),
            "000.0000.0|");
  // The column still exists after m2 and has to be gone once all migrations have run.
  EXPECT_FALSE(has_column(connection, "premade_prescriptions", "order"));
}

TEST(DatabaseStart, SearchIndexesTakeInTheRowsOfAnEarlierDatabase) {
  // A database from before the search indexes, and one with the first form of them.
  for (const std::int64_t first_missing : {kSearchIndexes, kSearchMarkers}) {
    SCOPED_TRACE(first_missing);
    DatabaseFile file;
    file.migrate_first(migrations_before(first_missing));
    {
      auto connection = file.connect();
      db::execute(connection,
                  "INSERT INTO patients (id, full_name, birth_date, phone_number, job, address, "
                  "weight, height, number_children, number_pregnancies, number_miscarriages, "
                  "blood_type, created_at) VALUES ('p', 'Amira Haddad', '', '07701234567', '', '', 0, 0, 0, 0, "
                  "0, '', '2024-01-01T00:00:00+00:00')");
      // One name is plain ASCII and the other starts with an accented letter, so the two get
      // different markers below.
      db::execute(connection, "INSERT INTO drugs (id, name) VALUES ('d', 'Amoxicillin'), ('e', 'Élixir')");
    }
    Start start;
    auto pool = start(file.path);
    EXPECT_EQ(start.failures, 0);
    auto connection = file.connect();
    // The query is pasted between single quotes, so it may hold double quotes but no single ones.
    const auto found = [&](const std::string& table, const std::string& query) {
      return scalar_int(connection, fmt::format("SELECT COUNT(*) FROM {0}_search WHERE {0}_search MATCH '{1}'",
                                                table, query));
    };
    EXPECT_EQ(found("patients", R"("haddad")"), 1);
    // A trigram index finds text inside a word: 12345 stands in the middle of 07701234567.
    EXPECT_EQ(found("patients", R"("12345")"), 1);
    // Upper-case MOXI finds Amoxicillin, and the NOT part requires that the row has no verify
    // marker.
    EXPECT_EQ(found("drugs", R"("MOXI" NOT marker : "verify")"), 1);
    EXPECT_EQ(found("drugs", R"("lixir" AND marker : "verify")"), 1) << "a letter outside ASCII and Arabic";
    // The indexes follow renames, deletions and the catalogs' soft deletion.
    db::execute(connection, "UPDATE patients SET full_name = 'Amira Saleh' WHERE id = 'p'");
    EXPECT_EQ(found("patients", R"("haddad")"), 0);
    EXPECT_EQ(found("patients", R"("saleh")"), 1);
    db::execute(connection, "DELETE FROM patients");
    EXPECT_EQ(found("patients", R"("saleh")"), 0);
    db::execute(connection, "UPDATE drugs SET is_deleted = TRUE WHERE id = 'd'");
    // A soft-deleted drug stays in the index but gains the verify marker: the word that matched
    // under NOT above now matches under AND.
    EXPECT_EQ(found("drugs", R"("MOXI" AND marker : "verify")"), 1);
    // An FTS5 command written as an INSERT. It stores no row and raises an error when the index is
    // damaged, which would make execute throw.
    db::execute(connection, "INSERT INTO patients_search (patients_search) VALUES ('integrity-check')");
    db::execute(connection, "INSERT INTO drugs_search (drugs_search) VALUES ('integrity-check')");
  }
}

TEST(DatabaseStart, VisitDayTotalsAndTestsAreAddedUpFromTheVisitsOfAnEarlierDatabase) {
  DatabaseFile file;
  // The day tests come two migrations later, so neither table exists yet and both have to be
  // filled from the rows below.
  file.migrate_first(migrations_before(kVisitDayTotals));  // and before the day tests
  {
    auto connection = file.connect();
    // v2 falls in the last second of its day, and v4 has a datetime that is no date, to show where
    // the day boundary lies and what happens to unreadable times.
    connection.exec(
        "INSERT INTO patients (id, full_name, birth_date, phone_number, job, address, weight, height, "
        "number_children, number_pregnancies, number_miscarriages, blood_type, created_at) VALUES ('p', 'A', "
        "'2000-01-01', '', '', '', 0, 0, 0, 0, 0, '', '2024-01-01T00:00:00+00:00');"
        "INSERT INTO visits (id, patient_id, price, datetime) VALUES ('v1', 'p', 100, '2024-01-02T00:00:00+00:00'), "
        "('v2', 'p', 250, '2024-01-02T23:59:59+00:00'), ('v3', 'p', 5, '2024-01-03T08:00:00+00:00'), "
        "('v4', 'p', 7, 'soon');"
        "INSERT INTO tests (id, name) VALUES ('t', 'CBC'), ('u', 'Urea');"
        "INSERT INTO visits__tests (id, visit_id, test_id) VALUES ('l1', 'v1', 't'), ('l2', 'v2', 't'), "
        "('l3', 'v2', 'u'), ('l4', 'v3', 't'), ('l5', 'v4', 'u')");
  }
  auto pool = file.start();
  auto connection = file.connect();
  const auto lines = [&](const char* sql) {
    return db::fetch_all(connection, sql, {}, [](db::Statement& row) { return row.column_text(0); });
  };
  // v1 and v2 share a day, giving 2 visits and 100 + 250 = 350. The visit dated 'soon' is kept
  // under an empty day, which sorts first.
  EXPECT_EQ(lines("SELECT day || ' ' || visits || ' ' || amount FROM visit_day_totals ORDER BY day"),
            (std::vector<std::string>{" 1 7", "2024-01-02 2 350", "2024-01-03 1 5"}));
  // Requests are counted for each day and test: t was asked for in v1 and v2 on 2024-01-02, so it
  // counts 2 there, while u counts 1.
  EXPECT_EQ(lines("SELECT day || ' ' || test_id || ' ' || requests FROM visit_day_tests ORDER BY day, test_id"),
            (std::vector<std::string>{" u 1", "2024-01-02 t 2", "2024-01-02 u 1", "2024-01-03 t 1"}));
}

TEST(DatabaseStart, OperationSearchTakesInTheOperationsOfAnEarlierDatabase) {
  DatabaseFile file;
  file.migrate_first(migrations_before(kOperationSearch));
  {
    auto connection = file.connect();
    // Both operations share one surgery but have different patients and statuses, so a rename of
    // the surgery must reach two rows and a rename of a patient only one.
    connection.exec(
        "INSERT INTO patients (id, full_name, birth_date, phone_number, job, address, weight, height, "
        "number_children, number_pregnancies, number_miscarriages, blood_type, created_at) VALUES "
        "('p', 'Amira Haddad', '', '', '', '', 0, 0, 0, 0, 0, '', ''), "
        "('q', 'Zoë Saleh', '', '', '', '', 0, 0, 0, 0, 0, '', '');"
        "INSERT INTO surgeries (id, name) VALUES ('s', 'Appendectomy');"
        "INSERT INTO hospitals (id, name) VALUES ('h', 'Central');"
        "INSERT INTO operations (id, patient_id, surgery_id, hospital_id, assistant, anesthetist, anesthesia, "
        "summary, price, profit, status, datetime, created_at) VALUES "
        "('o1', 'p', 's', 'h', '', '', '', '', 0, 0, 'Scheduled', '', ''), "
        "('o2', 'q', 's', 'h', '', '', '', '', 0, 0, 'Finished', '', '')");
  }
  Start start;
  auto pool = start(file.path);
  EXPECT_EQ(start.failures, 0);
  auto connection = file.connect();
  const auto found = [&](const std::string& query) {
    return scalar_int(connection,
                      fmt::format("SELECT COUNT(*) FROM operations_search WHERE operations_search MATCH '{}'", query));
  };
  // The patient's name is not a column of operations, so this match shows that the index takes in
  // the linked patient's name.
  EXPECT_EQ(found(R"("haddad" AND status : "Scheduled" NOT marker : "verify")"), 1);
  // The surgery's name is plain ASCII; it is the patient's "Zoë" that gives this operation the
  // verify marker.
  EXPECT_EQ(found(R"("appendec" AND status : "Finished" AND marker : "verify")"), 1) << "a letter outside ASCII";
  // The index follows the operations, their statuses, and renames of their patients and surgeries.
  db::execute(connection, "UPDATE patients SET full_name = 'Amira Nasser' WHERE id = 'p'");
  EXPECT_EQ(found(R"("haddad")"), 0);
  EXPECT_EQ(found(R"("nasser")"), 1);
  db::execute(connection, "UPDATE surgeries SET name = 'Tonsillectomy' WHERE id = 's'");
  // Both halves matter: the old name has to leave the index and the new one has to arrive for both
  // operations.
  EXPECT_EQ(found(R"("appendec")"), 0);
  EXPECT_EQ(found(R"("tonsil")"), 2);
  db::execute(connection, "UPDATE operations SET status = 'Canceled' WHERE id = 'o1'");
  EXPECT_EQ(found(R"("nasser" AND status : "Canceled")"), 1);
  // o1 was the one Scheduled operation, so its old status must not linger in the index after the
  // change.
  EXPECT_EQ(found(R"(status : "Scheduled")"), 0);
  db::execute(connection, "DELETE FROM patients WHERE id = 'q'");
  EXPECT_EQ(found(R"("tonsil")"), 1) << "the patient's operations went with it";
  db::execute(connection, "INSERT INTO operations_search (operations_search) VALUES ('integrity-check')");
}

// A trigram index cannot match a text shorter than three characters, so two-character searches
// need help of their own. The test compares them with a plain LIKE over the table.
TEST(DatabaseStart, TwoCharacterPatientSearchFindsThePatientsOfAnEarlierDatabase) {
  DatabaseFile file;
  file.migrate_first(migrations_before(kPatientSearchPairs));
  {
    auto connection = file.connect();
    // Texts holding "om" inside, at their end, as the whole text, in either case, and only across
    // two texts.
    connection.exec(
        "INSERT INTO patients (id, full_name, birth_date, phone_number, file_code, job, address, weight, height, "
        "number_children, number_pregnancies, number_miscarriages, blood_type, created_at) VALUES "
        "('a', 'Omar', '', '', 'F-1', '', '', 0, 0, 0, 0, 0, '', ''), "
        "('b', 'Tom', '', '', 'F-2', '', '', 0, 0, 0, 0, 0, '', ''), "
        "('c', 'Sara', '', 'OM', 'F-3', '', '', 0, 0, 0, 0, 0, '', ''), "
        "('d', 'Sara', '', '', 'xoM', '', '', 0, 0, 0, 0, 0, '', ''), "
        "('e', 'Wisdom', '', '', 'F-5', '', '', 0, 0, 0, 0, 0, '', ''), "
        "('f', 'Mona', '', 'o', 'm', '', '', 0, 0, 0, 0, 0, '', '')");
  }
  auto pool = file.start();
  auto connection = file.connect();
  // Turns the row ids into patient ids through a condition with one bound value. Sorting by id
  // lets the result be compared directly with the LIKE query, whatever order the row ids came in.
  const auto ids = [&](const std::vector<std::int64_t>& rowids) {
    const auto set = search::rowid_set("rowid", rowids);
    return db::fetch_all(connection, fmt::format("SELECT id FROM patients WHERE {} ORDER BY id", set.condition),
                         {set.value}, [](db::Statement& row) { return row.column_text(0); });
  };
  // The same ?1 is used three times, so a single value serves all three columns.
  constexpr std::string_view kMatch = "(full_name LIKE ?1 OR phone_number LIKE ?1 OR file_code LIKE ?1)";
  // The first two differ only in case and must find the same patients. "mo" is found in Mona
  // alone, and "-5" only in the file code F-5.
  for (const std::string search : {"om", "OM", "mo", "-5"}) {
    SCOPED_TRACE(search);
    const std::vector<db::Value> values{search::contains_pattern(search)};
    const auto found = search::matching_rowids(connection, Table::Patients, search, kMatch, values);
    // An empty optional is not the same as an empty list of matches; this search has to come back
    // with a list. The ASSERT also guards the dereference below.
    ASSERT_TRUE(found.has_value()) << "served by the indexes";
    EXPECT_EQ(ids(*found),
              db::fetch_all(connection, fmt::format("SELECT id FROM patients WHERE {} ORDER BY id", kMatch), values,
                            [](db::Statement& row) { return row.column_text(0); }));
  }
  // Spelled out, so that agreement with LIKE cannot rest on two empty results. Patient f is left
  // out: its phone number 'o' and file code 'm' only form "om" when joined, which must not count.
  EXPECT_EQ(ids(*search::matching_rowids(connection, Table::Patients, "om", kMatch, {"%om%"})),
            (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(DatabaseStart, MedicationMentionsAreCountedFromTheLinesOfAnEarlierDatabase) {
  DatabaseFile file;
  file.migrate_first(migrations_before(kMedicationMentions));
  {
    auto connection = file.connect();
    // One medication is on two visits, one is deleted but still prescribed, one is unused and one
    // appears only in a premade prescription.
    connection.exec(
        "INSERT INTO medications (id, name, is_deleted) VALUES ('twice', 'A', FALSE), ('deleted', 'B', TRUE), "
        "('never', 'C', FALSE), ('premade', 'D', FALSE);"
        "INSERT INTO patients (id, full_name, birth_date, phone_number, job, address, weight, height, "
        "number_children, number_pregnancies, number_miscarriages, blood_type, created_at) VALUES ('p', 'A', "
        "'2000-01-01', '', '', '', 0, 0, 0, 0, 0, '', '2024-01-01T00:00:00+00:00');"
        "INSERT INTO visits (id, patient_id, price, datetime) VALUES ('v1', 'p', 0, '2024-01-02T00:00:00+00:00'), "
        "('v2', 'p', 0, '2024-01-03T00:00:00+00:00');"
        "INSERT INTO visits__medications (id, visit_id, medication_id, frequency, note) VALUES "
        "('l1', 'v1', 'twice', '', ''), ('l2', 'v2', 'twice', '', ''), ('l3', 'v2', 'deleted', '', '');"
        "INSERT INTO premade_prescriptions (id, name) VALUES ('pp', 'Cold');"
        "INSERT INTO premade_prescriptions__medications (id, premade_prescription_id, medication_id, frequency, "
        "note) VALUES ('pl', 'pp', 'premade', '', '')");
  }
  auto pool = file.start();
  auto connection = file.connect();
  const auto mentions = [&] {
    return db::fetch_all(connection, "SELECT id || '=' || mentions FROM medications ORDER BY id", {},
                         [](db::Statement& row) { return row.column_text(0); });
  };
  // Only visit lines count, so premade stays at 0, and being deleted does not take away a mention.
  EXPECT_EQ(mentions(), (std::vector<std::string>{"deleted=1", "never=0", "premade=0", "twice=2"}));
  // From then on the lines keep them in step.
  connection.exec(
      "INSERT INTO visits__medications (id, visit_id, medication_id, frequency, note) VALUES "
      "('l4', 'v1', 'never', '', '');"
      "DELETE FROM visits WHERE id = 'v2'");
  // l4 raises never to 1. Deleting v2 takes its lines l2 and l3 along, so twice falls from 2 to 1
  // and deleted from 1 to 0.
  EXPECT_EQ(mentions(), (std::vector<std::string>{"deleted=0", "never=1", "premade=0", "twice=1"}));
}

TEST(DatabaseStart, M1AddsTheComplaintsFlagAgainAsTrue) {
  DatabaseFile file;
  file.migrate_first(1);
  {
    auto connection = file.connect();
    EXPECT_EQ(column_names(connection, "settings"),
              (std::vector<std::string>{"id", "locale", "default_visit_price", "patient_fields",
                                        "weekend_days", "show_complaints", "show_examination"}));
    // The seeded row starts with the flag off, so the 1 read after the upgrade cannot be a value
    // carried over.
    EXPECT_EQ(scalar_int(connection, "SELECT show_complaints FROM settings"), 0);
    EXPECT_TRUE(has_column(connection, "visits", "prescription_duration"));
    EXPECT_TRUE(has_column(connection, "premade_prescriptions", "order"));
  }
  // Init is already recorded, so this call adds only the four versions after it.
  file.migrate_first(5);
  auto connection = file.connect();
  // The old 0 is not kept: after the upgrade the existing row has the new default.
  EXPECT_EQ(scalar_int(connection, "SELECT show_complaints FROM settings"), 1);
  EXPECT_EQ(scalar_int(connection, "SELECT show_examination FROM settings"), 1);
  EXPECT_FALSE(has_column(connection, "visits", "prescription_duration"));
}

TEST(DatabaseStart, AChangedMigrationStopsTheRunButNotTheStart) {
  DatabaseFile file;
  file.migrate_first(3);  // init, m1, m2
  {
    auto connection = file.connect();
    // The stored checksum keeps its length of 48 bytes but no longer fits the text of m2, as if
    // the migration had been edited after it was applied.
    db::execute(connection, "UPDATE _migrations SET checksum = ? WHERE version = ?",
                {db::Blob(48, 0), kM2});
  }
  Start start;
  auto pool = start(file.path);
  EXPECT_EQ(start.failures, 1);
  auto connection = file.connect();
  // m3 and everything after it stay out, although only the record of m2 is wrong.
  EXPECT_EQ(recorded_versions(connection), (std::vector<std::int64_t>{kInit, kM1, kM2}));
  EXPECT_FALSE(has_column(connection, "patients", "file_code"));
  EXPECT_TRUE(has_column(connection, "premade_prescriptions", "order"));
  // The link state is reset even when the migrations fail, since the config table exists from
  // before. The test after next shows the start without that table.
  EXPECT_EQ(config_get(*pool, "conn_status"), "Disconnected");

  try {
    // Start-up tells its caller only that something failed, so the runner is called directly to
    // see the kind of failure and the version it names.
    run_migrations(connection);
    ADD_FAILURE() << "a changed migration passed";
  } catch (const MigrationError& failure) {
    EXPECT_EQ(failure.kind(), MigrationError::Kind::Modified);
    EXPECT_EQ(failure.version(), kM2);
  }
}

TEST(DatabaseStart, AnUnknownRecordedVersionStopsTheRunBeforeAnythingIsApplied) {
  DatabaseFile file;
  file.migrate_first(2);
  {
    auto connection = file.connect();
    // A version the embedded list does not have, as a newer program would leave behind. It is
    // above all embedded ones, so it also sorts last in the check below.
    db::execute(connection,
                "INSERT INTO _migrations (version, description, success, checksum, "
                "execution_time) VALUES (20990101000000, 'later', TRUE, x'00', 1)");
  }
  Start start;
  auto pool = start(file.path);
  EXPECT_EQ(start.failures, 1);
  auto connection = file.connect();
  EXPECT_FALSE(has_table(connection, "instructions_tags"));
  // Nothing is wrong with m2 and later, and still none of them was applied: the records are
  // checked before the first new migration runs.
  EXPECT_EQ(recorded_versions(connection), (std::vector<std::int64_t>{kInit, kM1, 20990101000000}));
  EXPECT_EQ(config_get(*pool, "conn_status"), "Disconnected");
}

TEST(DatabaseStart, AFailureBeforeTheConfigTableExistsEndsTheStartAfterTheCallback) {
  DatabaseFile file;
  {
    auto connection = file.connect();
    // The records table is made by hand so that the unknown version is found in a database without
    // any other table. The run then stops before init, and config is never created.
    connection.exec(
        "CREATE TABLE _migrations (version BIGINT PRIMARY KEY, description TEXT NOT NULL, "
        "installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL, "
        "checksum BLOB NOT NULL, execution_time BIGINT NOT NULL);"
        "INSERT INTO _migrations (version, description, success, checksum, execution_time) "
        "VALUES (20990101000000, 'later', TRUE, x'00', 1)");
  }
  Start start;
  // The failed migrations are reported first; the write of the link state then finds no config
  // table and throws. The Start object outlives the exception, so its count can still be read.
  EXPECT_THROW(start(file.path), db::SqlError);
  EXPECT_EQ(start.failures, 1);
  auto connection = file.connect();
  EXPECT_FALSE(has_table(connection, "config"));
}

TEST(MigrationRun, RefusesAPartlyAppliedMigration) {
  DatabaseFile file;
  file.migrate_first(2);
  auto connection = file.connect();
  // Marks m1 as begun but not finished. Its checksum still fits, so the refusal can only come from
  // the success flag.
  db::execute(connection, "UPDATE _migrations SET success = FALSE WHERE version = ?", {kM1});
  try {
    run_migrations(connection);
    ADD_FAILURE() << "a partly applied migration passed";
  } catch (const MigrationError& failure) {
    EXPECT_EQ(failure.kind(), MigrationError::Kind::PartlyApplied);
    EXPECT_EQ(failure.version(), kM1);
  }
  EXPECT_FALSE(has_table(connection, "instructions_tags"));
}

TEST(MigrationRun, AFailingMigrationLeavesNoTraceAndStopsTheRest) {
  DatabaseFile file;
  auto connection = file.connect();
  auto migrations = embedded_migration_list();
  // Keeps init alone, which creates the settings table that the broken migration alters.
  migrations.resize(1);
  // The first two statements succeed and the third fails, so there is real work to undo: a new
  // table and a new column on an existing one.
  migrations.push_back({20990101000000, "broken",
                        "CREATE TABLE extra (id TEXT NOT NULL PRIMARY KEY);\n"
                        "ALTER TABLE settings ADD COLUMN extra_flag BOOLEAN DEFAULT true;\n"
                        "INSERT INTO nowhere VALUES (1);\n"});
  migrations.push_back({20990102000000, "after", "CREATE TABLE after_broken (id TEXT);\n"});

  try {
    run_migrations(connection, migrations);
    ADD_FAILURE() << "a failing migration passed";
  } catch (const MigrationError& failure) {
    EXPECT_EQ(failure.kind(), MigrationError::Kind::Failed);
    EXPECT_EQ(failure.version(), 20990101000000);
    // SQLite's own message has to survive inside the migration error, or the failing statement
    // would be hard to find.
    EXPECT_NE(std::string(failure.what()).find("no such table: nowhere"), std::string::npos)
        << failure.what();
  }
  // Autocommit is back on, so the failed migration's transaction was closed and the connection can
  // be used for the second run.
  EXPECT_TRUE(connection.is_autocommit());
  EXPECT_FALSE(has_table(connection, "extra"));
  EXPECT_FALSE(has_column(connection, "settings", "extra_flag"));
  // The migration after the broken one is sound but must not run, as it might build on what is
  // missing.
  EXPECT_FALSE(has_table(connection, "after_broken"));
  // Init stays recorded: each migration is committed by itself, and a later failure does not take
  // it back.
  EXPECT_EQ(recorded_versions(connection), (std::vector<std::int64_t>{kInit}));

  // Mended, it is tried again from its start.
  migrations[1].sql =
      "CREATE TABLE extra (id TEXT NOT NULL PRIMARY KEY);\n"
      "ALTER TABLE settings ADD COLUMN extra_flag BOOLEAN DEFAULT true;\n";
  // Changing the text is allowed here because the failed version was never recorded, so there is
  // no old checksum for it to differ from.
  run_migrations(connection, migrations);
  EXPECT_TRUE(has_table(connection, "extra"));
  EXPECT_TRUE(has_table(connection, "after_broken"));
  EXPECT_EQ(recorded_versions(connection),
            (std::vector<std::int64_t>{kInit, 20990101000000, 20990102000000}));
}

TEST(DatabaseStart, FilesThatCannotBeOpenedEndTheStartWithoutTheCallback) {
  DatabaseFile file;
  const auto not_database = file.dir / "notes.db";
  std::ofstream(not_database) << std::string(4096, 'x');
  // The first file exists but is not a database; the second lies in a folder that does not exist,
  // and SQLite does not create folders.
  const std::filesystem::path cases[] = {not_database, file.dir / "missing" / "database.v2.db"};
  for (const auto& path : cases) {
    Start start;
    EXPECT_THROW(start(path), db::SqlError) << path;
    // The callback belongs to failed migrations. Here the start ends before they are reached, so
    // the exception is the only sign of the failure.
    EXPECT_EQ(start.failures, 0) << path;
  }
}

}  // namespace
}  // namespace quillon
