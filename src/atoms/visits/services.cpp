#include "atoms/visits/services.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "atoms/catalogs/services.hpp"
#include "atoms/papers/services.hpp"
#include "utils/helpers/fns.hpp"
#include "utils/helpers/fs.hpp"
#include "utils/helpers/sql.hpp"
#include "utils/helpers/substring_search.hpp"
#include "utils/helpers/uuid.hpp"
#include "utils/records/row.hpp"

namespace quillon {

namespace {

// A range ?1..?2 (both included) whose ends begin with a day ("dddd-dd-dd") is read in three
// parts. With P the day of ?2 (P <= ?2), a visit of the range is either on a day from ?1
// (included) to P (excluded), all of which is inside the range; or at or after P (the last day,
// up to ?2); or before P on a day before ?1: the rest of the first day, which ends before the
// first day of the totals at or after ?1 (every text of a day sorts at or after the day itself).
// The three parts are disjoint and their union is the range.
constexpr std::string_view kWholeDays = "day >= ?1 AND day < substr(?2, 1, 10)";

std::string rest_of_first_day(std::string_view column) {
  return fmt::format(
      "{0} >= ?1 AND {0} < min(substr(?2, 1, 10), COALESCE((SELECT MIN(day) FROM visit_day_totals WHERE day >= ?1), "
      "substr(?2, 1, 10)))",
      column);
}

std::string last_day(std::string_view column) {
  return fmt::format("{0} >= max(?1, substr(?2, 1, 10)) AND {0} <= ?2", column);
}

}  // namespace

const std::string kVisitTotalsByDay = fmt::format(
    R"(SELECT COALESCE(SUM(amount), 0) AS amount, COALESCE(SUM(visits), 0) AS count
FROM (SELECT amount, visits FROM visit_day_totals WHERE {0}
  UNION ALL
  SELECT price, 1 FROM visits WHERE {1}
  UNION ALL
  SELECT price, 1 FROM visits WHERE {2}))",
    kWholeDays, rest_of_first_day("datetime"), last_day("datetime"));

const std::string kRequestedTestsByDay = fmt::format(
    R"(SELECT t.name AS name, COALESCE(SUM(CASE WHEN t.name IS NOT NULL THEN r.requests END), 0) AS count
FROM (SELECT test_id, SUM(requests) AS requests FROM (
    SELECT test_id, requests FROM visit_day_tests WHERE {0} AND requests <> 0
    UNION ALL
    SELECT vt.test_id, 1 FROM visits AS v JOIN visits__tests AS vt ON vt.visit_id = v.id WHERE {1}
    UNION ALL
    SELECT vt.test_id, 1 FROM visits AS v JOIN visits__tests AS vt ON vt.visit_id = v.id WHERE {2})
  GROUP BY test_id) AS r
LEFT JOIN tests AS t ON t.id = r.test_id GROUP BY t.name ORDER BY count DESC, t.name ASC)",
    kWholeDays, rest_of_first_day("v.datetime"), last_day("v.datetime"));

namespace {

// The session row. The five name lists are read per visit by correlated sub-selects over the
// link tables' visit_id indexes: one join of all five lists would multiply their rows with each
// other before DISTINCT folds them again.
constexpr std::string_view kSessionSelect = R"(SELECT v.id, v.patient_id, v.status, v.datetime, v.price,
  v.spo2, v.heart_rate, v.temperature, v.blood_sugar, v.blood_pressure_systolic, v.blood_pressure_diastolic,
  v.weight, v.height, v.report, v.tests_note, v.present_ill_history, v.examination_note, v.return_date,
  v.diagnoses_note, v.prescription_note, v.le_va_numerator, v.le_va_denominator, v.le_iop, v.re_va_numerator,
  v.re_va_denominator, v.re_iop, v.eyesight_note,
  p.file_code AS patient_file_code, p.full_name AS patient_full_name, p.birth_date AS patient_birth_date,
  p.gender AS patient_gender, p.phone_number AS patient_phone_number,
  (SELECT GROUP_CONCAT(DISTINCT t.name) FROM visits__tests AS vt JOIN tests AS t ON t.id = vt.test_id
    WHERE vt.visit_id = v.id) AS tests_names,
  (SELECT GROUP_CONCAT(DISTINCT s.name) FROM visits__positive_signs AS vs JOIN signs AS s ON s.id = vs.sign_id
    WHERE vs.visit_id = v.id) AS positive_signs,
  (SELECT GROUP_CONCAT(DISTINCT s.name) FROM visits__negative_signs AS vs JOIN signs AS s ON s.id = vs.sign_id
    WHERE vs.visit_id = v.id) AS negative_signs,
  (SELECT GROUP_CONCAT(DISTINCT d.name) FROM visits__diagnoses AS vd JOIN diagnoses AS d ON d.id = vd.diagnosis_id
    WHERE vd.visit_id = v.id) AS diagnoses_names,
  (SELECT GROUP_CONCAT(DISTINCT sy.id) FROM visits__symptoms AS vs JOIN symptoms AS sy ON sy.id = vs.symptom_id
    WHERE vs.visit_id = v.id) AS symptoms_ids
FROM visits AS v LEFT JOIN patients AS p ON p.id = v.patient_id )";

