// Times the visit reads on a large clinic: 100,000 patients (with their medical-history links,
// operations and papers from the shared seeder) and 1,000,000 visits over ten years with their
// lists (diagnoses, medications, tests, complaints, signs, symptoms). One Checking visit carries
// full lists and its patient a history of finished visits. Each call is made through /ipc over
// loopback (one kept-alive connection, TCP_NODELAY, the window token); the same statements are
// also run straight in SQLite, reading every column of every row (the floor). Prints p50 and p99
// in milliseconds and the ratio of the /ipc p50 to the floor's.
//
//   unshare --net sh -c 'ip link set lo up; build/release/bench/visits_latency [calls] [--keep DIR]'
//
// With --keep DIR the seeded application folder is made once under DIR and reused by later runs.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "atoms/visits/services.hpp"
#include "core/state/app_state.hpp"
#include "ipc_bench.hpp"
#include "seed.hpp"
#include "utils/helpers/database.hpp"
#include "utils/helpers/datetime.hpp"
#include "utils/helpers/db.hpp"
#include "utils/helpers/fs.hpp"
#include "utils/helpers/substring_search.hpp"
#include "utils/helpers/uuid.hpp"

namespace {

using quillon::bench::Clock;
using quillon::bench::millis_since;
using quillon::bench::Figures;
using quillon::db::Value;

// An average of ten visits a patient: one patient's history stays short, while a range of days can
// hold many thousands of visits.
constexpr int kPatients = 100000;
constexpr int kVisits = 1000000;
// A fixed id, so that the list rows of this visit can name it directly.
constexpr const char* kActiveVisit = "bench-active-visit";

// Catalog entries of the visit lists, made for this benchmark.
struct VisitCatalogs {
  // Ids in the order they were inserted, so position i belongs to the entry whose name ends in i.
  std::vector<std::string> complaints, diagnoses, signs, medications, tests, symptoms;
};

// Writes `count` rows named "<stem> <i>" in the caller's transaction and returns their ids in that
// order. The table name is formatted into the SQL because SQLite binds values, not identifiers.
std::vector<std::string> seed_entries(quillon::db::Connection& connection, const char* table, const char* stem,
                                      int count) {
  std::vector<std::string> ids;
  quillon::bench::insert_rows(connection, fmt::format(R"(INSERT INTO "{}" (id, name) VALUES (?, ?))", table), count,
                              [&](quillon::db::Statement& insert, int i) {
                                ids.push_back(quillon::new_uuid_v4());
                                insert.bind_text(1, ids.back()).bind_text(2, fmt::format("{} {}", stem, i));
                              });
  return ids;
}

// 1,000,000 visits of random patients at random times over ten years, each with a few entries in
// each of its lists; then the active visit with full lists and its patient's finished history.
void seed_visits(quillon::bench::Seeder& seeder) {
  using namespace std::chrono;
  // A reference, not a copy: the draws made here and those inside `seeder.pick` advance one
  // sequence. A copy would repeat the same numbers in both places.
  auto& random = seeder.random();
  auto connection = seeder.pool().acquire();
  // A negative cache_size is in KiB, so this connection may hold about 1 GB of pages in memory
  // while the rows and their index entries are written.
  connection->exec("PRAGMA cache_size = -1000000");
  // One transaction covers everything up to the commit at the end of the function: the catalogs,
  // the visits and their lists. The catalogs come first, since the lists draw from their ids.
  quillon::db::Transaction transaction(*connection);
  VisitCatalogs c;
  c.complaints = seed_entries(*connection, "complaints", "Complaint", 300);
  c.diagnoses = seed_entries(*connection, "diagnoses", "Diagnosis", 2000);
  c.signs = seed_entries(*connection, "signs", "Sign", 300);
  c.medications = seed_entries(*connection, "medications", "Medication", 5000);
  // The tests table already holds the seeder's entries. These 300 join them, and the visits are
  // linked to these alone, while the papers use the seeder's.
  c.tests = seed_entries(*connection, "tests", "Visit test", 300);
  // The symptoms below all name this system, so its row goes in first.
  connection->exec("INSERT INTO systems (id, name) VALUES ('bench-system', 'General')");
  quillon::bench::insert_rows(*connection, "INSERT INTO symptoms (id, system_id, label) VALUES (?, 'bench-system', ?)",
                              60, [&](quillon::db::Statement& insert, int i) {
                                c.symptoms.push_back(quillon::new_uuid_v4());
                                insert.bind_text(1, c.symptoms.back()).bind_text(2, fmt::format("Symptom {}", i));
                              });
  const char* units[] = {"Months", "Weeks", "Days", "Hours", "Minutes"};
  // Prepared once and run again for each visit, so the SQL is parsed once and not a million times.
  auto visit = connection->prepare(
      "INSERT INTO visits (id, patient_id, price, datetime, status, spo2, heart_rate, temperature, weight, height, "
      "diagnoses_note, prescription_note) VALUES (?, ?, ?, ?, ?, 97, 72, 36.6, 70, 170, 'note', 'after meals')");
  // Prepares the insert for a list whose rows hold just an id, the visit and the entry.
  // Medications and complaints have further columns and get statements of their own.
  auto link = [&](const char* table, const char* column) {
    return connection->prepare(fmt::format(R"(INSERT INTO "{}" (id, visit_id, "{}") VALUES (?, ?, ?))", table, column));
  };
  auto diagnosis = link("visits__diagnoses", "diagnosis_id");
  auto test = link("visits__tests", "test_id");
  auto positive = link("visits__positive_signs", "sign_id");
  auto negative = link("visits__negative_signs", "sign_id");
  auto symptom = link("visits__symptoms", "symptom_id");
  auto medication = connection->prepare(
      "INSERT INTO visits__medications (id, visit_id, medication_id, frequency, note) VALUES (?, ?, ?, '1x3', '')");
  auto complaint = connection->prepare(
      "INSERT INTO visits__complaints (id, visit_id, complaint_id, duration_value, duration_type) VALUES (?, ?, ?, ?, ?)");
  // SQLite takes no new bindings on a statement that has been stepped and not reset, so the two
  // calls stay together.
  const auto run = [](quillon::db::Statement& statement) {
    statement.run();
    statement.reset();
  };
  // The picks are independent, so a visit can get the same entry twice. Where the reads join names
  // into one text, they use DISTINCT and show it once.
  const auto links = [&](quillon::db::Statement& statement, const std::string& visit_id,
                         const std::vector<std::string>& entries, int count) {
    for (int i = 0; i < count; ++i) {
      statement.bind_text(1, quillon::new_uuid_v4()).bind_text(2, visit_id).bind_text(3, seeder.pick(entries));
      run(statement);
    }
  };
  // `scale` multiplies each drawn count: with 1 a visit gets 0 to 2 diagnoses, with 2 it gets 0, 2
  // or 4. At scale 1 the seven lists average 1 + 1 + 0.5 + 0.5 + 1 + 1.5 + 0.5 = 6 rows, so a
  // million visits bring about six million list rows.
  const auto lists = [&](const std::string& id, int scale) {
    links(diagnosis, id, c.diagnoses, scale * (random() % 3));
    links(test, id, c.tests, scale * (random() % 3));
    links(positive, id, c.signs, scale * (random() % 2));
    links(negative, id, c.signs, scale * (random() % 2));
    links(symptom, id, c.symptoms, scale * (random() % 3));
    // The count is drawn once, in the loop's first part. A draw in the condition would change the
    // limit on each pass and use up more random numbers.
    for (int i = 0, n = scale * (random() % 4); i < n; ++i) {
      medication.bind_text(1, quillon::new_uuid_v4()).bind_text(2, id).bind_text(3, seeder.pick(c.medications));
      run(medication);
    }
    for (int i = 0, n = scale * (random() % 2); i < n; ++i) {
      complaint.bind_text(1, quillon::new_uuid_v4())
          .bind_text(2, id)
          .bind_text(3, seeder.pick(c.complaints))
          .bind_int64(4, random() % 30)
          .bind_text(5, units[random() % std::size(units)]);
      run(complaint);
    }
  };
  // Visits are stored as they happen, oldest first.
  const auto now = floor<seconds>(system_clock::now());
  // All times are drawn before the first insert so that they can be sorted. New rows get rising
  // rowids, so visits close in time also lie close together in the table, and a range of days
  // touches neighbouring pages.
  std::vector<sys_seconds> times(kVisits);
  for (auto& time : times) time = now - seconds(random() % (10 * 365 * 86400));
  std::sort(times.begin(), times.end());
  for (const auto time : times) {
    const std::string id = quillon::new_uuid_v4();
    // One chance in 5000 gives about 200 paused visits in a million; the others are finished. None
    // gets the status Checking, so the active visit below stays the only one. Prices run from 0 to
    // 49,000 in steps of 1000.
    visit.bind_text(1, id)
        .bind_text(2, seeder.pick(seeder.patient_ids()))
        .bind_int64(3, 1000 * (random() % 50))
        .bind_text(4, quillon::to_rfc3339(time))
        // A paused visit waits to be resumed: a few hundred of them at most.
        .bind_text(5, random() % 5000 == 0 ? "Paused" : "Finished");
    run(visit);
    lists(id, 1);
  }
  // The active visit: lists of 10 (symptoms 20), and 12 finished visits of its patient, one a month.
  const std::string patient = seeder.patient_ids().front();
  // Its time is the moment of seeding, so on that day it also appears in today's list and in the
  // statistics.
  visit.bind_text(1, kActiveVisit)
      .bind_text(2, patient)
      .bind_int64(3, 25000)
      .bind_text(4, quillon::now_rfc3339())
      .bind_text(5, "Checking");
  run(visit);
  links(diagnosis, kActiveVisit, c.diagnoses, 10);
  links(test, kActiveVisit, c.tests, 10);
  links(positive, kActiveVisit, c.signs, 10);
  links(negative, kActiveVisit, c.signs, 10);
  links(symptom, kActiveVisit, c.symptoms, 20);
  // Medications and complaints are taken by position, which gives ten different entries. The lists
  // filled by `links` just above are random picks and may repeat one.
  for (int i = 0; i < 10; ++i) {
    medication.bind_text(1, quillon::new_uuid_v4()).bind_text(2, kActiveVisit).bind_text(3, c.medications[i]);
    run(medication);
    complaint.bind_text(1, quillon::new_uuid_v4())
        .bind_text(2, kActiveVisit)
        .bind_text(3, c.complaints[i])
        .bind_int64(4, i)
        .bind_text(5, "Days");
    run(complaint);
  }
  // Places the history 30 to 360 days back. These rows are written after the million sorted ones,
  // so their rowids do not follow their times. `lists` with scale 2 can still leave a list empty
  // when its draw is 0.
  for (int m = 1; m <= 12; ++m) {
    const std::string id = quillon::new_uuid_v4();
    visit.bind_text(1, id)
        .bind_text(2, patient)
        .bind_int64(3, 20000)
        .bind_text(4, quillon::to_rfc3339(now - days(30 * m)))
        .bind_text(5, "Finished");
    run(visit);
    lists(id, 2);
  }
  transaction.commit();
}

// Runs `sql` with `values` to its end, reading every column of every row; the rows it read.
std::vector<std::vector<Value>> run_query(quillon::db::Connection& connection, const std::string& sql,
                                          const std::vector<Value>& values) {
  // The statement is prepared anew for each run, so the floor's time includes parsing and planning
  // the SQL as well as reading.
  auto statement = connection.prepare(sql);
  statement.bind_all(values);
  std::vector<std::vector<Value>> rows;
  while (statement.step()) {
    // The reference is used up before the next `emplace_back`, which may move the rows. A query
    // that finds nothing returns an empty list.
    auto& row = rows.emplace_back();
    for (int c = 0; c < statement.column_count(); ++c) row.push_back(statement.column_value(c));
  }
  return rows;
}

// A value that is not text, NULL included, gives an empty string.
std::string text_of(const Value& value) {
  const auto* text = std::get_if<std::string>(&value.storage());
  return text ? *text : std::string();
}

// ---- the statements of each command, for the floor

const std::string kVisitSelect = R"(SELECT v.id, v.patient_id, v.status, v.datetime, v.price,
  v.spo2, v.heart_rate, v.temperature, v.blood_sugar, v.blood_pressure_systolic, v.blood_pressure_diastolic,
  v.weight, v.height, v.return_date, v.diagnoses_note, v.prescription_note, v.le_va_numerator,
  v.le_va_denominator, v.le_iop, v.re_va_numerator, v.re_va_denominator, v.re_iop, v.eyesight_note,
  p.full_name, p.birth_date, p.gender, p.phone_number,
  (SELECT GROUP_CONCAT(DISTINCT d.name) FROM visits__diagnoses AS vd JOIN diagnoses AS d ON d.id = vd.diagnosis_id
    WHERE vd.visit_id = v.id) AS diagnoses_names
FROM visits AS v LEFT JOIN patients AS p ON p.id = v.patient_id )";

