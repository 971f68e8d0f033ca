/*
 * Lists, counts and imports medications on top of the generic catalog services. A sort text
 * becomes an EntryOrder, which the list functions pass on, and the counted rows that come back
 * become Medication records. An import runs in strict order: read the whole file, check and split
 * it, and only then open a transaction and insert.
 */
#include "atoms/medications/services.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "utils/helpers/fns.hpp"
#include "utils/helpers/sql.hpp"
#include "utils/helpers/uuid.hpp"
#include "utils/json/utf8.hpp"

namespace quillon {
namespace {

struct NamedOrder {
  std::string_view text;
  catalogs::EntryOrder order;
};

// The complete set of accepted sort texts. A new one also has to be added to the error message in
// medications_order, which spells them out.
constexpr std::array<NamedOrder, 4> kOrders{{
    {"name ASC", catalogs::EntryOrder::NameAscending},
    {"name DESC", catalogs::EntryOrder::NameDescending},
    {"mentions ASC", catalogs::EntryOrder::CountAscending},
    {"mentions DESC", catalogs::EntryOrder::CountDescending},
}};

// Takes the row by value so that its strings can be moved into the record; the row's count becomes
// the mentions.
Medication medication_of(catalogs::EntryCountRow row) {
  return {std::move(row.id), std::move(row.name), row.count};
}

// The file as read, in pieces of 8192 bytes.
std::string read_all(std::istream& file) {
  std::string text;
  std::array<char, 8192> buffer{};
  // The last, short read sets the stream's fail state but still delivers bytes, so gcount keeps
  // the loop going for it. A file of 10000 bytes gives pieces of 8192 and 1808, then a read of 0
  // ends the loop.
  while (file.read(buffer.data(), buffer.size()) || file.gcount() > 0) {
    text.append(buffer.data(), static_cast<std::size_t>(file.gcount()));
  }
  // Reaching the end also leaves the stream failed, so only bad(), a real read error, counts as a
  // failure.
  if (file.bad()) throw Error("The file could not be read to its end");
  return text;
}

}  // namespace

catalogs::EntryOrder medications_order(std::string_view sort_by) {
  // The comparison is exact: "name asc" matches no entry and ends in the error.
  for (const auto& named : kOrders) {
    if (named.text == sort_by) return named.order;
  }
  throw Error(
      "The medications can be sorted by \"name ASC\", \"name DESC\", \"mentions ASC\" or "
      "\"mentions DESC\" only");
}

PaginatedResponse<Medication> list_medications(db::Pool& pool, std::int32_t page,
                                               std::string_view search,
                                               catalogs::EntryOrder order) {
  const auto& catalog = catalogs::kMedicationsCatalog;
  return catalogs::page_reply<Medication>(catalog,
                                          catalogs::fetch_page(pool, catalog, search, page, order),
                                          page);
}

std::vector<Medication> list_all_medications(db::Pool& pool, catalogs::EntryOrder order) {
  auto rows = catalogs::fetch_all_live_counted(pool, catalogs::kMedicationsCatalog, order);
  std::vector<Medication> medications;
  medications.reserve(rows.size());
  for (auto& row : rows) medications.push_back(medication_of(std::move(row)));
  return medications;
}

MedicationsStatistics fetch_medications_statistics(db::Pool& pool) {
  // All three reads use one connection inside one snapshot, so a write made between them cannot
  // make the figures disagree.
  auto connection = pool.acquire();
  db::ReadSnapshot snapshot(*connection);
  MedicationsStatistics statistics;
  statistics.medications_count =
      count_rows(*connection, Table::Medications, "WHERE is_deleted = FALSE");
  statistics.premade_prescriptions_count = count_rows(*connection, Table::PremadePrescriptions, "");
  // One entry per medication (two of one name are two entries), only those with a line; equal
  // counts by id. The kept mentions are read from their index, highest first.
  statistics.most_common = db::fetch_all(
      *connection,
      R"(SELECT name, mentions FROM "medications" WHERE is_deleted = FALSE AND mentions > 0 )"
      R"(ORDER BY mentions DESC, id ASC LIMIT 3)",
      {}, [](db::Statement& row) {
        return Common{row.column_text(0), static_cast<std::int32_t>(row.column_int64(1))};
      });
  snapshot.finish();
  return statistics;
}

void create_medication(db::Connection& connection, std::string_view id, std::string_view name) {
  catalogs::insert_entry(connection, Table::Medications, id, name);
}

std::vector<std::string> medication_names_of(std::string_view text) {
  // A NUL byte is valid UTF-8, so it needs its own test. The whole text is checked before the
  // first line is split off.
  if (!json::is_valid_utf8(text) || text.find('\0') != std::string_view::npos) {
    throw Error("The file is not UTF-8 text; nothing was imported");
  }
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<std::string> names;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Moves past the line and its newline, or to the end when the last line has none. For "A\r\nB"
    // the first round takes "A\r" and drops three bytes, and the second takes "B" and empties the
    // view.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Only the test ignores surrounding blanks; a line " A" is kept with its leading space.
    if (is_blank(line)) continue;
    names.emplace_back(line);
  }
  return names;
}

std::size_t import_medications(db::Pool& pool, std::istream& file) {
  // The names are copies, which matters because the text returned by read_all is gone once this
  // statement ends. A refused file throws here, before a connection is taken.
  const std::vector<std::string> names = medication_names_of(read_all(file));
  auto connection = pool.acquire();
  db::Transaction transaction(*connection);
  // Existing names are not looked up, so importing the same file twice adds its medications twice,
  // under new ids.
  for (const auto& name : names) create_medication(*connection, new_uuid_v4(), name);
  transaction.commit();
  return names.size();
}

}  // namespace quillon
