#include "atoms/catalogs/services.hpp"

#include <unordered_set>

#include <fmt/format.h>

#include "utils/helpers/substring_search.hpp"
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

// The fixed SQL of each order: `inner` sorts the entries before the page is cut from them,
// `outer` sorts the counted rows. An order by count needs every matching entry counted first, so
// its page is cut after the grouping. `kept` sorts the rows of a catalog that keeps its count.
struct OrderSql {
  std::string_view inner;
  // `inner` backwards, for a page read from the end of the order.
  std::string_view inner_reversed;
  std::string_view outer;
  bool by_count = false;
  std::string_view kept;
};

OrderSql order_sql(EntryOrder order) {
  switch (order) {
    case EntryOrder::Id:
      return {"ORDER BY id", "ORDER BY id DESC", "ORDER BY c.id", false, "ORDER BY id"};
    case EntryOrder::NameAscending:
      return {"ORDER BY name ASC, id ASC", "ORDER BY name DESC, id DESC", "ORDER BY c.name ASC, c.id ASC", false,
              "ORDER BY name ASC, id ASC"};
    case EntryOrder::NameDescending:
      return {"ORDER BY name DESC, id DESC", "ORDER BY name ASC, id ASC", "ORDER BY c.name DESC, c.id DESC", false,
              "ORDER BY name DESC, id DESC"};
    case EntryOrder::CountAscending:
      return {"", "", "ORDER BY count ASC, c.id ASC", true, "ORDER BY count ASC, id ASC"};
    case EntryOrder::CountDescending:
      return {"", "", "ORDER BY count DESC, c.id ASC", true, "ORDER BY count DESC, id ASC"};
  }
  throw Error("unknown order of catalog entries");
}

// The list statement, with two `?` (count, offset) after the condition's values when `paged`.
// Ordered by id or name, the inner query picks the page's entries first (live, matching, in
// order, cut by LIMIT), so that only those twenty are joined with their links: grouping the whole
// catalog before the cut would join every entry of every earlier page. The rows and their order
// are those of grouping all matching entries and cutting the groups. `reversed` (by id or name,
// no kept count) picks them in the opposite order; the outer query puts them back in order.
std::string list_statement(const CatalogDescription& catalog, std::string_view condition,
                           EntryOrder order, bool paged, bool reversed = false) {
  const UsageCount& usage = catalog.usage;
  const OrderSql sort = order_sql(order);
  const std::string_view window = paged ? " LIMIT ? OFFSET ?" : "";
  if (!catalog.kept_count_column.empty()) {
    // The kept count is in the row: every order walks an index of the table, nothing is grouped.
    return fmt::format(R"(SELECT id, name, "{}" AS count FROM "{}" {} {}{})", catalog.kept_count_column,
                       catalog_name(catalog.table), condition, sort.kept, window);
  }
  std::string counted;
  std::string parent_join;
  if (usage.parent) {
    counted = usage.distinct_parents ? "DISTINCT r.id" : "r.id";
    parent_join = fmt::format(R"( LEFT JOIN "{}" AS r ON r.id = l."{}")", table_name(*usage.parent),
                              usage.parent_column);
  } else {
    // The entry column is in the link's index (l.id is not): counting it reads no link row.
    counted = fmt::format(R"(l."{}")", usage.entry_column);
  }
  return fmt::format(
      R"(SELECT c.id AS id, c.name AS name, COUNT({counted}) AS count FROM )"
      R"((SELECT id, name FROM "{table}" {condition} {inner}{inner_window}) AS c )"
      R"(LEFT JOIN "{link}" AS l ON l."{entry}" = c.id{parent_join} GROUP BY c.id {outer}{outer_window})",
      fmt::arg("counted", counted), fmt::arg("table", catalog_name(catalog.table)),
      fmt::arg("condition", condition), fmt::arg("inner", reversed ? sort.inner_reversed : sort.inner),
      fmt::arg("inner_window", sort.by_count ? "" : window), fmt::arg("link", table_name(usage.link)),
      fmt::arg("entry", usage.entry_column), fmt::arg("parent_join", parent_join),
      fmt::arg("outer", sort.outer), fmt::arg("outer_window", sort.by_count ? window : ""));
}