// The medications and the papers of the 24 hours of every listed visit, one statement each.
void floor_compose_visits(quillon::db::Connection& connection, const std::vector<std::vector<Value>>& rows) {
  // Without visits there is nothing to look up, so both statements are skipped.
  if (rows.empty()) return;
  nlohmann::json ids = nlohmann::json::array();
  nlohmann::json windows = nlohmann::json::array();
  for (const auto& row : rows) {
    // Positions 0, 1 and 3 are the id, the patient and the time in kVisitSelect. A change to its
    // first columns has to be made here too.
    ids.push_back(text_of(row[0]));
    const auto time = quillon::parse_date_or_datetime(text_of(row[3]));
    // Each window is an array of patient, start and end, which the SQL takes apart with ->> 0, 1
    // and 2. A visit at 09:00 on 1 March covers papers up to 09:00 on 2 March, both ends included.
    windows.push_back({text_of(row[1]), quillon::to_rfc3339(*time),
                       quillon::to_rfc3339(*time + std::chrono::seconds(86400))});
  }
  // The whole page goes in as one JSON array. The key of json_each is the visit's position in it,
  // so the rows come back grouped in the order of the list.
  run_query(connection,
            "SELECT w.key AS n, vm.id, m.name, vm.frequency, vm.note FROM json_each(?) AS w JOIN visits__medications AS "
            "vm ON vm.visit_id = w.value LEFT JOIN medications AS m ON m.id = vm.medication_id ORDER BY w.key, vm.rowid",
            {ids.dump()});
  // Grouping by window and paper lists a paper once under each visit whose window holds it, even
  // when two windows overlap. The LEFT JOINs keep papers without a test.
  run_query(connection,
            "SELECT w.key AS n, p.id, p.note, p.datetime, p.file_path, p.connection_id, GROUP_CONCAT(DISTINCT t.name) "
            "FROM json_each(?) AS w JOIN papers AS p ON p.patient_id = w.value ->> 0 AND p.datetime BETWEEN w.value "
            "->> 1 AND w.value ->> 2 LEFT JOIN papers__tests AS pt ON pt.paper_id = p.id LEFT JOIN tests AS t ON t.id = "
            "pt.test_id GROUP BY w.key, p.id ORDER BY w.key, p.datetime DESC",
            {windows.dump()});
}