// The visit row of the history and the visits page.
constexpr std::string_view kVisitSelect = R"(SELECT v.id, v.patient_id, v.status, v.datetime, v.price,
  v.spo2, v.heart_rate, v.temperature, v.blood_sugar, v.blood_pressure_systolic, v.blood_pressure_diastolic,
  v.weight, v.height, v.return_date, v.diagnoses_note, v.prescription_note, v.le_va_numerator,
  v.le_va_denominator, v.le_iop, v.re_va_numerator, v.re_va_denominator, v.re_iop, v.eyesight_note,
  p.full_name AS patient_full_name, p.birth_date AS patient_birth_date, p.gender AS patient_gender,
  p.phone_number AS patient_phone_number,
  (SELECT GROUP_CONCAT(DISTINCT d.name) FROM visits__diagnoses AS vd JOIN diagnoses AS d ON d.id = vd.diagnosis_id
    WHERE vd.visit_id = v.id) AS diagnoses_names
FROM visits AS v LEFT JOIN patients AS p ON p.id = v.patient_id )";

// The visits read first, in time order, each with its patient's name from the covering index:
// every visit has its patient, so the inner join keeps the rows of the left join.
constexpr std::string_view kVisitByTimeFrom =
    "FROM visits AS v CROSS JOIN patients AS p INDEXED BY patients_id_name_gender ON p.id = v.patient_id ";

constexpr std::string_view kVisitMiniSelect = R"(SELECT v.id, v.patient_id, v.status, v.price, v.datetime,
  p.full_name AS patient_full_name, p.birth_date AS patient_birth_date, p.gender AS patient_gender,
  p.phone_number AS patient_phone_number
FROM visits AS v LEFT JOIN patients AS p ON p.id = v.patient_id )";

// Link rows come back in the order they were stored: the visit_id index keeps equal keys in
// row order.
constexpr std::string_view kComplaintsSelect = R"(SELECT c.name AS name, vc.duration_value, vc.duration_type
FROM visits__complaints AS vc LEFT JOIN complaints AS c ON c.id = vc.complaint_id WHERE vc.visit_id = ?)";

constexpr std::string_view kMedicationsSelect = R"(SELECT vm.id, m.name AS name, vm.frequency, vm.note
FROM visits__medications AS vm LEFT JOIN medications AS m ON m.id = vm.medication_id WHERE vm.visit_id = ?)";

// A list of visits reads its medications, and the patients' papers of the 24 hours from each
// visit's time (newest first), in one statement each. The visit ids, and the (patient, from, to)
// windows, come as one JSON array bound as a parameter; `n` is the visit's place in the list.
constexpr std::string_view kListMedicationsSelect = R"(SELECT w.key AS n, vm.id, m.name AS name, vm.frequency, vm.note
FROM json_each(?) AS w JOIN visits__medications AS vm ON vm.visit_id = w.value
LEFT JOIN medications AS m ON m.id = vm.medication_id ORDER BY w.key, vm.rowid)";

constexpr std::string_view kListPapersSelect = R"(SELECT w.key AS n, p.id, p.note, p.datetime, p.file_path,
  p.connection_id, GROUP_CONCAT(DISTINCT t.name) AS tests
FROM json_each(?) AS w JOIN papers AS p ON p.patient_id = w.value ->> 0 AND p.datetime BETWEEN w.value ->> 1 AND w.value ->> 2
LEFT JOIN papers__tests AS pt ON pt.paper_id = p.id LEFT JOIN tests AS t ON t.id = pt.test_id
GROUP BY w.key, p.id ORDER BY w.key, p.datetime DESC)";

template <class Row>
Row read_record(db::Statement& statement) {
  return records::read_row<Row>(statement.raw());
}

