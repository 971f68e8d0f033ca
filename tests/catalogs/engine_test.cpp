/*
 * Runs the catalog engine against real SQLite databases and checks revival of deleted entries,
 * paging, use counts, search, renaming, find-or-create, concurrent creation and JSON output. Rules
 * common to the catalogs are run over a table of nine cases, each joining a description to a way
 * of adding one counted use and a way of getting a typed page as JSON. Tests act through the
 * engine and check the result both through it and with plain SQL, which also sees rows marked
 * deleted. Odd starting states, such as two rows with one name, are mostly written directly
 * through the database helper.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <latch>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "atoms/catalogs/services.hpp"
#include "catalogs/catalog_support.hpp"
#include "utils/records/records.hpp"

namespace quillon {
namespace {

using catalogs::CatalogDescription;
using catalogs::Described;
using testing::ClinicDatabase;

// One counter runs across all prefixes and tests, so no id comes up twice in a run, whatever the
// prefix. The count is padded to four digits, as in "patient-0001". It is a plain int without a
// lock, so call this from one thread at a time.
std::string fresh_id(const std::string& prefix) {
  static int counter = 0;
  return fmt::format("{}-{:04}", prefix, ++counter);
}

// One catalog as the tests drive it: its description, one use of an entry that adds 1 to the
// entry's count, and its typed page as JSON.
struct CatalogCase {
  std::string name;
  CatalogDescription catalog;
  // The entry must already exist. Each call makes new parent records, so the count rises by 1
  // whether the catalog counts link rows or distinct parents.
  std::function<void(ClinicDatabase&, const std::string& entry_id)> add_use;
  std::function<std::string(db::Pool&, const std::string& search, std::int32_t page)> page_json;
  std::string count_key;
  // When set, pageSize is the smaller of 20 and the total: 0 for no entries, 7 for seven, 20 for
  // twenty-one. Otherwise it stays 20.
  bool page_size_at_most_total = false;
};

// The catalogs have page types of their own, chosen by the tag at compile time. Turning the page
// into JSON text here gives them one common signature, and shows the key under which each reports
// its count.
template <class Tag>
std::function<std::string(db::Pool&, const std::string&, std::int32_t)> typed_page() {
  return [](db::Pool& pool, const std::string& search, std::int32_t page) {
    return records::to_json_text(catalogs::list_page<Tag>(pool, search, page));
  };
}

// A use through a new parent record of a plain link table.
std::function<void(ClinicDatabase&, const std::string&)> patient_link(Table link) {
  // The table is captured by value because the returned function outlives this call. The patient
  // goes in before the link that refers to it.
  return [link](ClinicDatabase& db, const std::string& entry) {
    const auto patient = fresh_id("patient");
    db.patient(patient);
    db.link(link, patient, entry);
  };
}

std::function<void(ClinicDatabase&, const std::string&)> visit_link(Table link) {
  // The chain is patient, visit, link, each needing the one before. A new visit per use matters
  // for complaints, where two links from one visit count once.
  return [link](ClinicDatabase& db, const std::string& entry) {
    const auto patient = fresh_id("patient");
    const auto visit = fresh_id("visit");
    db.patient(patient);
    db.visit(visit, patient);
    db.link(link, visit, entry);
  };
}

// The count keys are written out here rather than taken from the descriptions, so a changed key
// makes a test fail. The closing true on surgeries and tests marks the capped page size. A catalog
// added here is picked up by each test that loops over this list.
std::vector<CatalogCase> all_catalogs() {
  return {
      {"allergies", Described<AllergiesCatalog>::kCatalog, patient_link(Table::PatientsAllergies),
       typed_page<AllergiesCatalog>(), "patientsCount"},
      {"chronic_illnesses", Described<ChronicIllnessesCatalog>::kCatalog, patient_link(Table::PatientsChronicIllnesses),
       typed_page<ChronicIllnessesCatalog>(), "patientsCount"},
      {"drugs", Described<DrugsCatalog>::kCatalog, patient_link(Table::PatientsDrugs), typed_page<DrugsCatalog>(),
       "patientsCount"},
      {"complaints", Described<ComplaintsCatalog>::kCatalog, visit_link(Table::VisitsComplaints),
       typed_page<ComplaintsCatalog>(), "visitsCount"},
      {"diagnoses", Described<DiagnosesCatalog>::kCatalog, visit_link(Table::VisitsDiagnoses),
       typed_page<DiagnosesCatalog>(), "visitsCount"},
      {"signs", Described<SignsCatalog>::kCatalog, visit_link(Table::VisitsPositiveSigns), typed_page<SignsCatalog>(),
       "visitsCount"},
      {"hospitals", Described<HospitalsCatalog>::kCatalog,
       [](ClinicDatabase& db, const std::string& entry) {
         // Hospitals are counted through operations, and an operation also needs a surgery, so one
         // is made as filler. The entry under test goes in as the hospital.
         const auto patient = fresh_id("patient");
         const auto surgery = fresh_id("surgery");
         db.patient(patient);
         db.entry(Table::Surgeries, surgery, "Some surgery");
         db.operation(fresh_id("operation"), patient, surgery, entry);
       },
       typed_page<HospitalsCatalog>(), "operationsCount"},
      {"surgeries", Described<SurgeriesCatalog>::kCatalog,
       [](ClinicDatabase& db, const std::string& entry) {
         // The mirror of the hospital case: the entry is the surgery and the hospital is filler.
         const auto patient = fresh_id("patient");
         const auto hospital = fresh_id("hospital");
         db.patient(patient);
         db.entry(Table::Hospitals, hospital, "Some hospital");
         db.operation(fresh_id("operation"), patient, entry, hospital);
       },
       typed_page<SurgeriesCatalog>(), "count", true},
      {"tests", Described<TestsCatalog>::kCatalog,
       [](ClinicDatabase& db, const std::string& entry) {
         // Uses of a test are counted on papers; a link from a visit would not raise the number.
         const auto patient = fresh_id("patient");
         const auto paper = fresh_id("paper");
         db.patient(patient);
         db.paper(paper, patient);
         db.link(Table::PapersTests, paper, entry);
       },
       typed_page<TestsCatalog>(), "mentionCount", true},
  };
}

// Keeps the order of the page, so comparing the result checks the sorting too.
std::vector<std::string> ids_of(const catalogs::EntryPage& page) {
  std::vector<std::string> ids;
  for (const auto& row : page.rows) ids.push_back(row.id);
  return ids;
}

std::vector<std::string> names_of(const std::vector<catalogs::EntryRow>& rows) {
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(row.name);
  return names;
}

TEST(CatalogRevival, DeletedEntryComesBackWithItsFirstIdLinksAndCount) {
  for (const CatalogCase& c : all_catalogs()) {
    SCOPED_TRACE(c.name);
    ClinicDatabase db;
    const Table table = c.catalog.table;
    // The entry gets two uses before it is deleted, so that the count after its return shows
    // whether the links survived.
    catalogs::create_entry(db.pool(), table, "id-first", "Penicillin");
    c.add_use(db, "id-first");
    c.add_use(db, "id-first");
    auto page = catalogs::fetch_page(db.pool(), c.catalog, "", 1);
    // An assertion that stops the test, since the next line reads the first row.
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(page.rows[0].count, 2);

    // Deleting only marks the row. It leaves pages, totals and the full list, but the row and its
    // two links stay in the database.
    catalogs::delete_entry(db.pool(), table, "id-first");
    page = catalogs::fetch_page(db.pool(), c.catalog, "", 1);
    EXPECT_TRUE(page.rows.empty());
    EXPECT_EQ(page.total_items, 0);
    EXPECT_TRUE(catalogs::fetch_all_live(db.pool(), table).empty());

    catalogs::create_entry(db.pool(), table, "id-second", "Penicillin");
    // This count includes deleted rows, so 1 means that "id-second" was never inserted: the name
    // matched and the old row was made live again.
    EXPECT_EQ(db.count(fmt::format("SELECT COUNT(*) FROM {}", table_name(table))), 1);
    page = catalogs::fetch_page(db.pool(), c.catalog, "Penicillin", 1);
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(page.rows[0].id, "id-first");
    // The count is 2 again without any new link.
    EXPECT_EQ(page.rows[0].count, 2);
    EXPECT_EQ(page.total_items, 1);
    const auto all = catalogs::fetch_all_live(db.pool(), table);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id, "id-first");
  }
}

TEST(CatalogPaging, FortyFiveEntriesGiveTwentyTwentyFiveAndAnEmptyFourthPage) {
  for (const CatalogCase& c : all_catalogs()) {
    SCOPED_TRACE(c.name);
    ClinicDatabase db;
    // Ids in one order, names in another, inserted in a third: pages follow the ids.
    std::vector<int> order(45);
    for (int i = 0; i < 45; ++i) order[i] = i;
    // The fixed seed repeats the same insertion order on each run with a given standard library.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::vector<std::string> expected;
    for (int i = 0; i < 45; ++i) expected.push_back(fmt::format("e-{:02}", i));
    for (int i : order) {
      // Two-digit ids sort as text in the order of their numbers, while names run the other way:
      // e-00 is "Name 44" and e-44 is "Name 0". Sorting by name or by insertion would therefore
      // fail.
      catalogs::create_entry(db.pool(), c.catalog.table, fmt::format("e-{:02}", i), fmt::format("Name {}", 44 - i));
    }

    std::vector<std::string> seen;
    for (int page = 1; page <= 4; ++page) {
      const auto found = catalogs::fetch_page(db.pool(), c.catalog, "", page);
      EXPECT_EQ(found.total_items, 45);
      // 45 entries make 20 + 20 + 5. The page after the last is empty, yet still reports the total
      // of 45.
      const std::size_t expected_size = page <= 2 ? 20 : page == 3 ? 5 : 0;
      EXPECT_EQ(found.rows.size(), expected_size) << "page " << page;
      for (const auto& row : found.rows) seen.push_back(row.id);
    }
    // The pages joined together give each id once and in order, so nothing is skipped or repeated
    // at a page boundary.
    EXPECT_EQ(seen, expected);

    const std::vector<std::string> first_twenty(expected.begin(), expected.begin() + 20);
    // Page numbers below 1 read as the first page. The smallest i32 is included because page - 1
    // would overflow in 32 bits.
    for (std::int32_t page : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
      EXPECT_EQ(ids_of(catalogs::fetch_page(db.pool(), c.catalog, "", page)), first_twenty) << page;
    }
    // pageSize is 20 on every page of 45 entries, whatever the catalog's rule.
    auto tail = [](const std::string& json) { return json.substr(json.rfind("],")); };
    // The page number is echoed as it was asked for, even though the rows come from page 1. The
    // total of 45 at 20 a page gives 3 pages.
    EXPECT_EQ(tail(c.page_json(db.pool(), "", 0)), R"(],"page":0,"pageSize":20,"totalPages":3,"totalItems":45})");
    EXPECT_EQ(tail(c.page_json(db.pool(), "", std::numeric_limits<std::int32_t>::min())),
              R"(],"page":-2147483648,"pageSize":20,"totalPages":3,"totalItems":45})");
    // Here the offset is 2147483646 * 20 = 42949672920, which needs 64 bits; a wrapped value could
    // bring back rows or fail.
    EXPECT_EQ(c.page_json(db.pool(), "", std::numeric_limits<std::int32_t>::max()),
              R"({"data":[],"page":2147483647,"pageSize":20,"totalPages":3,"totalItems":45})");
  }
}

// Pages past the middle are read from the end of their order; every page, in every order, with
// and without a search, holds what the plain forward statement gives.
TEST(CatalogPaging, PagesReadFromTheEndEqualThePlainStatement) {
  ClinicDatabase db;
  const CatalogDescription& drugs = Described<DrugsCatalog>::kCatalog;
  std::mt19937 random(11);
  for (int i = 0; i < 101; ++i) {
    // 37 and 101 share no factor, so each id from 000 to 100 comes up once, out of order: 000,
    // 037, 074, 010 and so on.
    const std::string id = fmt::format("d-{:03}", (i * 37) % 101);
    // Names repeat, so that the id decides between equal names.
    db.entry(Table::Drugs, id, fmt::format("Name {}", random() % 40), i % 9 == 0);
    // Entries get 0, 1 or 2 uses in turn, so a count attached to the wrong row is likely to show.
    for (int use = 0; use < i % 3; ++use) {
      const std::string patient = fmt::format("p-{}-{}", i, use);
      db.patient(patient);
      db.link(Table::PatientsDrugs, patient, id);
    }
  }
  // Pairs an order of the engine with the ORDER BY text that should give the same rows. The id
  // breaks ties in the same direction as the name, which makes one order the exact reverse of the
  // other.
  struct Order {
    catalogs::EntryOrder order;
    const char* sql;
  };
  for (const Order& o : {Order{catalogs::EntryOrder::Id, "c.id"},
                         Order{catalogs::EntryOrder::NameAscending, "c.name ASC, c.id ASC"},
                         Order{catalogs::EntryOrder::NameDescending, "c.name DESC, c.id DESC"}}) {
    // The empty search keeps all live rows, "ame 1" finds Name 1 and Name 10 to 19, and "3" finds
    // a digit in either place. Each gives a different total, and so a different middle and last
    // page.
    for (const std::string search : {"", "ame 1", "3"}) {
      // The left joins keep entries that nobody uses, and COUNT(r.id) skips the NULL they get,
      // which gives 0 where COUNT(*) would give 1.
      const std::string plain = fmt::format(
          "SELECT c.id, c.name, COUNT(r.id) FROM drugs AS c LEFT JOIN patients__drugs AS l ON l.drug_id = c.id "
          "LEFT JOIN patients AS r ON r.id = l.patient_id WHERE c.is_deleted = FALSE AND c.name LIKE ? "
          "GROUP BY c.id ORDER BY {} LIMIT 20 OFFSET ?",
          o.sql);
      // With no search, 89 live rows fill four pages and leave 9 on the fifth. Pages 6 and 7 lie
      // past the end and must be empty. A short last page is where reading from the end can go
      // wrong by a few rows.
      for (std::int32_t page = 1; page <= 7; ++page) {
        SCOPED_TRACE(fmt::format("{} \"{}\" page {}", o.sql, search, page));
        const auto found = catalogs::fetch_page(db.pool(), drugs, search, page, o.order);
        const auto expected = db::fetch_all(db.pool(), plain, {"%" + search + "%", (page - 1) * 20},
                                            [](db::Statement& row) {
                                              return std::tuple(row.column_text(0), row.column_text(1),
                                                                row.column_int64(2));
                                            });
        std::vector<std::tuple<std::string, std::string, std::int64_t>> rows;
        for (const auto& row : found.rows) rows.emplace_back(row.id, row.name, row.count);
        // Id, name, count and order are all compared, not just which rows are on the page.
        EXPECT_EQ(rows, expected);
      }
    }
  }
}

TEST(CatalogPaging, EachCatalogReportsItsPageSizeAndCountKey) {
  for (const CatalogCase& c : all_catalogs()) {
    SCOPED_TRACE(c.name);
    ClinicDatabase db;
    // An empty catalog has 0 pages, not 1, and a capped page size of 0.
    EXPECT_EQ(c.page_json(db.pool(), "", 1),
              fmt::format(R"({{"data":[],"page":1,"pageSize":{},"totalPages":0,"totalItems":0}})",
                          c.page_size_at_most_total ? 0 : 20));
    for (int i = 0; i < 7; ++i)
      catalogs::create_entry(db.pool(), c.catalog.table, fmt::format("e-{}", i), fmt::format("x{}", i));
    // Only e-0 gets a use, so the first row must show 1 under the catalog's own key.
    c.add_use(db, "e-0");
    const std::string json = c.page_json(db.pool(), "", 1);
    EXPECT_TRUE(json.starts_with(fmt::format(R"({{"data":[{{"id":"e-0","name":"x0","{}":1}},{{"id")", c.count_key)))
        << json;
    // Seven entries fit on one page: capped catalogs report 7, the others 20.
    EXPECT_TRUE(json.ends_with(
        fmt::format(R"(],"page":1,"pageSize":{},"totalPages":1,"totalItems":7}})", c.page_size_at_most_total ? 7 : 20)))
        << json;
    // Growing to 21 entries passes the cap, so both kinds now report 20, and one entry is left for
    // page 2. These ids are not padded, so e-10 sorts before e-2; no check here depends on that.
    for (int i = 7; i < 21; ++i)
      catalogs::create_entry(db.pool(), c.catalog.table, fmt::format("e-{}", i), fmt::format("x{}", i));
    EXPECT_TRUE(c.page_json(db.pool(), "", 2).ends_with(R"(],"page":2,"pageSize":20,"totalPages":2,"totalItems":21})"));
  }
}

TEST(CatalogCounts, CountLinkRowsOrDistinctParentsAsEachCatalogDefines) {
  ClinicDatabase db;
  // The records below are shared by all the catalogs in this test. Patient p1 owns v1 and v2, and
  // p2 owns v3 to v5, which decides what the deletions at the end take away.
  db.patient("p1");
  db.patient("p2");
  db.visit("v1", "p1", "Checking");
  db.visit("v2", "p1", "Paused");
  db.visit("v3", "p2", "Finished");
  db.visit("v4", "p2", "Finished");
  db.visit("v5", "p2", "Finished");

  // A patient linked twice to one drug counts twice.
  db.entry(Table::Drugs, "drug", "Drug");
  db.entry(Table::Drugs, "drug-unused", "Unused");
  // Three link rows from two patients: the expected count is 3, not 2.
  db.link(Table::PatientsDrugs, "p1", "drug");
  db.link(Table::PatientsDrugs, "p1", "drug");
  db.link(Table::PatientsDrugs, "p2", "drug");
  // A visit that links one complaint twice counts once.
  db.entry(Table::Complaints, "complaint", "Complaint");
  // Three link rows from two visits: the expected count is 2, the reverse of the rule for drugs.
  db.link(Table::VisitsComplaints, "v1", "complaint");
  db.link(Table::VisitsComplaints, "v1", "complaint");
  db.link(Table::VisitsComplaints, "v2", "complaint");
  // Positive in three visits of every status, negative in two others: 3; only negative: 0.
  db.entry(Table::Signs, "sign", "Sign");
  db.entry(Table::Signs, "sign-negative", "Negative only");
  for (const char* visit : {"v1", "v2", "v3"}) db.link(Table::VisitsPositiveSigns, visit, "sign");
  for (const char* visit : {"v4", "v5"}) {
    db.link(Table::VisitsNegativeSigns, visit, "sign");
    db.link(Table::VisitsNegativeSigns, visit, "sign-negative");
  }
  // Three operations of every status, two of one patient; a surgical history does not count.
  db.entry(Table::Hospitals, "hospital", "Hospital");
  db.entry(Table::Surgeries, "surgery", "Surgery");
  db.entry(Table::Surgeries, "surgery-history", "History only");
  db.operation("o1", "p1", "surgery", "hospital", "Scheduled");
  db.operation("o2", "p1", "surgery", "hospital", "Finished");
  db.operation("o3", "p2", "surgery", "hospital", "Canceled");
  // This link comes from the patient's history and not from an operation, so "surgery-history"
  // stays at 0.
  db.link(Table::PatientsSurgeries, "p1", "surgery-history");
  // On two papers, requested in visits: only the papers count.
  db.entry(Table::Tests, "test", "Test");
  db.entry(Table::Tests, "test-requested", "Requested only");
  db.paper("paper1", "p1");
  db.paper("paper2", "p2");
  db.link(Table::PapersTests, "paper1", "test");
  db.link(Table::PapersTests, "paper2", "test");
  for (const char* visit : {"v1", "v2", "v3", "v4", "v5"}) db.link(Table::VisitsTests, visit, "test-requested");

  // Captures the database by reference and asks again on each call, so the same function serves
  // before and after the deletions. Rows come in id order, so "drug" stands before "drug-unused".
  auto counts = [&](const CatalogDescription& catalog) {
    std::vector<std::pair<std::string, int>> found;
    for (const auto& row : catalogs::fetch_page(db.pool(), catalog, "", 1).rows) found.emplace_back(row.id, row.count);
    return found;
  };
  using Counts = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(counts(Described<DrugsCatalog>::kCatalog), (Counts{{"drug", 3}, {"drug-unused", 0}}));
  EXPECT_EQ(counts(Described<ComplaintsCatalog>::kCatalog), (Counts{{"complaint", 2}}));
  EXPECT_EQ(counts(Described<SignsCatalog>::kCatalog), (Counts{{"sign", 3}, {"sign-negative", 0}}));
  EXPECT_EQ(counts(Described<HospitalsCatalog>::kCatalog), (Counts{{"hospital", 3}}));
  EXPECT_EQ(counts(Described<SurgeriesCatalog>::kCatalog), (Counts{{"surgery", 3}, {"surgery-history", 0}}));
  EXPECT_EQ(counts(Described<TestsCatalog>::kCatalog), (Counts{{"test", 2}, {"test-requested", 0}}));

  // Removing a parent removes its links (cascade), and the counts follow.
  db.exec("DELETE FROM visits WHERE id = 'v1'");
  // paper1 goes here and paper2 goes with its patient p2 on the next line, which takes the test's
  // count from 2 to 0.
  db.exec("DELETE FROM papers WHERE id = 'paper1'");
  db.exec("DELETE FROM patients WHERE id = 'p2'");
  // What is left belongs to p1: two drug links, visit v2 with one complaint and one positive sign,
  // and operations o1 and o2. Visit v3 and operation o3 went with p2, whose rows are removed in
  // turn.
  EXPECT_EQ(counts(Described<DrugsCatalog>::kCatalog), (Counts{{"drug", 2}, {"drug-unused", 0}}));
  EXPECT_EQ(counts(Described<ComplaintsCatalog>::kCatalog), (Counts{{"complaint", 1}}));
  EXPECT_EQ(counts(Described<SignsCatalog>::kCatalog), (Counts{{"sign", 1}, {"sign-negative", 0}}));
  EXPECT_EQ(counts(Described<HospitalsCatalog>::kCatalog), (Counts{{"hospital", 2}}));
  EXPECT_EQ(counts(Described<TestsCatalog>::kCatalog), (Counts{{"test", 0}, {"test-requested", 0}}));
}

TEST(CatalogSearch, MatchesAsLikeWithWildcardsAsciiCaseAndExactOtherCharacters) {
  ClinicDatabase db;
  const std::vector<std::string> names = {
      "Aspirin", "aspirin forte", "ASPIRIN", "Écharpe",     "écharpe", "O'Brien", "say \"hi\"",  "100% pure",
      "a_b",     "axb",           "",        "باراسيتامول", "بارد",    "tail",    "back\\slash", "Zeta"};
  // The 16 names all fit on one page of 20, so reading page 1 is enough to see every match.
  for (std::size_t i = 0; i < names.size(); ++i) {
    db.entry(Table::Drugs, fmt::format("d-{:02}", i), names[i]);
  }
  // Contains "Aspirin" but is deleted, so neither "asp" nor "deleted" may find it.
  db.entry(Table::Drugs, "d-deleted", "Aspirin deleted", true);

  struct Case {
    std::string search;
    std::vector<std::string> matches;
  };
  // The search is used as a LIKE pattern between two "%" signs, with its own wildcards in force:
  // "a_b" also finds "axb", and "n%f" finds "aspirin forte". Case is ignored for ASCII letters
  // only, so "é" and "É" find different names. Spaces are not trimmed: " pure" matches and "pure "
  // does not. A backslash is an ordinary character.
  const std::vector<Case> cases = {
      {"asp", {"Aspirin", "aspirin forte", "ASPIRIN"}},
      {"ASP", {"Aspirin", "aspirin forte", "ASPIRIN"}},
      {"é", {"écharpe"}},
      {"É", {"Écharpe"}},
      {"'", {"O'Brien"}},
      {"\"", {"say \"hi\""}},
      {"a_b", {"a_b", "axb"}},
      {"100%", {"100% pure"}},
      {"% p", {"100% pure"}},
      {"n%f", {"aspirin forte"}},
      {"بار", {"باراسيتامول", "بارد"}},
      {"باراس", {"باراسيتامول"}},
      {"pure ", {}},
      {" pure", {"100% pure"}},
      {"\\", {"back\\slash"}},
      {"'; DROP TABLE drugs; --", {}},
      {"deleted", {}},
  };
  auto matched = [&](const std::string& search) {
    std::vector<std::string> found;
    for (const auto& row : catalogs::fetch_page(db.pool(), Described<DrugsCatalog>::kCatalog, search, 1).rows) {
      found.push_back(row.name);
    }
    // Rows arrive in id order, while the cases list names freely, so both sides are sorted before
    // they are compared.
    std::sort(found.begin(), found.end());
    return found;
  };
  // Taken by copy because the matches are sorted in place and the cases are const.
  for (Case c : cases) {
    std::sort(c.matches.begin(), c.matches.end());
    EXPECT_EQ(matched(c.search), c.matches) << c.search;
    // The total comes back beside the rows and must follow the same filter.
    EXPECT_EQ(catalogs::fetch_page(db.pool(), Described<DrugsCatalog>::kCatalog, c.search, 1).total_items,
              static_cast<int>(c.matches.size()))
        << c.search;
  }
  // "_" needs one character, "%" and the empty search need none.
  EXPECT_EQ(catalogs::fetch_page(db.pool(), Described<DrugsCatalog>::kCatalog, "_", 1).total_items, 15);
  // One of the 16 live names is empty: "_" misses it and gives 15, while "%" includes it and gives
  // 16.
  EXPECT_EQ(catalogs::fetch_page(db.pool(), Described<DrugsCatalog>::kCatalog, "%", 1).total_items, 16);
  EXPECT_EQ(catalogs::fetch_page(db.pool(), Described<DrugsCatalog>::kCatalog, "", 1).total_items, 16);
  // 16 live rows and one deleted. The search that reads like SQL was treated as plain text and
  // left the table alone.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM drugs"), 17);

  // Far beyond what SQLite accepts as a pattern: an empty answer, not a failure.
  const auto huge = catalogs::fetch_page(db.pool(), Described<DrugsCatalog>::kCatalog, std::string(60000, 'a'), 1);
  // SQLite's default limit for a LIKE pattern is 50000 bytes, and this one has 60000.
  EXPECT_TRUE(huge.rows.empty());
  EXPECT_EQ(huge.total_items, 0);
}

TEST(CatalogFullList, LiveEntriesInByteOrderOfTheirNames) {
  ClinicDatabase db;
  // Byte order puts digits before capitals, capitals before small letters, and Arabic, whose UTF-8
  // bytes are above ASCII, last. Hence "Zeta" comes before "alpha". The two rows named "alpha"
  // both appear, since the list does not merge equal names.
  for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
           {"1", "عربي"}, {"2", "alpha"}, {"3", "Zeta"}, {"4", "Beta"}, {"5", "alpha"}, {"6", "10 mg"}}) {
    db.entry(Table::Signs, id, name);
  }
  db.entry(Table::Signs, "7", "Aardvark", true);
  EXPECT_EQ(names_of(catalogs::fetch_all_live(db.pool(), Table::Signs)),
            (std::vector<std::string>{"10 mg", "Beta", "Zeta", "alpha", "alpha", "عربي"}));
  // The first 30 characters hold one whole record and the start of the next, which shows that a
  // list entry has an id and a name but no count.
  EXPECT_EQ(records::to_json_text(catalogs::list_all<SignsCatalog>(db.pool())).substr(0, 30),
            R"([{"id":"6","name":"10 mg"},{"i)");
  EXPECT_TRUE(catalogs::fetch_all_live(db.pool(), Table::Tests).empty());
}

TEST(CatalogCreate, RevivesEveryRowOfTheExactNameAndInsertsOnlyANewName) {
  ClinicDatabase db;
  auto& pool = db.pool();
  // Counts deleted rows as well, so any insert shows up, even one hidden from the lists.
  auto rows = [&] { return db.count("SELECT COUNT(*) FROM allergies"); };
  catalogs::create_entry(pool, Table::Allergies, "a1", "Dust");
  catalogs::create_entry(pool, Table::Allergies, "a2", "Dust");
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(db.text("SELECT id FROM allergies WHERE name = 'Dust'"), "a1");

  // A different case or a trailing space makes a different name, although the search ignores ASCII
  // case. The rows go from 1 to 3.
  catalogs::create_entry(pool, Table::Allergies, "a3", "dust");
  catalogs::create_entry(pool, Table::Allergies, "a4", "Dust ");
  EXPECT_EQ(rows(), 3);

  // Two deleted rows of one name (a rename made the second): one creation brings both back.
  catalogs::rename_entry(pool, Table::Allergies, "a3", "Dust");
  catalogs::delete_entry(pool, Table::Allergies, "a1");
  catalogs::delete_entry(pool, Table::Allergies, "a3");
  catalogs::create_entry(pool, Table::Allergies, "a5", "Dust");
  EXPECT_EQ(rows(), 3);
  // Both a1 and a3 are live again, and a5 was not inserted.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM allergies WHERE name = 'Dust' AND is_deleted = FALSE"), 2);

  // An empty name is stored as it is, once.
  catalogs::create_entry(pool, Table::Allergies, "a6", "");
  // The second creation finds the row of the first, so the table goes from 3 rows to 4, not 5.
  catalogs::create_entry(pool, Table::Allergies, "a7", "");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM allergies WHERE name = ''"), 1);

  // A new name under an id that is taken fails and changes nothing; an existing name does not use
  // the id at all.
  EXPECT_THROW(catalogs::create_entry(pool, Table::Allergies, "a1", "Pollen"), db::SqlError);
  EXPECT_EQ(rows(), 4);
  // "Dust " is already the name of a4, so no insert happens and the clash with a1 cannot arise.
  EXPECT_NO_THROW(catalogs::create_entry(pool, Table::Allergies, "a1", "Dust "));
  EXPECT_EQ(rows(), 4);
}

TEST(CatalogRenameAndDelete, KeepIdLinksAndStateAndIgnoreUnknownIds) {
  ClinicDatabase db;
  auto& pool = db.pool();
  const CatalogDescription& diagnoses = Described<DiagnosesCatalog>::kCatalog;
  db.patient("p");
  db.visit("v", "p");
  catalogs::create_entry(pool, Table::Diagnoses, "d1", "Flu");
  db.link(Table::VisitsDiagnoses, "v", "d1");

  // Renaming changes the name in place: the link to the visit points to the id, so the count of 1
  // stays.
  catalogs::rename_entry(pool, Table::Diagnoses, "d1", "Influenza");
  auto page = catalogs::fetch_page(pool, diagnoses, "", 1);
  ASSERT_EQ(page.rows.size(), 1u);
  EXPECT_EQ(page.rows[0].id, "d1");
  EXPECT_EQ(page.rows[0].name, "Influenza");
  EXPECT_EQ(page.rows[0].count, 1);

  catalogs::delete_entry(pool, Table::Diagnoses, "d1");
  // Deleting twice, or deleting or renaming an unknown id, changes no row and raises no error.
  catalogs::delete_entry(pool, Table::Diagnoses, "d1");
  catalogs::delete_entry(pool, Table::Diagnoses, "nobody");
  catalogs::rename_entry(pool, Table::Diagnoses, "nobody", "Ghost");
  // A deleted entry can be renamed and stays deleted. The creation below depends on this, as it
  // looks for the name "Grippe".
  catalogs::rename_entry(pool, Table::Diagnoses, "d1", "Grippe");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM diagnoses"), 1);
  // The flag itself is read here: 1 means deleted.
  EXPECT_EQ(db.count("SELECT is_deleted FROM diagnoses WHERE id = 'd1'"), 1);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM visits__diagnoses WHERE diagnosis_id = 'd1'"), 1);
  EXPECT_TRUE(catalogs::fetch_page(pool, diagnoses, "", 1).rows.empty());

  // The new name revives it.
  catalogs::create_entry(pool, Table::Diagnoses, "d9", "Grippe");
  page = catalogs::fetch_page(pool, diagnoses, "", 1);
  ASSERT_EQ(page.rows.size(), 1u);
  EXPECT_EQ(page.rows[0].id, "d1");
  // The link made before the deletion is counted again.
  EXPECT_EQ(page.rows[0].count, 1);
}

TEST(CatalogFindOrCreate, FindsLiveOrDeletedRowsUntouchedAndCreatesOnlyMissingNames) {
  ClinicDatabase db;
  auto& pool = db.pool();
  db.entry(Table::Tests, "t-live", "CBC");
  db.entry(Table::Tests, "t-deleted", "ESR", true);

  const TestMini live = find_or_create_test(pool, "CBC");
  EXPECT_EQ(live.id, "t-live");
  EXPECT_EQ(live.name, "CBC");
  // A deleted row is returned but stays deleted, unlike with create_entry, which would make it
  // live.
  const TestMini deleted = find_or_create_test(pool, "ESR");
  EXPECT_EQ(deleted.id, "t-deleted");
  EXPECT_EQ(db.count("SELECT is_deleted FROM tests WHERE id = 't-deleted'"), 1);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM tests"), 2);
  EXPECT_EQ(names_of(catalogs::fetch_all_live(pool, Table::Tests)), (std::vector<std::string>{"CBC"}));

  // Names are compared exactly, so another case, a leading space and the empty text are each new
  // names.
  for (const std::string name : {"cbc", " CBC", ""}) {
    const TestMini created = find_or_create_test(pool, name);
    EXPECT_EQ(created.name, name);
    // Checked first, because the next line reads a character at a fixed place.
    ASSERT_EQ(created.id.size(), 36u);
    // A UUID is written in groups of 8-4-4-4-12, so its version digit stands at index 8 + 1 + 4 +
    // 1 = 14.
    EXPECT_EQ(created.id[14], '4') << "a version-4 UUID";
    EXPECT_EQ(created.id, find_or_create_test(pool, name).id) << "found the second time";
  }
  // Two rows at the start plus three created make 5. One of them is the deleted "ESR", so 4 are
  // live.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM tests"), 5);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM tests WHERE is_deleted = FALSE"), 4);

  // Two rows of one name: one of them, and nothing added.
  db.entry(Table::Tests, "t-twin", "CBC");
  const std::string twin = find_or_create_test(pool, "CBC").id;
  // Either twin is accepted here; the test of name lists below fixes which one is found.
  EXPECT_TRUE(twin == "t-live" || twin == "t-twin");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM tests"), 6);

  // Inside a caller's transaction; rolled back with it.
  {
    auto connection = pool.acquire();
    // Nothing commits this transaction, so leaving the block rolls it back. It is declared after
    // the connection and so ends before the connection is released.
    db::Transaction transaction(*connection);
    // The connection is passed instead of the pool so that the insert joins the open transaction
    // and is undone with it.
    EXPECT_EQ(find_or_create_medication(*connection, "Amoxicillin").name, "Amoxicillin");
    EXPECT_EQ(find_or_create_hospital(*connection, "General").name, "General");
  }
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM medications"), 0);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM hospitals"), 0);
}

// Full-scan steps taken by the statements prepared on `connection` since the last call (which
// resets the counters).
std::int64_t full_scan_steps(db::Connection& connection) {
  std::int64_t steps = 0;
  // SQLite lists the statements still prepared on a connection, starting from null. A finalized
  // statement is no longer listed, so its steps are not counted.
  for (sqlite3_stmt* statement = sqlite3_next_stmt(connection.raw(), nullptr); statement != nullptr;
       statement = sqlite3_next_stmt(connection.raw(), statement)) {
    // The last argument, 1, sets the counter back to zero once it is read.
    steps += sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
  }
  return steps;
}

// A list of names keeps the rules of one name (exact text, deleted rows found and left deleted,
// the row a scan would meet first among twins), each distinct name once in the order of its first
// place, and looks every name up through an index: however large the catalog, no table is scanned.
TEST(CatalogFindOrCreate, AListOfNamesKeepsTheRulesOfOneNameAndScansNoTable) {
  // The nine catalogs and the medications table, which has no paged case above but follows the
  // same rules for names.
  const Table catalogs_of_names[] = {Table::Allergies, Table::ChronicIllnesses, Table::Complaints,
                                     Table::Diagnoses, Table::Drugs,            Table::Hospitals,
                                     Table::Signs,     Table::Surgeries,        Table::Tests,
                                     Table::Medications};
  for (const Table table : catalogs_of_names) {
    SCOPED_TRACE(table_name(table));
    ClinicDatabase db;
    const std::string t(table_name(table));
    db.entry(table, "id-live", "Alpha");
    db.entry(table, "id-deleted", "Beta", true);
    db.entry(table, "id-twin-1", "Gamma");
    db.entry(table, "id-twin-2", "Gamma");
    {
      // A block of its own, so that the transaction is over and the connection released before the
      // rows are counted. One commit for all the rows is also far quicker than 2000.
      auto filling = db.pool().acquire();
      db::Transaction transaction(*filling);
      // With this many rows, a lookup that walks the table would show up clearly in the step
      // counter.
      for (int i = 0; i < 2000; ++i) {
        db::execute(*filling, fmt::format(R"(INSERT INTO "{}" (id, name) VALUES (?, ?))", t),
                    {fmt::format("filler-{:04}", i), fmt::format("Filler {}", i)});
      }
      transaction.commit();
    }
    const std::int64_t before = db.count(fmt::format(R"(SELECT COUNT(*) FROM "{}")", t));

    auto connection = db.pool().acquire();
    // Nine names, seven of them distinct: "Alpha" and the empty name come twice.
    const std::vector<std::string> names = {"Alpha", "Beta", "alpha", " Alpha", "", "Alpha", "Gamma", "New", ""};
    // Called only to clear the counters, so that the next reading covers find_or_create_each
    // alone.
    full_scan_steps(*connection);
    const auto entries = catalogs::find_or_create_each(*connection, table, names);
    EXPECT_EQ(full_scan_steps(*connection), 0);

    // Repeats are dropped, so the result can be shorter than the input and must not be matched to
    // it by index: "Gamma" is seventh in the input and sixth here.
    EXPECT_EQ(names_of(entries), (std::vector<std::string>{"Alpha", "Beta", "alpha", " Alpha", "", "Gamma", "New"}));
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[0].id, "id-live");
    EXPECT_EQ(entries[1].id, "id-deleted");
    EXPECT_EQ(entries[5].id, "id-twin-1");
    EXPECT_EQ(entries[5].id, catalogs::find_or_create(*connection, table, "Gamma").id) << "as one name finds it";
    // "alpha", " Alpha", the empty name and "New" were missing, so these four got new 36-character
    // ids.
    for (const std::size_t created : {2u, 3u, 4u, 6u}) EXPECT_EQ(entries[created].id.size(), 36u);
    // Exactly those four were added; found and repeated names add nothing.
    EXPECT_EQ(db.count(fmt::format(R"(SELECT COUNT(*) FROM "{}")", t)), before + 4);
    EXPECT_EQ(db.count(fmt::format(R"(SELECT is_deleted FROM "{}" WHERE id = 'id-deleted')", t)), 1);
  }
  // The typed forms answer the same entries as records.
  ClinicDatabase db;
  db.entry(Table::Tests, "t-cbc", "CBC");
  auto connection = db.pool().acquire();
  const std::vector<TestMini> tests = find_or_create_test(*connection, std::vector<std::string>{"CBC", "ESR", "CBC"});
  ASSERT_EQ(tests.size(), 2u);
  EXPECT_EQ(tests[0].id, "t-cbc");
  EXPECT_EQ(tests[1].name, "ESR");
}

// Listing, deleting, finding and creating are each tried on a different table that is not a
// catalog, and each must throw.
TEST(CatalogEngine, RefusesATableThatIsNotACatalogBeforeAnySql) {
  ClinicDatabase db;
  EXPECT_THROW(catalogs::fetch_all_live(db.pool(), Table::Patients), Error);
  EXPECT_THROW(catalogs::delete_entry(db.pool(), Table::Visits, "x"), Error);
  EXPECT_THROW(catalogs::find_or_create(db.pool(), Table::Config, "x"), Error);
  EXPECT_THROW(catalogs::create_entry(db.pool(), Table::Systems, "x", "y"), Error);
}

// Several tasks creating one new name at once: the revival check and the insert are one
// transaction, so exactly one row is left, live.
TEST(CatalogConcurrency, OverlappingCreatesAndFindOrCreatesOfOneNameLeaveOneRow) {
  ClinicDatabase db;
  constexpr int kThreads = 8;
  for (int round = 0; round < 5; ++round) {
    const std::string name = fmt::format("Name {}", round);
    // Holds the threads until all eight have arrived, so that their calls overlap. A latch works
    // only once, so each round makes its own.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed. The elements are read after the joins.
    std::vector<std::string> found(kThreads);
    for (int i = 0; i < kThreads; ++i) {
      // The index is copied because the loop changes it while threads run. The other captures are
      // references, which stay valid because the threads are joined within the round.
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        if (i % 2 == 0) {
          catalogs::create_entry(db.pool(), Table::Complaints, fmt::format("c-{}-{}", round, i), name);
        } else {
          found[i] = find_or_create_complaint(db.pool(), name).id;
        }
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM complaints WHERE name = ?", {name}), 1) << name;
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM complaints WHERE name = ? AND is_deleted = FALSE", {name}), 1);
    const std::string id = db.text("SELECT id FROM complaints WHERE name = ?", {name});
    // Only the odd threads stored an id. Each must have got the id of the one surviving row,
    // whichever thread inserted it.
    for (int i = 1; i < kThreads; i += 2) EXPECT_EQ(found[i], id);
  }
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// The list written straight from the rows is byte for byte the list written from the records.
TEST(CatalogFullList, RowsWrittenStraightToJsonMatchTheRecordsJson) {
  testing::ClinicDatabase db;
  const Table table = catalogs::Described<DrugsCatalog>::kCatalog.table;
  // No rows must still give an empty array.
  EXPECT_EQ(catalogs::list_all_json<DrugsCatalog>(db.pool()).text, "[]");
  // Picked for their escaping: quotes, a backslash, a tab, a line break, a control byte, Arabic, a
  // four-byte emoji and an empty name.
  const std::vector<std::string> names = {
      "Paracetamol 500", "باراسيتامول", "quote \" and back\\slash", "tab\tline\nbreak", "control \x01 byte",
      "emoji \xf0\x9f\x98\x80", "", "zzz last",
  };
  for (std::size_t i = 0; i < names.size(); ++i) catalogs::create_entry(db.pool(), table, fmt::format("id-{}", i), names[i]);
  // Deleted at once, so it must be missing from both forms of the list.
  catalogs::create_entry(db.pool(), table, "id-gone", "deleted one");
  catalogs::delete_entry(db.pool(), table, "id-gone");

  const std::string fast = catalogs::list_all_json<DrugsCatalog>(db.pool()).text;
  EXPECT_EQ(fast, records::to_json_text(catalogs::list_all<DrugsCatalog>(db.pool())));
  // Text that is already JSON passes through the serializer unchanged, not quoted a second time.
  EXPECT_EQ(records::to_json_text(catalogs::list_all_json<DrugsCatalog>(db.pool())), fast);
  // Equal texts could still both be malformed, so the list is parsed as well; it must hold the 8
  // live names.
  EXPECT_EQ(nlohmann::json::parse(fast).size(), names.size());
}

}  // namespace
}  // namespace quillon