// The statements build on each other: the first finds the visit in Checking, and its id and
// patient are the parameters of those that follow.
void floor_active_session(quillon::db::Connection& connection) {
  const auto session = run_query(connection, R"(SELECT v.*, p.file_code, p.full_name, p.birth_date, p.gender,
  p.phone_number,
  (SELECT GROUP_CONCAT(DISTINCT t.name) FROM visits__tests AS vt JOIN tests AS t ON t.id = vt.test_id
    WHERE vt.visit_id = v.id),
  (SELECT GROUP_CONCAT(DISTINCT s.name) FROM visits__positive_signs AS vs JOIN signs AS s ON s.id = vs.sign_id
    WHERE vs.visit_id = v.id),
  (SELECT GROUP_CONCAT(DISTINCT s.name) FROM visits__negative_signs AS vs JOIN signs AS s ON s.id = vs.sign_id
    WHERE vs.visit_id = v.id),
  (SELECT GROUP_CONCAT(DISTINCT d.name) FROM visits__diagnoses AS vd JOIN diagnoses AS d ON d.id = vd.diagnosis_id
    WHERE vd.visit_id = v.id),
  (SELECT GROUP_CONCAT(DISTINCT sy.id) FROM visits__symptoms AS vs JOIN symptoms AS sy ON sy.id = vs.symptom_id
    WHERE vs.visit_id = v.id)
FROM visits AS v LEFT JOIN patients AS p ON p.id = v.patient_id WHERE v.status = 'Checking' ORDER BY v.id LIMIT 1)",
                                 {});
  // The select opens with `v.*`, so positions 0 and 1 follow the column order of the visits table.
  // `at(0)` throws when no visit is in Checking, which the seeding rules out.
  const std::string id = text_of(session.at(0)[0]);
  const std::string patient = text_of(session.at(0)[1]);
  // Complaints and medications are read row by row and not as one joined text, since each carries
  // values of its own, such as a duration or a frequency.
  run_query(connection,
            "SELECT c.name, vc.duration_value, vc.duration_type FROM visits__complaints AS vc LEFT JOIN complaints AS c "
            "ON c.id = vc.complaint_id WHERE vc.visit_id = ?",
            {id});
  run_query(connection,
            "SELECT vm.id, m.name, vm.frequency, vm.note FROM visits__medications AS vm LEFT JOIN medications AS m ON "
            "m.id = vm.medication_id WHERE vm.visit_id = ?",
            {id});
  // The patient: its row with its four name lists, and its operations.
  run_query(connection, R"(SELECT p.*,
  (SELECT GROUP_CONCAT(DISTINCT c.name) FROM patients__chronic_illnesses AS l JOIN chronic_illnesses AS c
    ON c.id = l.chronic_illness_id WHERE l.patient_id = p.id),
  (SELECT GROUP_CONCAT(DISTINCT c.name) FROM patients__allergies AS l JOIN allergies AS c ON c.id = l.allergy_id
    WHERE l.patient_id = p.id),
  (SELECT GROUP_CONCAT(DISTINCT c.name) FROM patients__surgeries AS l JOIN surgeries AS c ON c.id = l.surgery_id
    WHERE l.patient_id = p.id),
  (SELECT GROUP_CONCAT(DISTINCT c.name) FROM patients__drugs AS l JOIN drugs AS c ON c.id = l.drug_id
    WHERE l.patient_id = p.id)
FROM patients AS p WHERE p.id = ?)",
            {patient});
  run_query(connection,
            "SELECT o.*, s.name, h.name FROM operations AS o JOIN surgeries AS s ON s.id = o.surgery_id JOIN hospitals "
            "AS h ON h.id = o.hospital_id WHERE o.patient_id = ? ORDER BY o.datetime DESC",
            {patient});
  // The history has no page limit. It holds the twelve finished visits seeded for this patient and
  // the random ones that fell to it, about ten on average.
  floor_compose_visits(connection,
                       run_query(connection,
                                 kVisitSelect + "WHERE v.patient_id = ? AND v.status = 'Finished' ORDER BY v.datetime DESC",
                                 {patient}));
}