db::Value bound(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

std::vector<std::string> distinct_in_order(const std::vector<std::string>& texts) {
  std::vector<std::string> kept;
  std::unordered_set<std::string_view> seen;
  for (const std::string& text : texts) {
    if (seen.insert(text).second) kept.push_back(text);
  }
  return kept;
}

// Copies every member of `row` into the member of `record` that has the same name and type; the
// lists, read as comma-joined text in the row, are left to the caller.
template <class Row, class Record>
void copy_plain_members(const Row& row, Record& record) {
  boost::mp11::mp_for_each<records::Members<Record>>([&](auto to) {
    using To = std::remove_cvref_t<decltype(to)>;
    boost::mp11::mp_for_each<records::Members<Row>>([&](auto from) {
      using From = std::remove_cvref_t<decltype(from)>;
      if constexpr (std::is_same_v<records::MemberType<Record, To>, records::MemberType<Row, From>>) {
        if (std::string_view(To::name) == From::name) record.*To::pointer = row.*From::pointer;
      }
    });
  });
}

// Reads the lists that belong to visits, with the statements prepared once for a whole list of
// visits on one connection.
class VisitComposer {
 public:
  explicit VisitComposer(db::Connection& connection) : connection_(connection) {}

  std::vector<PrescriptionItem> medications(std::string_view visit_id) {
    return read_all<PrescriptionItem>(medications_, kMedicationsSelect, {visit_id});
  }

  std::vector<VisitComplaint> complaints(std::string_view visit_id) {
    return read_all<VisitComplaint>(complaints_, kComplaintsSelect, {visit_id});
  }

  Session session(SessionRow row) {
    Session session;
    copy_plain_members(row, session);
    session.complaints = complaints(row.id);
    session.medications = medications(row.id);
    session.tests_names = split_comma_list(row.tests_names);
    session.positive_signs = split_comma_list(row.positive_signs);
    session.negative_signs = split_comma_list(row.negative_signs);
    session.diagnoses_names = split_comma_list(row.diagnoses_names);
    session.symptoms_ids = split_comma_list(row.symptoms_ids);
    return session;
  }

  // Each visit with its medications and papers, read for the whole list in two statements.
  std::vector<Visit> visits(std::vector<VisitRow> rows) {
    std::vector<Visit> visits(rows.size());
    if (rows.empty()) return visits;
    nlohmann::json ids = nlohmann::json::array();
    nlohmann::json windows = nlohmann::json::array();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      copy_plain_members(rows[i], visits[i]);
      visits[i].diagnoses_names = split_comma_list(rows[i].diagnoses_names);
      ids.push_back(rows[i].id);
      windows.push_back(papers_window(rows[i]));
    }
    db::Statement medications(connection_, kListMedicationsSelect);
    medications.bind_all({ids.dump()});
    while (medications.step()) {
      visits.at(medications.column_int64(0)).medications.push_back(read_record<PrescriptionItem>(medications));
    }
    db::Statement papers(connection_, kListPapersSelect);
    papers.bind_all({windows.dump()});
    while (papers.step()) {
      visits.at(papers.column_int64(0)).papers.push_back(paper_from_row(read_record<Paper<std::string>>(papers)));
    }
    return visits;
  }

 private:
  template <class Row>
  std::vector<Row> read_all(std::optional<db::Statement>& statement, std::string_view sql,
                            const std::vector<db::Value>& values) {
    if (!statement) statement.emplace(connection_, sql);
    statement->reset();
    statement->bind_all(values);
    std::vector<Row> rows;
    while (statement->step()) rows.push_back(read_record<Row>(*statement));
    return rows;
  }

  // The papers of a visit are those stamped from its time to 24 hours later, both ends included,
  // compared as text. A visit time that is no RFC 3339 date-time has none: its window is empty.
  static nlohmann::json papers_window(const VisitRow& row) {
    const auto instant = parse_date_or_datetime(row.datetime);
    // A bare date parses too, but it is no visit time.
    if (!instant || row.datetime.size() <= 10) return {row.patient_id, "1", "0"};
    return {row.patient_id, to_rfc3339(*instant), to_rfc3339(*instant + std::chrono::seconds(86400))};
  }

  db::Connection& connection_;
  std::optional<db::Statement> medications_;
  std::optional<db::Statement> complaints_;
};

std::optional<Session> first_session(db::Pool& pool, std::string_view condition, const std::vector<db::Value>& values) {
  auto connection = pool.acquire();
  std::optional<SessionRow> row =
      db::fetch_optional(*connection, fmt::format("{}{} ORDER BY v.id LIMIT 1", kSessionSelect, condition), values,
                         read_record<SessionRow>);
  if (!row) return std::nullopt;
  return VisitComposer(*connection).session(std::move(*row));
}