EntryCountRow read_counted(db::Statement& row) {
  return EntryCountRow{row.column_text(0), row.column_text(1),
                       static_cast<std::int32_t>(row.column_int64(2))};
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
                     std::int32_t page, EntryOrder order) {
  // The empty search is the pattern "%%", which every name matches (names are NOT NULL); without
  // the LIKE, the live entries are counted from the index instead of by testing every name.
  auto connection = pool.acquire();
  if (!search.empty() && !search::pattern_fits(*connection, search)) return {};
  db::ReadSnapshot snapshot(*connection);
  EntryPage found;
  const std::int64_t offset = std::max<std::int64_t>(0, (std::int64_t{page} - 1) * kPageSize);
  std::string condition = "WHERE is_deleted = FALSE";
  std::vector<db::Value> matching;
  if (search.empty()) {
    found.total_items = count_rows(*connection, catalog.table, condition);
  } else {
    constexpr std::string_view kMatch = "name LIKE ? AND is_deleted = FALSE";
    matching = {db::Value(search::contains_pattern(search))};
    condition = fmt::format("WHERE {}", kMatch);
    const auto matches = search::matching_rowids(*connection, catalog.table, search, kMatch, matching);
    found.total_items = matches ? static_cast<std::int32_t>(matches->size())
                                : count_rows(*connection, catalog.table, condition, matching);
    // Many matches: walking the live entries in the page's order, testing each name on the
    // order's index, meets them early; few: the page is cut from the matches themselves.
    const bool walk = search::walk_in_order(*connection, catalog.table, found.total_items, offset, kPageSize);
    if (!walk && matches) {
      search::RowidSet set = search::rowid_set("rowid", *matches);
      condition = fmt::format("WHERE {}", set.condition);
      matching = {db::Value(std::move(set.value))};
    }
  }
  if (found.total_items == 0) return found;
  // A page past the middle is read from the end: a deep page skips few entries. The kept-count
  // lists and the orders by count cut their page after their own sort, so they read forwards.
  const bool from_either_end = catalog.kept_count_column.empty() && !order_sql(order).by_count;
  const PageWindow window =
      from_either_end ? nearer_end_window(found.total_items, page, kPageSize) : PageWindow{kPageSize, offset};
  matching.emplace_back(window.limit);
  matching.emplace_back(window.offset);
  found.rows = db::fetch_all(*connection, list_statement(catalog, condition, order, true, window.reversed),
                             matching, read_counted);
  snapshot.finish();
  return found;
}

std::vector<EntryCountRow> fetch_all_live_counted(db::Pool& pool,
                                                  const CatalogDescription& catalog,
                                                  EntryOrder order) {
  return db::fetch_all(pool, list_statement(catalog, "WHERE is_deleted = FALSE", order, false), {},
                       read_counted);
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

std::vector<EntryRow> find_or_create_each(db::Connection& connection, Table table,
                                          const std::vector<std::string>& names) {
  std::vector<EntryRow> entries;
  std::unordered_set<std::string_view> seen;
  for (const std::string& name : names) {
    if (seen.insert(name).second) entries.push_back(find_or_create(connection, table, name));
  }
  return entries;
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
#define QUILLON_FIND_OR_CREATE(function, Reference, table)                                        \
  Reference function(db::Pool& pool, std::string_view name) {                                     \
    auto row = catalogs::find_or_create(pool, table, name);                                       \
    return Reference{std::move(row.id), std::move(row.name)};                                     \
  }                                                                                               \
  Reference function(db::Connection& connection, std::string_view name) {                         \
    auto row = catalogs::find_or_create(connection, table, name);                                 \
    return Reference{std::move(row.id), std::move(row.name)};                                     \
  }                                                                                               \
  std::vector<Reference> function(db::Connection& connection, const std::vector<std::string>& names) { \
    std::vector<Reference> references;                                                            \
    for (auto& row : catalogs::find_or_create_each(connection, table, names)) {                   \
      references.push_back(Reference{std::move(row.id), std::move(row.name)});                    \
    }                                                                                             \
    return references;                                                                            \
  }

QUILLON_FIND_OR_CREATE_CATALOGS(QUILLON_FIND_OR_CREATE)

#undef QUILLON_FIND_OR_CREATE

}  // namespace quillon