void floor_visits_list(quillon::db::Connection& connection, const nlohmann::json& arguments) {
  // `arguments` must hold search, duration and page: on a const object, operator[] does not add a
  // missing key, and its behaviour is then undefined.
  const std::string search = arguments["search"];
  const std::vector<Value> range{arguments["duration"]["from"].get<std::string>(),
                                 arguments["duration"]["to"].get<std::string>()};
  // Page 1 starts at 0 and page 300 at 299 * 20 = 5980. A page below 1 is read as the first.
  const std::int64_t offset = std::max<std::int64_t>(0, (arguments["page"].get<std::int64_t>() - 1) * 20);
  // Works on its own copy, so the count and the page can share one list of values. Limit and
  // offset go last because their placeholders end the inner select.
  const auto with_page = [&](std::vector<Value> values) {
    values.emplace_back(20);
    values.emplace_back(offset);
    return values;
  };
  if (search.empty()) {
    run_query(connection, "SELECT COUNT(*) FROM visits WHERE datetime BETWEEN ? AND ?", range);
    // The inner select settles which 20 rowids make the page, so the joins and the name subquery
    // run for those rows and not for the skipped ones. IN keeps no order, so the outer select has
    // to sort again.
    floor_compose_visits(connection,
                         run_query(connection,
                                   kVisitSelect + "WHERE v.rowid IN (SELECT rowid FROM visits WHERE datetime BETWEEN ? "
                                                  "AND ? ORDER BY datetime ASC LIMIT ? OFFSET ?) ORDER BY v.datetime ASC",
                                   with_page(range)));
    return;
  }
  // The way the service takes for a first page: counted by time over a short range, by patients over
  // a long one; the page walked by time.
  const std::string pattern = "%" + search + "%";
  const auto in_range = run_query(connection, quillon::kVisitTotalsByDay, range);
  const auto narrowing = quillon::search::narrowing(quillon::Table::Patients, "p.rowid", search);
  // In SQLite, CROSS JOIN fixes the order: visits are walked first and the patient is looked up
  // for each. INDEXED BY makes the statement fail if that index cannot be used, so a changed
  // schema shows up as an error and not as a slower plan.
  const std::string by_time = "FROM visits AS v CROSS JOIN patients AS p INDEXED BY patients_id_name_gender ON p.id = "
                              "v.patient_id WHERE p.full_name LIKE ? AND v.datetime BETWEEN ? AND ?";
  const std::vector<Value> by_time_values{pattern, range[0], range[1]};
  std::string from = by_time;
  std::vector<Value> matching = by_time_values;
  // The count starts from the patients if the search can be narrowed and the second value of the
  // totals' first row is above 10,000. Otherwise it keeps the walk by time. std::get throws if
  // that value is not an integer.
  if (narrowing && std::get<std::int64_t>(in_range.at(0)[1].storage()) > 10000) {
    run_query(connection, R"(SELECT COUNT(*) FROM "patients_search" WHERE "patients_search" MATCH ?)",
              {narrowing->query});
    from = "FROM patients AS p CROSS JOIN visits AS v ON v.patient_id = p.id AND v.datetime BETWEEN ? AND ? WHERE " +
           narrowing->condition + " AND p.full_name LIKE ?";
    // The values follow the placeholders from left to right. Here the dates come first, because
    // they stand in the join, while `by_time_values` begins with the pattern.
    matching = {range[0], range[1], narrowing->query, pattern};
  }
  run_query(connection, "SELECT COUNT(*) " + from, matching);
  // The page uses `by_time` whichever way the count was made. Patient and id follow the time in
  // the sort, so visits of the same second have a fixed order and do not move between pages.
  floor_compose_visits(connection,
                       run_query(connection,
                                 kVisitSelect + "WHERE v.rowid IN (SELECT v.rowid " + by_time +
                                     " ORDER BY v.datetime, v.patient_id, v.id LIMIT ? OFFSET ?) ORDER BY v.datetime, "
                                     "v.patient_id, v.id",
                                 with_page(by_time_values)));
}