// Runs `fill` on one connection inside one write transaction; on any failure nothing of it stays.
template <class Fill>
void in_one_transaction(db::Pool& pool, Fill&& fill) {
  auto connection = pool.acquire();
  db::Transaction transaction(*connection);
  fill(*connection);
  transaction.commit();
}

// Replaces the visit's rows of `link` with one row per item: a new id, the visit id, then the
// values that `values_of` gives for the item (for `columns`, in their order; it may find or create
// a catalog entry on the same connection). `finish` runs last, in the same transaction.
template <class Item, class ValuesOf, class Finish>
void replace_links(db::Pool& pool, std::string_view visit_id, Table link, std::vector<std::string_view> columns,
                   const std::vector<Item>& items, ValuesOf&& values_of, Finish&& finish) {
  std::string names = R"("id", "visit_id")";
  std::string placeholders = "?, ?";
  for (const std::string_view column : columns) {
    names += fmt::format(R"(, "{}")", column);
    placeholders += ", ?";
  }
  in_one_transaction(pool, [&](db::Connection& connection) {
    db::execute(connection, fmt::format(R"(DELETE FROM "{}" WHERE "visit_id" = ?)", table_name(link)), {visit_id});
    db::Statement insert(connection,
                         fmt::format(R"(INSERT INTO "{}" ({}) VALUES ({}))", table_name(link), names, placeholders));
    for (const Item& item : items) {
      std::vector<db::Value> values{new_uuid_v4(), visit_id};
      for (db::Value& value : values_of(connection, item)) values.push_back(std::move(value));
      insert.reset();
      insert.bind_all(values);
      insert.run();
    }
    finish(connection);
  });
}

void no_more(db::Connection&) {}

// The id of the entry of `catalog` named exactly `name`, made when there is none.
std::string entry_id(db::Connection& connection, Table catalog, std::string_view name) {
  return catalogs::find_or_create(connection, catalog, name).id;
}

// Replaces one of the visit's lists of catalog names, each name once.
void replace_name_links(db::Pool& pool, std::string_view visit_id, const std::vector<std::string>& names, Table link,
                        std::string_view entry_column, Table catalog) {
  replace_links(
      pool, visit_id, link, {entry_column}, distinct_in_order(names),
      [&](db::Connection& connection, const std::string& name) {
        return std::vector<db::Value>{entry_id(connection, catalog, name)};
      },
      no_more);
}

struct Totals {
  std::int64_t amount = 0;
  std::uint32_t count = 0;
};

// The (sum, count) row of `statement` for the range's two ends.
Totals read_totals(db::Statement& statement, const FromTo& range) {
  statement.reset();
  statement.bind_all({bound(range.from), bound(range.to)});
  if (!statement.step()) throw db::RowNotFound();
  return {statement.column_int64(0), static_cast<std::uint32_t>(statement.column_int64(1))};
}

// Whether `text` begins with a date, "dddd-dd-dd": the day of the visits stamped with it.
bool begins_with_day(const std::optional<std::string>& text) {
  if (!text || text->size() < 10) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    const char c = (*text)[i];
    if (i == 4 || i == 7 ? c != '-' : (c < '0' || c > '9')) return false;
  }
  return true;
}

// The one rule for a range's totals and test counts: they are read from the day totals when both
// ends begin with a day and no visit is counted under the empty day (a visit time that is no date);
// otherwise straight from the visits.
bool by_days(db::Connection& connection, const FromTo& range) {
  return begins_with_day(range.from) && begins_with_day(range.to) &&
         db::fetch_count(connection,
                         "SELECT COUNT(*) AS count FROM visit_day_totals WHERE day = '' AND visits <> 0") == 0;
}

// The visits and the sum of their prices within a range (both ends included), from the day
// totals when they can tell, otherwise straight from the visits.
class VisitTotals {
 public:
  explicit VisitTotals(db::Connection& connection)
      : connection_(connection),
        plain_(connection, R"(SELECT COALESCE(SUM(price), 0) AS amount, COUNT(*) AS count
          FROM visits WHERE datetime BETWEEN ? AND ?)"),
        days_(connection, kVisitTotalsByDay) {}

  Totals of(const FromTo& range) { return read_totals(by_days(connection_, range) ? days_ : plain_, range); }

 private:
  db::Connection& connection_;
  db::Statement plain_;
  db::Statement days_;
};

}  // namespace

// ---- lifecycle

void refuse_second_checking_visit(db::Connection& connection, std::string_view except_id) {
  const bool other_checking = db::fetch_optional(connection,
                                                 R"(SELECT 1 FROM visits WHERE status = ? AND id <> ? LIMIT 1)",
                                                 {kChecking, except_id}, [](db::Statement&) { return true; })
                                  .has_value();
  if (other_checking) throw ActiveSessionError();
}

