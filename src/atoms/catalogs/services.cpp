#include "atoms/catalogs/services.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include "utils/helpers/uuid.hpp"
#include "utils/json/writer.hpp"

namespace quillon::catalogs {
namespace {

// The table's name, refusing any table that is not a name catalog before SQL is written.
std::string_view catalog_name(Table table) {
  if (!is_revivable_catalog(table)) {
    throw Error(fmt::format("the table \"{}\" is not a name catalog", table_name(table)));
  }
  return table_name(table);
}

// "%search%", the search text bound as it came: its own "%" and "_" stay wildcards.
std::string contains_pattern(std::string_view search) {
  std::string pattern;
  pattern.reserve(search.size() + 2);
  pattern += '%';
  pattern += search;
  pattern += '%';
  return pattern;
}

// SQLite refuses a LIKE pattern longer than its limit (50000 bytes by default) with an error.
// A search that long cannot come from a person typing; it matches nothing rather than failing.
bool pattern_too_long(db::Connection& connection, std::size_t pattern_bytes) {
  const int limit = sqlite3_limit(connection.raw(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
  return pattern_bytes > static_cast<std::size_t>(limit);
}

// A read transaction around the page and its count, so that both see one state of the tables.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(db::Connection& connection) : connection_(connection) {
    connection_.exec("BEGIN");
  }
  ~ReadSnapshot() {
    if (!open_) return;
    try {
      connection_.exec("ROLLBACK");
    } catch (...) {
      // Nothing was written; a failed rollback leaves nothing to repair.
    }
  }
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

  void finish() {
    connection_.exec("COMMIT");
    open_ = false;
  }

 private:
  db::Connection& connection_;
  bool open_ = true;
};

// The page statement. The inner query picks the page's entries first (live, matching, in id
// order, cut by LIMIT), so that only those twenty are joined with their links: grouping the
// whole catalog before the cut would join every entry of every earlier page. The rows and their
// order are those of grouping all matching entries by id and cutting the groups.
std::string page_statement(const CatalogDescription& catalog, std::string_view condition) {
  const UsageCount& usage = catalog.usage;
  std::string counted;
  std::string parent_join;
  if (usage.parent) {
    counted = usage.distinct_parents ? "DISTINCT r.id" : "r.id";
    parent_join = fmt::format(R"( LEFT JOIN "{}" AS r ON r.id = l."{}")", table_name(*usage.parent),
                              usage.parent_column);
  } else {
    counted = "l.id";
  }
  return fmt::format(
      R"(SELECT c.id AS id, c.name AS name, COUNT({counted}) AS count FROM )"
      R"((SELECT id, name FROM "{table}" {condition} ORDER BY id LIMIT ? OFFSET ?) AS c )"
      R"(LEFT JOIN "{link}" AS l ON l."{entry}" = c.id{parent_join} GROUP BY c.id ORDER BY c.id)",
      fmt::arg("counted", counted), fmt::arg("table", catalog_name(catalog.table)),
      fmt::arg("condition", condition), fmt::arg("link", table_name(usage.link)),
      fmt::arg("entry", usage.entry_column), fmt::arg("parent_join", parent_join));
}

std::optional<EntryRow> lookup_by_name(db::Connection& connection, Table table,
                                       std::string_view name) {
  return db::fetch_optional(
      connection,
      fmt::format(R"(SELECT id, name FROM "{}" WHERE "name" = ? LIMIT 1)", catalog_name(table)),
      {name}, [](db::Statement& row) {
        return EntryRow{row.column_text(0), row.column_text(1)};
      });
}

}  // namespace

EntryPage fetch_page(db::Pool& pool, const CatalogDescription& catalog, std::string_view search,
                     std::int32_t page) {
  // The empty search is the pattern "%%", which every name matches (names are NOT NULL); without
  // the LIKE, the live entries are counted from the index instead of by testing every name.
  const bool searching = !search.empty();
  const std::string_view condition =
      searching ? "WHERE name LIKE ? AND is_deleted = FALSE" : "WHERE is_deleted = FALSE";
  std::vector<db::Value> matching;
  if (searching) matching.emplace_back(contains_pattern(search));
  // 64-bit: (page - 1) * 20 overflows 32 bits for large pages. SQLite reads a negative offset as
  // none; it is clamped here to say so.
  const std::int64_t offset = std::max<std::int64_t>(0, (std::int64_t{page} - 1) * kPageSize);
  std::vector<db::Value> page_values = matching;
  page_values.emplace_back(kPageSize);
  page_values.emplace_back(offset);

  auto connection = pool.acquire();
  if (searching && pattern_too_long(*connection, search.size() + 2)) return {};
  ReadSnapshot snapshot(*connection);
  EntryPage found;
  found.rows = db::fetch_all(*connection, page_statement(catalog, condition), page_values,
                             [](db::Statement& row) {
                               return EntryCountRow{row.column_text(0), row.column_text(1),
                                                    static_cast<std::int32_t>(row.column_int64(2))};
                             });
  found.total_items = count_rows(*connection, catalog.table, condition, matching);
  snapshot.finish();
  return found;
}

std::vector<EntryRow> fetch_all_live(db::Pool& pool, Table table) {
  return db::fetch_all(
      pool,
      fmt::format(R"(SELECT id, name FROM "{}" WHERE "is_deleted" = FALSE ORDER BY "name" ASC)",
                  catalog_name(table)),
      {}, [](db::Statement& row) {
        return EntryRow{row.column_text(0), row.column_text(1)};
      });
}

std::string write_all_live_json(db::Pool& pool, Table table) {
  auto connection = pool.acquire();
  auto statement = connection->prepare(fmt::format(
      R"(SELECT id, name FROM "{}" WHERE "is_deleted" = FALSE ORDER BY "name" ASC)", catalog_name(table)));
  sqlite3_stmt* raw = statement.raw();
  const auto text_of = [raw](int column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(raw, column));
    return std::string_view(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(raw, column)));
  };
  std::string out = "[";
  bool first = true;
  while (statement.step()) {
    out += first ? "{\"id\":" : ",{\"id\":";
    first = false;
    json::write_string(out, text_of(0));
    out += ",\"name\":";
    json::write_string(out, text_of(1));
    out += '}';
  }
  out += ']';
  return out;
}