void floor_statistics(quillon::db::Connection& connection) {
  for (const auto& day : quillon::last_days_ranges(7)) {
    // A comparison is 1 or 0 in SQLite, so SUM counts the matches. Over a day without visits SUM
    // is NULL, which COALESCE turns into 0.
    run_query(connection,
              "SELECT COALESCE(SUM(p.gender = 'Male'), 0), COALESCE(SUM(p.gender = 'Female'), 0) FROM visits AS v LEFT "
              "JOIN patients AS p INDEXED BY patients_id_name_gender ON p.id = v.patient_id WHERE v.datetime BETWEEN ? "
              "AND ?",
              {day.from, day.to});
  }
}

// Every period of the call, both statements, without reading a period twice.
void floor_finance(quillon::db::Connection& connection, const nlohmann::json& queries) {
  // Neighbouring queries share periods, since one's `comparedTo` is the next one's `duration`. Ten
  // queries name twenty periods, of which eleven differ, so the loop below runs 22 statements and
  // not 40. A linear search is enough for so few.
  std::vector<std::pair<std::string, std::string>> periods;
  for (const auto& query : queries) {
    for (const char* key : {"duration", "comparedTo"}) {
      std::pair<std::string, std::string> period{query[key]["from"], query[key]["to"]};
      if (std::find(periods.begin(), periods.end(), period) == periods.end()) periods.push_back(period);
    }
  }
  for (const auto& [from, to] : periods) {
    run_query(connection, quillon::kVisitTotalsByDay, {from, to});
    run_query(connection, "SELECT COALESCE(SUM(profit), 0), COUNT(*) FROM operations WHERE datetime BETWEEN ? AND ?",
              {from, to});
  }
  // These counts cover `duration` alone, not `comparedTo`, and those periods differ from query to
  // query. Ten queries add 20 statements.
  for (const auto& query : queries) {
    const std::vector<Value> range{query["duration"]["from"].get<std::string>(), query["duration"]["to"].get<std::string>()};
    run_query(connection, R"(SELECT COUNT(*) FROM "patients" WHERE "created_at" BETWEEN ? AND ?)", range);
    run_query(connection, R"(SELECT COUNT(*) FROM "operations" WHERE "datetime" BETWEEN ? AND ?)", range);
  }
}