void insert_visit(db::Connection& connection, const VisitCreateOrUpdate& data) {
  refuse_second_checking_visit(connection, data.id);
  db::execute(connection,
              R"(INSERT INTO "visits" ("id", "patient_id", "price", "status", "datetime", "weight", "height", "spo2",
                 "heart_rate", "temperature", "blood_sugar", "blood_pressure_systolic", "blood_pressure_diastolic")
                 VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))",
              {data.id, data.patient_id, data.price.value, kChecking, now_rfc3339(), data.weight, data.height, data.spo2,
               data.heart_rate, data.temperature, data.blood_sugar, data.blood_pressure_systolic,
               data.blood_pressure_diastolic});
  // Only a measured value updates the patient: 0 (not measured), a negative or NaN does not.
  if (data.weight > 0) {
    db::execute(connection, R"(UPDATE "patients" SET "weight" = ? WHERE "id" = ?)", {data.weight, data.patient_id});
  }
  if (data.height > 0) {
    db::execute(connection, R"(UPDATE "patients" SET "height" = ? WHERE "id" = ?)", {data.height, data.patient_id});
  }
}

void insert_visit(db::Pool& pool, const VisitCreateOrUpdate& data) {
  in_one_transaction(pool, [&](db::Connection& connection) { insert_visit(connection, data); });
}

void open_visit(db::Pool& pool, std::string_view id) {
  in_one_transaction(pool, [&](db::Connection& connection) {
    refuse_second_checking_visit(connection, id);
    db::execute(connection, R"(UPDATE "visits" SET "status" = ? WHERE "id" = ?)", {kChecking, id});
  });
}

void set_visit_status(db::Pool& pool, std::string_view id, std::string_view status) {
  db::execute(pool, R"(UPDATE "visits" SET "status" = ? WHERE "id" = ?)", {status, id});
}

void delete_checking_visit(db::Pool& pool, std::string_view id) {
  db::execute(pool, R"(DELETE FROM "visits" WHERE "id" = ? AND "status" = ?)", {id, kChecking});
}

// ---- reading visits back

VisitMini retrieve_visit_mini(db::Pool& pool, std::string_view id) {
  return db::fetch_one(pool, fmt::format("{}WHERE v.id = ?", kVisitMiniSelect), {id}, read_record<VisitMini>);
}

std::optional<Session> retrieve_session(db::Pool& pool, std::string_view id) {
  return first_session(pool, "WHERE v.id = ?", {id});
}

std::optional<Session> retrieve_active_session(db::Pool& pool) {
  return first_session(pool, "WHERE v.status = ?", {kChecking});
}

std::vector<VisitComplaint> list_visit_complaints(db::Pool& pool, std::string_view visit_id) {
  auto connection = pool.acquire();
  return VisitComposer(*connection).complaints(visit_id);
}

std::vector<Visit> list_finished_visits(db::Pool& pool, std::string_view patient_id) {
  auto connection = pool.acquire();
  std::vector<VisitRow> rows =
      db::fetch_all(*connection,
                    fmt::format("{}WHERE v.patient_id = ? AND v.status = ? ORDER BY v.datetime DESC", kVisitSelect),
                    {patient_id, kFinished}, read_record<VisitRow>);
  return VisitComposer(*connection).visits(std::move(rows));
}

std::vector<VisitMini> list_visits_by_status(db::Pool& pool, std::string_view status,
                                             const std::optional<FromTo>& range, SortDirection direction) {
  std::vector<db::Value> values{status};
  std::string_view range_condition;
  if (range) {
    range_condition = " AND v.datetime BETWEEN ? AND ?";
    values.push_back(bound(range->from));
    values.push_back(bound(range->to));
  }
  const std::string_view order = direction == SortDirection::Ascending ? "ASC" : "DESC";
  return db::fetch_all(
      pool, fmt::format("{}WHERE v.status = ?{} ORDER BY v.datetime {}", kVisitMiniSelect, range_condition, order),
      values, read_record<VisitMini>);
}