void insert_entry(db::Connection& connection, Table table, std::string_view id,
                  std::string_view name) {
  db::execute(connection,
              fmt::format(R"(INSERT INTO "{}" ("id", "name") VALUES (?, ?))", catalog_name(table)),
              {id, name});
}

void create_entry(db::Pool& pool, Table table, std::string_view id, std::string_view name) {
  auto connection = pool.acquire();
  // BEGIN IMMEDIATE: the write lock comes before the look-up, so two creations of one new name
  // run one after the other and the second revives what the first inserted.
  db::Transaction transaction(*connection);
  if (!revive_by_name(*connection, table, name)) insert_entry(*connection, table, id, name);
  transaction.commit();
}

void rename_entry(db::Pool& pool, Table table, std::string_view id, std::string_view name) {
  db::execute(pool,
              fmt::format(R"(UPDATE "{}" SET "name" = ? WHERE "id" = ?)", catalog_name(table)),
              {name, id});
}

void delete_entry(db::Pool& pool, Table table, std::string_view id) {
  db::execute(
      pool,
      fmt::format(R"(UPDATE "{}" SET "is_deleted" = TRUE WHERE "id" = ?)", catalog_name(table)),
      {id});
}

EntryRow find_or_create(db::Connection& connection, Table table, std::string_view name) {
  if (auto found = lookup_by_name(connection, table, name)) return std::move(*found);
  insert_entry(connection, table, new_uuid_v4(), name);
  // Read back, so the caller gets the row exactly as stored.
  if (auto found = lookup_by_name(connection, table, name)) return std::move(*found);
  throw db::RowNotFound();
}

EntryRow find_or_create(db::Pool& pool, Table table, std::string_view name) {
  auto connection = pool.acquire();
  if (auto found = lookup_by_name(*connection, table, name)) return std::move(*found);
  db::Transaction transaction(*connection);
  EntryRow row = find_or_create(*connection, table, name);
  transaction.commit();
  return row;
}

std::vector<AllergyMini> list_all_allergies(db::Pool& pool) {
  return list_all<AllergiesCatalog>(pool);
}
std::vector<ChronicIllnessMini> list_all_chronic_illnesses(db::Pool& pool) {
  return list_all<ChronicIllnessesCatalog>(pool);
}
std::vector<DrugMini> list_all_drugs(db::Pool& pool) { return list_all<DrugsCatalog>(pool); }
std::vector<SurgeryMini> list_all_surgeries(db::Pool& pool) {
  return list_all<SurgeriesCatalog>(pool);
}
std::vector<TestMini> list_all_tests(db::Pool& pool) { return list_all<TestsCatalog>(pool); }

}  // namespace quillon::catalogs

namespace quillon {
#define QUILLON_FIND_OR_CREATE(function, Reference, table)                \
  Reference function(db::Pool& pool, std::string_view name) {             \
    auto row = catalogs::find_or_create(pool, table, name);               \
    return Reference{std::move(row.id), std::move(row.name)};             \
  }                                                                       \
  Reference function(db::Connection& connection, std::string_view name) { \
    auto row = catalogs::find_or_create(connection, table, name);         \
    return Reference{std::move(row.id), std::move(row.name)};             \
  }

QUILLON_FIND_OR_CREATE(find_or_create_allergy, AllergyMini, Table::Allergies)
QUILLON_FIND_OR_CREATE(find_or_create_chronic_illness, ChronicIllnessMini, Table::ChronicIllnesses)
QUILLON_FIND_OR_CREATE(find_or_create_complaint, ComplaintMini, Table::Complaints)
QUILLON_FIND_OR_CREATE(find_or_create_diagnosis, DiagnosisMini, Table::Diagnoses)
QUILLON_FIND_OR_CREATE(find_or_create_drug, DrugMini, Table::Drugs)
QUILLON_FIND_OR_CREATE(find_or_create_hospital, HospitalMini, Table::Hospitals)
QUILLON_FIND_OR_CREATE(find_or_create_sign, SignMini, Table::Signs)
QUILLON_FIND_OR_CREATE(find_or_create_surgery, SurgeryMini, Table::Surgeries)
QUILLON_FIND_OR_CREATE(find_or_create_test, TestMini, Table::Tests)
QUILLON_FIND_OR_CREATE(find_or_create_medication, MedicationCreateOrUpdate, Table::Medications)

#undef QUILLON_FIND_OR_CREATE

}  // namespace quillon