void floor_tests_statistics(quillon::db::Connection& connection, const nlohmann::json& duration) {
  run_query(connection, quillon::kRequestedTestsByDay,
            {duration["from"].get<std::string>(), duration["to"].get<std::string>()});
}

void floor_today(quillon::db::Connection& connection, const nlohmann::json& range) {
  const std::string mini = R"(SELECT v.id, v.patient_id, v.status, v.price, v.datetime, p.full_name, p.birth_date,
  p.gender, p.phone_number FROM visits AS v LEFT JOIN patients AS p ON p.id = v.patient_id )";
  run_query(connection, mini + "WHERE v.status = 'Finished' AND v.datetime BETWEEN ? AND ? ORDER BY v.datetime DESC",
            {range["from"].get<std::string>(), range["to"].get<std::string>()});
  // Paused visits are read without a range, so those of earlier days are included.
  run_query(connection, mini + "WHERE v.status = 'Paused' ORDER BY v.datetime ASC", {});
}

std::string day_start(std::chrono::sys_days day) { return quillon::to_rfc3339(day); }

// Both ends are midnights in UTC, so the periods follow UTC days and not local ones.
nlohmann::json period(std::chrono::sys_days from, std::chrono::sys_days to) {
  return {{"from", day_start(from)}, {"to", day_start(to)}};
}