PaginatedResponse<Visit> list_visits_page(db::Pool& pool, std::int32_t page, std::string_view search,
                                          const FromTo& duration) {
  PaginatedResponse<Visit> reply;
  reply.page = page;
  auto connection = pool.acquire();
  // A search too long for SQLite's LIKE cannot come from a person typing: it matches nothing.
  if (!search::pattern_fits(*connection, search)) return reply;

  const std::vector<db::Value> range{bound(duration.from), bound(duration.to)};
  // 64-bit: (page - 1) * 20 overflows 32 bits for the largest pages; a page below 1 is the first.
  const std::int64_t offset = std::max<std::int64_t>(0, (std::int64_t{page} - 1) * kVisitsPageSize);
  const auto with_page = [&](std::vector<db::Value> values) {
    values.emplace_back(kVisitsPageSize);
    values.emplace_back(offset);
    return values;
  };

  db::ReadSnapshot snapshot(*connection);
  std::vector<VisitRow> rows;
  if (search.empty()) {
    // Every visit has its patient, whose name is never NULL, so the empty search ("%%") matches
    // every visit of the range. The page's visits are picked from the datetime index alone, and
    // only those twenty are read whole.
    reply.total_items =
        db::fetch_count(*connection, "SELECT COUNT(*) AS count FROM visits WHERE datetime BETWEEN ? AND ?", range);
    rows = db::fetch_all(*connection,
                         fmt::format("{}WHERE v.rowid IN (SELECT rowid FROM visits WHERE datetime BETWEEN ? AND ? "
                                     "ORDER BY datetime ASC LIMIT ? OFFSET ?) ORDER BY v.datetime ASC",
                                     kVisitSelect),
                         with_page(range), read_record<VisitRow>);
  } else {
    const std::string pattern = search::contains_pattern(search);
    const auto narrowing = search::narrowing(Table::Patients, "p.rowid", search);
    // Two paths, both giving rows in the order of the datetime index (datetime, patient, id):
    // - by time: the range's visits are walked in time order and each visit's patient name is
    //   tested (from the covering index of patients by id); about one unit per visit walked.
    // - by patients: the patients that the trigram index offers are tested and their visits of the
    //   range read from the index of a patient's visits; about kPerCandidate per candidate.
    // The one rule: by patients when the search narrows through the index and the visits a walk
    // would read are more than kShortRange and more than kPerCandidate per candidate; else by time.
    // The count walks the whole range; a page walks about (offset + page) / total of it.
    constexpr std::int64_t kPerCandidate = 5;
    constexpr std::int64_t kShortRange = 10000;
    std::int64_t in_range = 0;
    std::int64_t candidates = 0;
    if (narrowing) {
      in_range = VisitTotals(*connection).of(duration).count;
      if (in_range > kShortRange) {
        candidates = db::fetch_count(
            *connection, R"(SELECT COUNT(*) AS count FROM "patients_search" WHERE "patients_search" MATCH ?)",
            {narrowing->query});
      }
    }
    const auto from_patients = [&](std::int64_t walked) {
      return narrowing && walked > kShortRange && walked > kPerCandidate * candidates;
    };
    const std::string by_patients_from = fmt::format(
        "FROM patients AS p CROSS JOIN visits AS v ON v.patient_id = p.id AND v.datetime BETWEEN ? AND ? WHERE {} AND "
        "p.full_name LIKE ?",
        narrowing ? narrowing->condition : std::string());
    const std::vector<db::Value> by_patients_values =
        narrowing ? std::vector<db::Value>{range[0], range[1], narrowing->query, pattern} : std::vector<db::Value>{};
    const std::string by_time_from =
        fmt::format("{}WHERE p.full_name LIKE ? AND v.datetime BETWEEN ? AND ?", kVisitByTimeFrom);
    const std::vector<db::Value> by_time_values{pattern, range[0], range[1]};

    const bool count_from_patients = from_patients(in_range);
    reply.total_items = db::fetch_count(
        *connection, fmt::format("SELECT COUNT(*) AS count {}", count_from_patients ? by_patients_from : by_time_from),
        count_from_patients ? by_patients_values : by_time_values);
    if (reply.total_items > 0) {
      // Walking in time order reads about (offset + page) / total of the range's visits.
      const std::int64_t walked =
          std::min<std::int64_t>(in_range, (offset + kVisitsPageSize) * in_range / reply.total_items);
      const bool page_from_patients = from_patients(walked);
      rows = db::fetch_all(
          *connection,
          fmt::format("{}WHERE v.rowid IN (SELECT v.rowid {} ORDER BY v.datetime, v.patient_id, v.id LIMIT ? OFFSET ?) "
                      "ORDER BY v.datetime, v.patient_id, v.id",
                      kVisitSelect, page_from_patients ? by_patients_from : by_time_from),
          with_page(page_from_patients ? by_patients_values : by_time_values), read_record<VisitRow>);
    }
  }
  reply.data = VisitComposer(*connection).visits(std::move(rows));
  snapshot.finish();
  reply.page_size = std::min(reply.total_items, kVisitsPageSize);
  reply.total_pages = static_cast<std::int32_t>((std::int64_t{reply.total_items} + kVisitsPageSize - 1) / kVisitsPageSize);
  return reply;
}

