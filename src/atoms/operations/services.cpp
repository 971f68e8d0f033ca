/*
 * Reads and writes surgical operations together with the patient, surgery and hospital they refer
 * to. Creating and updating resolve the two catalog names to ids and write the row in the same
 * transaction. Listing narrows by status, search text and date range, collecting SQL conditions
 * and their values side by side, then counts, then fetches one page. Single operations and lists
 * are read under a snapshot, so their several queries see one state of the database.
 */
#include "atoms/operations/services.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "atoms/catalogs/services.hpp"
#include "atoms/patients/services.hpp"
#include "utils/helpers/datetime.hpp"
#include "utils/helpers/substring_search.hpp"
#include "utils/records/arguments.hpp"
#include "utils/records/row.hpp"

namespace quillon {
namespace {

struct CatalogIds {
  std::string surgery_id;
  std::string hospital_id;
};

// Expects the caller's transaction to be open on this connection: a surgery or hospital created
// here is then stored only if the operation itself is.
CatalogIds resolve_names(db::Connection& connection, const OperationCreateOrUpdate& data) {
  CatalogIds ids;
  ids.surgery_id = find_or_create_surgery(connection, data.surgery_name).id;
  ids.hospital_id = find_or_create_hospital(connection, data.hospital_name).id;
  return ids;
}

// The list row: the operation with its patient's, surgery's and hospital's names.
constexpr std::string_view kMiniColumns =
    R"(o.id AS id, p.gender AS patient_gender, p.full_name AS patient_name, )"
    R"(p.birth_date AS patient_birth_date, s.name AS surgery_name, h.name AS hospital_name, o.price AS price, )"
    R"(o.profit AS profit, o.datetime AS datetime, o.assistant AS assistant, o.anesthetist AS anesthetist, )"
    R"(o.anesthesia AS anesthesia, o.summary AS summary, o.status AS status)";
// The aliases o, p, s and h are shared with kMiniColumns, the order clause and the list's
// conditions, so both join variants must keep them.
constexpr std::string_view kMiniJoins =
    R"("operations" AS o JOIN "patients" AS p ON p.id = o.patient_id )"
    R"(JOIN "surgeries" AS s ON s.id = o.surgery_id JOIN "hospitals" AS h ON h.id = o.hospital_id)";

// The same joins, walking the operations of a status in date order.
constexpr std::string_view kMiniJoinsInOrder =
    R"("operations" AS o INDEXED BY operations_by_status_datetime JOIN "patients" AS p ON p.id = o.patient_id )"
    R"(JOIN "surgeries" AS s ON s.id = o.surgery_id JOIN "hospitals" AS h ON h.id = o.hospital_id)";

// This text is only compared with the request and quoted in the error; the SQL order comes from
// kOperationOrder. Accepting another sort therefore takes more than a new entry here.
constexpr std::array<std::string_view, 1> kOperationSorts = {"datetime ASC"};
// The accepted order in full: equal dates come in the order of the index of a status's operations
// whether a page walks it or sorts the matches, so that pages neither repeat nor skip a row.
constexpr std::string_view kOperationOrder = "o.datetime ASC, o.patient_id ASC, o.surgery_id ASC, o.rowid ASC";

// The statuses that the schema allows, each with a trigram that is in its own text and in neither
// other one: the operations' search index finds a status's rows by it.
struct StatusToken {
  std::string_view status;
  std::string_view token;
};
// The search quotes these tokens in an index expression, so a new status needs a trigram found in
// no other status.
constexpr std::array<StatusToken, 3> kStatusTokens = {{{"Scheduled", "Sch"}, {"Finished", "Fin"}, {"Canceled", "Can"}}};

// The search's exact condition over an operation's row: its patient's or its surgery's name.
constexpr std::string_view kOperationMatch =
    R"((EXISTS (SELECT 1 FROM "patients" AS p WHERE p.id = "operations".patient_id AND p.full_name LIKE ?) )"
    R"(OR EXISTS (SELECT 1 FROM "surgeries" AS s WHERE s.id = "operations".surgery_id AND s.name LIKE ?)))";

}  // namespace

// The creation time is taken from the clock at the insert; the created_at in the data is not used.
// The operation's date is normalised before it is stored.
void create_operation(db::Pool& pool, const OperationCreateOrUpdate& data) {
  auto connection = pool.acquire();
  db::Transaction transaction(*connection);
  const CatalogIds ids = resolve_names(*connection, data);
  db::execute(*connection,
              R"(INSERT INTO "operations" ("id", "patient_id", "surgery_id", "hospital_id", "assistant", )"
              R"("anesthetist", "anesthesia", "summary", "price", "profit", "status", "datetime", "created_at") )"
              R"(VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))",
              {data.id, data.patient_id, ids.surgery_id, ids.hospital_id, data.assistant, data.anesthetist,
               data.anesthesia, data.summary, data.price, data.profit, data.status, normalised_date_text(data.datetime),
               now_rfc3339()});
  transaction.commit();
}

// Neither the patient nor created_at is among the updated columns, so an operation stays with its
// patient whatever patient_id the data carries. Changing a name points the operation at another
// catalog entry, found or created, and does not rename the old one.
void update_operation(db::Pool& pool, const OperationCreateOrUpdate& data) {
  auto connection = pool.acquire();
  db::Transaction transaction(*connection);
  const CatalogIds ids = resolve_names(*connection, data);
  db::execute(*connection,
              R"(UPDATE "operations" SET "surgery_id" = ?, "hospital_id" = ?, "assistant" = ?, "anesthetist" = ?, )"
              R"("anesthesia" = ?, "summary" = ?, "price" = ?, "profit" = ?, "status" = ?, "datetime" = ? )"
              R"(WHERE "id" = ?)",
              {ids.surgery_id, ids.hospital_id, data.assistant, data.anesthetist, data.anesthesia, data.summary,
               data.price, data.profit, data.status, normalised_date_text(data.datetime), data.id});
  transaction.commit();
}

void delete_operation(db::Pool& pool, std::string_view id) {
  db::execute(pool, R"(DELETE FROM "operations" WHERE "id" = ?)", {id});
}

void set_operation_status(db::Pool& pool, std::string_view id, std::string_view status) {
  db::execute(pool, R"(UPDATE "operations" SET "status" = ? WHERE "id" = ?)", {status, id});
}

void postpone_operation(db::Pool& pool, std::string_view id, std::string_view datetime, std::string_view command) {
  // Parsing comes first, so a bad date touches no row. A plain date is accepted as well, and what
  // is stored is the RFC 3339 text of the parsed instant, not the text received.
  const auto instant = parse_date_or_datetime(datetime);
  if (!instant) {
    // Built as an argument error that names "datetime" and the command, and quotes the text that
    // was found.
    throw records::ArgumentError(json::invalid_args_text(
        "datetime", command,
        json::invalid_value(json::found_string(datetime), "an RFC 3339 date-time or a %Y-%m-%d date").what()));
  }
  db::execute(pool, R"(UPDATE "operations" SET "datetime" = ? WHERE "id" = ?)", {to_rfc3339(*instant), id});
}

std::optional<OperationFull> find_operation(db::Pool& pool, std::string_view id) {
  auto connection = pool.acquire();
  // The operation and the three records it refers to are read in separate queries; the snapshot
  // keeps a change between them from mixing old and new data.
  db::ReadSnapshot snapshot(*connection);
  auto operation = db::fetch_optional(*connection, R"(SELECT * FROM "operations" WHERE "id" = ?)", {id},
                                      [](db::Statement& row) { return records::read_row<Operation>(row.raw()); });
  if (!operation) return std::nullopt;
  OperationFull full;
  full.patient = retrieve_patient(*connection, operation->patient_id);
  // The operation's reference is expected to lead to a row, hence fetch_one here and for the
  // hospital, where the operation itself was read as optional.
  full.surgery = db::fetch_one(*connection, R"(SELECT "id", "name" FROM "surgeries" WHERE "id" = ?)",
                               {operation->surgery_id},
                               [](db::Statement& row) { return records::read_row<SurgeryMini>(row.raw()); });
  full.hospital = db::fetch_one(*connection, R"(SELECT "id", "name" FROM "hospitals" WHERE "id" = ?)",
                                {operation->hospital_id},
                                [](db::Statement& row) { return records::read_row<HospitalMini>(row.raw()); });
  // Moved last, because the lookups above still read the patient, surgery and hospital ids from
  // it.
  full.operation = std::move(*operation);
  return full;
}

PaginatedResponse<OperationMini> list_operations(db::Pool& pool, std::int32_t page, std::string_view status,
                                                 std::string_view sort_by, std::string_view search,
                                                 const FromTo& duration, std::string_view command) {
  // Checked before a connection is taken, so an unknown sort fails without any database work.
  if (std::find(kOperationSorts.begin(), kOperationSorts.end(), sort_by) == kOperationSorts.end()) {
    throw records::ArgumentError(
        json::invalid_args_text("sortBy", command, json::unknown_variant(sort_by, kOperationSorts).what()));
  }
  // Page and page size are filled in first because the early returns below hand back this reply
  // without rows.
  PaginatedResponse<OperationMini> reply;
  reply.page = page;
  reply.page_size = kOperationsPageSize;

  auto connection = pool.acquire();
  // A search whose pattern does not fit is answered with an empty page, not an error.
  if (!search.empty() && !search::pattern_fits(*connection, search)) return reply;
  db::ReadSnapshot snapshot(*connection);

  // Condition and values grow together: each placeholder added to the text needs its value
  // appended at the same point, since binding goes by position.
  std::string condition = "o.status = ?";
  std::vector<db::Value> values{status};
  // Stays empty when there is no search, which is different from a search that found nothing.
  std::optional<std::vector<std::int64_t>> matches;
  // Whether the matches are already those of the status.
  bool of_status = false;
  if (!search.empty()) {
    const std::string pattern = search::contains_pattern(search);
    const auto token = std::find_if(kStatusTokens.begin(), kStatusTokens.end(),
                                    [&](const StatusToken& known) { return known.status == status; });
    // A status outside the table has no token. The index search then covers all statuses, and the
    // "o.status = ?" condition alone narrows the result, so the number of matches cannot serve as
    // the count.
    of_status = token != kStatusTokens.end();
    // The pattern is passed twice, for the patient's and the surgery's name. Doubled braces are
    // fmt's escape for single ones, so the status "Finished" gives the filter {status} : "Fin".
    matches = search::matching_rowids(*connection, Table::Operations, search, kOperationMatch, {pattern, pattern},
                                      of_status ? fmt::format(R"({{status}} : "{}")", token->token) : "");
    if (!matches) {
      // Too short for the trigram index: the names of the status's operations, tested on their
      // index.
      matches = db::fetch_all(*connection,
                              R"(SELECT operation_rowid FROM "operation_names" WHERE status = ? AND )"
                              R"((patient_name LIKE ? OR surgery_name LIKE ?))",
                              {status, pattern, pattern}, [](db::Statement& row) { return row.column_int64(0); });
      std::sort(matches->begin(), matches->end());
      // This query compares the status itself, so its matches belong to the status even when that
      // has no token.
      of_status = true;
    }
    // The matches become one more condition and one more value, placed after the status and before
    // any date range.
    search::RowidSet set = search::rowid_set("o.rowid", *matches);
    condition += fmt::format(" AND {}", set.condition);
    values.emplace_back(std::move(set.value));
  }
  // Both ends are needed; with only one the range is ignored. BETWEEN includes both ends. A range
  // also rules out the shortcut below: 12 matches for "Finished" are a total of 12 without a
  // query, but with a range they must be counted again.
  const bool in_range = duration.from && duration.to;
  if (in_range) {
    condition += " AND o.datetime BETWEEN ? AND ?";
    values.insert(values.end(), {*duration.from, *duration.to});
  }

  // The conditions name the operation's own columns only, and every operation has its patient,
  // surgery and hospital (the schema's references), so the count needs none of the joins; the
  // matches of a known status and no date range are already the count.
  reply.total_items = matches && of_status && !in_range
                          ? static_cast<std::int32_t>(matches->size())
                          : db::fetch_count(*connection,
                                            fmt::format(R"(SELECT COUNT(*) AS count FROM "operations" AS o WHERE {})",
                                                        condition),
                                            values);
  reply.total_pages = page_count(reply.total_items, kOperationsPageSize);
  // The totals are set by now, so an empty result skips the page query.
  if (reply.total_items == 0) return reply;
  // Many matches: walking the status's operations in date order meets the page's rows early; few:
  // the matches are read and sorted.
  const std::int64_t offset = std::max<std::int64_t>(0, (std::int64_t{page} - 1) * kOperationsPageSize);
  // Without a search the status's index is always walked. With one, the choice depends on the
  // total and the offset, which is 0 for page 1, two page lengths for page 3, and held at 0 for
  // pages below 1. The choice affects only speed, since both forms use the same conditions and
  // order.
  const bool walk = !matches || search::walk_in_order(*connection, Table::Operations, reply.total_items, offset,
                                                      kOperationsPageSize);
  // The values for LIMIT and OFFSET come last, as their placeholders do; with_page_limit adds them
  // to those of the condition.
  reply.data = db::fetch_all(
      *connection,
      fmt::format("SELECT {} FROM {} WHERE {} ORDER BY {} LIMIT ? OFFSET ?", kMiniColumns,
                  walk ? kMiniJoinsInOrder : kMiniJoins, condition, kOperationOrder),
      with_page_limit(values, page, kOperationsPageSize),
      [](db::Statement& row) { return records::read_row<OperationMini>(row.raw()); });
  return reply;
}

OperationsStatistics fetch_operations_statistics(db::Pool& pool) {
  // One query shape serves both catalogs. Table and column names cannot be bound as parameters, so
  // they are formatted in, and both come from the literals below. Rows start from the operations
  // and are grouped by id: an entry without operations does not appear, and two entries sharing a
  // name are counted apart.
  const auto most_common = [&](std::string_view catalog, std::string_view column) {
    return db::fetch_all(pool,
                         fmt::format(R"(SELECT c.name AS name, COUNT(o.id) AS count FROM "operations" AS o )"
                                     R"(LEFT JOIN "{}" AS c ON c.id = o.{} GROUP BY o.{} ORDER BY count DESC LIMIT 3)",
                                     catalog, column, column),
                         {}, [](db::Statement& row) { return records::read_row<Common>(row.raw()); });
  };
  OperationsStatistics statistics;
  statistics.most_common_surgeries = most_common("surgeries", "surgery_id");
  statistics.most_common_hospitals = most_common("hospitals", "hospital_id");
  return statistics;
}

}  // namespace quillon