// The finance table's queries of one unit: `count` periods of `length` days, newest first, each
// compared with the one before it.
nlohmann::json finance_periods(std::chrono::sys_days today, int count, int length) {
  nlohmann::json queries = nlohmann::json::array();
  for (int i = 1; i <= count; ++i) {
    // With a length of 30, i = 1 gives the 30 days before today, compared with the 30 days before
    // those; i = 2 then has that compared period as its own.
    const auto from = today - std::chrono::days(i * length);
    queries.push_back({{"key", fmt::format("period {}", i)},
                       {"duration", period(from, from + std::chrono::days(length))},
                       {"comparedTo", period(from - std::chrono::days(length), from)}});
  }
  return queries;
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 200;
  std::filesystem::path keep;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) {
      keep = argv[++i];
    } else {
      // Text that atoi cannot read counts as 0 and is raised to 1. At least one call is needed,
      // because the percentiles cannot be taken from an empty list.
      calls = std::max(1, std::atoi(argv[i]));
    }
  }
  // Sets XDG_DATA_HOME, so it has to run before the application's folders are worked out below.
  const std::filesystem::path folder = quillon::bench::data_folder(keep);
  if (folder.empty()) return 1;

  {
    // The enclosing block ends the life of the connection, the loopback server and the pool before
    // the folder is removed at the end.
    const quillon::AppPaths paths = quillon::ensure_app_folders();
    // Asked before init_database opens the path; afterwards a new folder could look like one
    // seeded earlier.
    const bool seeded = std::filesystem::exists(paths.database_file_path);
    auto pool = quillon::init_database(paths.database_file_path, [] {});
    if (!seeded || keep.empty()) {
      const auto seeding = Clock::now();
      quillon::bench::Seeder seeder(*pool, 20240101);
      // The order matters: patients link to catalog entries, operations and papers to both, and
      // visits to patients. `finish` runs after the visits so that ANALYZE counts them too.
      seeder.catalogs(1000);
      seeder.patients(kPatients, 4);
      seeder.operations(50000);
      seeder.papers(200000);
      seed_visits(seeder);
      seeder.finish();
      // Reads then find every page in the database file, as they do after the program's next start.
      pool->acquire()->exec("PRAGMA wal_checkpoint(TRUNCATE)");
      std::printf("seeded %d patients, %d visits with their lists, 50000 operations, 200000 papers in %.1f s\n",
                  kPatients, kVisits, std::chrono::duration<double>(Clock::now() - seeding).count());
    }

    // The pool goes into the app's state before the loopback server is made, so it is there for
    // the first call. The floor borrows its connection from the same pool and reads the same
    // database.
    quillon::AppHandle app;
    app.manage(quillon::AppState{pool});
    quillon::bench::LoopbackIpc ipc(app, paths.app_dir);

    using namespace std::chrono;
    const auto today = floor<days>(system_clock::now());
    const auto list_of = [](sys_days from, sys_days to, int page, const std::string& search) {
      return nlohmann::json{{"page", page}, {"sortBy", "datetime ASC"}, {"duration", period(from, to)}, {"search", search}};
    };
    const auto today_list = list_of(today, today + days(1), 1, "");
    const auto month_list = list_of(today - days(30), today + days(1), 1, "");
    // A million visits over 3650 days are about 274 a day, so 30 days hold some 8200 after
    // seeding. Page 300 skips 5980 of them and is still a full page.
    const auto month_deep = list_of(today - days(30), today + days(1), 300, "");
    const auto month_search = list_of(today - days(30), today + days(1), 1, "Amira");
    // The year spans about twelve times as many visits as the 30-day search above, so the two
    // searches test a short and a long range.
    const auto year_search = list_of(today - days(365), today + days(1), 1, "Haddad");
    const auto months = nlohmann::json{{"queries", finance_periods(today, 10, 30)}};
    const auto years = nlohmann::json{{"queries", finance_periods(today, 10, 365)}};
    const auto month_range = nlohmann::json{{"duration", period(today - days(30), today)}};
    const auto today_range = nlohmann::json{{"datetime", period(today, today + days(1))}};

    // Pairs a command with the statements that do the same reading. Whoever changes what a command
    // reads must change its `floor` too, or the ratio compares different work.
    struct Case {
      std::string label;
      std::string command;
      nlohmann::json body;
      std::function<void(quillon::db::Connection&)> floor;
    };
    // The lambdas hold the argument objects by reference, and those outlive this list. The call
    // and its floor thus work from the same dates, page and search text.
    const std::vector<Case> cases = {
        {"active session (full lists)", "visits_active_session", nlohmann::json::object(), floor_active_session},
        {"list: today, page 1", "visits_list", today_list, [&](auto& c) { floor_visits_list(c, today_list); }},
        {"list: 30 days, page 1", "visits_list", month_list, [&](auto& c) { floor_visits_list(c, month_list); }},
        {"list: 30 days, page 300", "visits_list", month_deep, [&](auto& c) { floor_visits_list(c, month_deep); }},
        {"list: 30 days, \"Amira\"", "visits_list", month_search, [&](auto& c) { floor_visits_list(c, month_search); }},
        {"list: 1 year, \"Haddad\"", "visits_list", year_search, [&](auto& c) { floor_visits_list(c, year_search); }},
        {"today's visits", "visits_today_visits", today_range, [&](auto& c) { floor_today(c, today_range["datetime"]); }},
        {"statistics (7 days)", "visits_statistics", nlohmann::json::object(), floor_statistics},
        {"tests statistics, 30 days", "visits_tests_statistics", month_range,
         [&](auto& c) { floor_tests_statistics(c, month_range["duration"]); }},
        {"finance: 10 months", "visits_finance_query", months, [&](auto& c) { floor_finance(c, months["queries"]); }},
        {"finance: 10 years", "visits_finance_query", years, [&](auto& c) { floor_finance(c, years["queries"]); }},
    };
    std::printf("%d calls each, milliseconds\n", calls);
    std::printf("%-30s %9s %9s %9s %9s %7s %9s\n", "call", "ipc p50", "ipc p99", "sql p50", "sql p99", "ratio", "bytes");
    // One connection serves all floor runs and is taken before the timing starts, so waiting for
    // the pool is not part of the figures.
    auto connection = pool->acquire();
    for (const Case& c : cases) {
      // The calls over /ipc run before the floor of the same case, so the floor can find file
      // pages that those calls have already brought into memory.
      const auto over_ipc = ipc.time(c.command, c.body.dump(), calls);
      const Figures h = over_ipc.figures;
      const Figures s = quillon::bench::time_runs([&] { c.floor(*connection); }, calls);
      // A floor of 0 would make the division meaningless, so the ratio is then printed as 0.
      std::printf("%-30s %9.2f %9.2f %9.2f %9.2f %7.2f %9zu\n", c.label.c_str(), h.p50, h.p99, s.p50, s.p99,
                  s.p50 > 0 ? h.p50 / s.p50 : 0.0, over_ipc.bytes);
    }
  }
  if (keep.empty()) std::filesystem::remove_all(folder);
  return 0;
}