// ---- single values

std::string_view visit_field_column(VisitField field) {
  switch (field) {
    case VisitField::Price: return "price";
    case VisitField::Spo2: return "spo2";
    case VisitField::HeartRate: return "heart_rate";
    case VisitField::Temperature: return "temperature";
    case VisitField::BloodSugar: return "blood_sugar";
    case VisitField::BloodPressureSystolic: return "blood_pressure_systolic";
    case VisitField::BloodPressureDiastolic: return "blood_pressure_diastolic";
    case VisitField::Weight: return "weight";
    case VisitField::Height: return "height";
    case VisitField::LeVaNumerator: return "le_va_numerator";
    case VisitField::LeVaDenominator: return "le_va_denominator";
    case VisitField::ReVaNumerator: return "re_va_numerator";
    case VisitField::ReVaDenominator: return "re_va_denominator";
    case VisitField::LeIop: return "le_iop";
    case VisitField::ReIop: return "re_iop";
    case VisitField::EyesightNote: return "eyesight_note";
    case VisitField::Report: return "report";
    case VisitField::PresentIllHistory: return "present_ill_history";
    case VisitField::ExaminationNote: return "examination_note";
    case VisitField::ReturnDate: return "return_date";
    case VisitField::DiagnosesNote: return "diagnoses_note";
    case VisitField::PrescriptionNote: return "prescription_note";
  }
  throw Error(fmt::format("unknown visit field number {}", static_cast<int>(field)));
}

void set_visit_value(db::Pool& pool, std::string_view id, VisitField field, const db::Value& value) {
  db::execute(pool, fmt::format(R"(UPDATE "visits" SET "{}" = ? WHERE "id" = ?)", visit_field_column(field)),
              {value, id});
}

// ---- lists

void replace_visit_medications(db::Pool& pool, std::string_view id, const std::vector<PrescriptionItem>& items) {
  replace_links(
      pool, id, Table::VisitsMedications, {"medication_id", "frequency", "note"}, items,
      [](db::Connection& connection, const PrescriptionItem& item) {
        return std::vector<db::Value>{entry_id(connection, Table::Medications, item.name), item.frequency, item.note};
      },
      no_more);
}

void replace_visit_symptoms(db::Pool& pool, std::string_view id, const std::vector<std::string>& symptom_ids) {
  replace_links(
      pool, id, Table::VisitsSymptoms, {"symptom_id"}, distinct_in_order(symptom_ids),
      [](db::Connection&, const std::string& symptom_id) { return std::vector<db::Value>{symptom_id}; }, no_more);
}

void replace_visit_diagnoses(db::Pool& pool, std::string_view id, const std::vector<std::string>& names) {
  replace_name_links(pool, id, names, Table::VisitsDiagnoses, "diagnosis_id", Table::Diagnoses);
}

void set_visit_signs(db::Pool& pool, std::string_view id, const std::vector<std::string>& names, SignKind kind) {
  const Table link = kind == SignKind::Positive ? Table::VisitsPositiveSigns : Table::VisitsNegativeSigns;
  replace_name_links(pool, id, names, link, "sign_id", Table::Signs);
}

void replace_visit_complaints(db::Pool& pool, std::string_view id, const std::vector<VisitComplaint>& complaints) {
  replace_links(
      pool, id, Table::VisitsComplaints, {"complaint_id", "duration_value", "duration_type"}, complaints,
      [](db::Connection& connection, const VisitComplaint& complaint) {
        return std::vector<db::Value>{entry_id(connection, Table::Complaints, complaint.name), complaint.duration_value,
                                      complaint.duration_type};
      },
      no_more);
}

// The note is written after the links, also when the list is empty.
void replace_visit_tests(db::Pool& pool, std::string_view id, const std::vector<std::string>& names,
                         std::string_view note) {
  replace_links(
      pool, id, Table::VisitsTests, {"test_id"}, distinct_in_order(names),
      [](db::Connection& connection, const std::string& name) {
        return std::vector<db::Value>{entry_id(connection, Table::Tests, name)};
      },
      [&](db::Connection& connection) {
        db::execute(connection, R"(UPDATE "visits" SET "tests_note" = ? WHERE "id" = ?)", {note, id});
      });
}

// ---- statistics and finance

std::vector<DailyVisit> count_daily_visits(db::Pool& pool, const std::vector<DayRange>& days) {
  auto connection = pool.acquire();
  db::Statement count(*connection, R"(SELECT COALESCE(SUM(p.gender = 'Male'), 0) AS males,
    COALESCE(SUM(p.gender = 'Female'), 0) AS females
    FROM visits AS v LEFT JOIN patients AS p INDEXED BY patients_id_name_gender ON p.id = v.patient_id
    WHERE v.datetime BETWEEN ? AND ?)");
  std::vector<DailyVisit> daily;
  daily.reserve(days.size());
  for (const DayRange& day : days) {
    count.reset();
    count.bind_all({day.from, day.to});
    if (!count.step()) throw db::RowNotFound();
    daily.push_back({day.from, static_cast<std::int32_t>(count.column_int64(0)),
                     static_cast<std::int32_t>(count.column_int64(1))});
  }
  return daily;
}

std::vector<Common> count_requested_tests(db::Pool& pool, const FromTo& duration) {
  auto connection = pool.acquire();
  db::ReadSnapshot snapshot(*connection);
  const std::vector<db::Value> range{bound(duration.from), bound(duration.to)};
  std::vector<Common> counts =
      by_days(*connection, duration)
          ? db::fetch_all(*connection, kRequestedTestsByDay, range, read_record<Common>)
          : db::fetch_all(*connection, R"(SELECT t.name AS name, COUNT(t.name) AS count
    FROM visits AS v JOIN visits__tests AS vt ON vt.visit_id = v.id LEFT JOIN tests AS t ON t.id = vt.test_id
    WHERE v.datetime BETWEEN ? AND ? GROUP BY t.name ORDER BY count DESC, t.name ASC)",
                          range, read_record<Common>);
  snapshot.finish();
  return counts;
}

std::optional<double> finance_increase(std::int64_t amount, std::int64_t compared, std::int64_t compared_visits) {
  if (compared_visits == 0) return std::nullopt;
  const double a = static_cast<double>(amount);
  const double c = static_cast<double>(compared);
  const double increase = amount > compared ? (a - c) / c * 100 : -(c - a) / a * 100;
  if (!std::isfinite(increase)) return std::nullopt;
  return increase;
}

std::vector<FinanceResponse> answer_finance_queries(db::Pool& pool, const std::vector<FinanceQuery>& queries) {
  auto connection = pool.acquire();
  db::Statement operation_statement(*connection, R"(SELECT COALESCE(SUM(profit), 0) AS amount, COUNT(*) AS count
    FROM operations WHERE datetime BETWEEN ? AND ?)");
  // The pages send each period once as a duration and once as the next period's comparison:
  // within one call a period's totals are read once.
  using Period = std::pair<std::optional<std::string>, std::optional<std::string>>;
  std::map<Period, Totals> visits_of, operations_of;
  const auto totals = [](auto&& read_range, std::map<Period, Totals>& known, const FromTo& range) {
    Period period{range.from, range.to};
    if (const auto found = known.find(period); found != known.end()) return found->second;
    const Totals read = read_range(range);
    known.emplace(std::move(period), read);
    return read;
  };

  // One state of the tables for every number of the call.
  db::ReadSnapshot snapshot(*connection);
  VisitTotals visit_statements(*connection);
  const auto visit_totals = [&](const FromTo& range) { return visit_statements.of(range); };
  const auto operation_totals = [&](const FromTo& range) { return read_totals(operation_statement, range); };
  std::vector<FinanceResponse> answers;
  answers.reserve(queries.size());
  for (const FinanceQuery& query : queries) {
    const Totals visits = totals(visit_totals, visits_of, query.duration);
    const Totals operations = totals(operation_totals, operations_of, query.duration);
    const Totals compared_visits = totals(visit_totals, visits_of, query.compared_to);
    const Totals compared_operations = totals(operation_totals, operations_of, query.compared_to);

    FinanceResponse answer;
    answer.key = query.key;
    answer.amount = visits.amount + operations.amount;
    answer.all_visits = visits.count;
    answer.increase = finance_increase(answer.amount, compared_visits.amount + compared_operations.amount,
                                       compared_visits.amount);
    if (query.duration.to) {
      const std::vector<db::Value> range{bound(query.duration.from), bound(query.duration.to)};
      answer.new_patients = static_cast<std::uint32_t>(
          count_rows(*connection, Table::Patients, R"(WHERE "created_at" BETWEEN ? AND ?)", range));
      answer.new_operations = static_cast<std::uint32_t>(
          count_rows(*connection, Table::Operations, R"(WHERE "datetime" BETWEEN ? AND ?)", range));
    }
    answers.push_back(std::move(answer));
  }
  snapshot.finish();
  return answers;
}

}  // namespace quillon
