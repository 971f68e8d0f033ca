/*
 * Checks that the searches helped by indexes find the same rows as a plain LIKE over the tables.
 * Two tests look only at the text of the index queries and need no database. The others take a
 * fresh database from the fixture, and the comparing ones fill it, change some rows, then run the
 * searches both ways: scan() or a hand-built query gives the expected ids, and expect_pages_hold()
 * collects the ids from the paged service. Rows are changed after they were inserted and before
 * the comparison, because an index that missed a change shows only then.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "atoms/catalogs/services.hpp"
#include "atoms/operations/services.hpp"
#include "atoms/patients/services.hpp"
#include "db/db_support.hpp"
#include "utils/helpers/substring_search.hpp"

namespace quillon {
namespace {

using testing::DatabaseFile;

// The search is cut at % and _ into literal runs, and only runs of at least three characters
// become terms. For "abc%de_fgh" the runs are abc, de and fgh; de is too short and is dropped, so
// the query asks for abc AND fgh. It may therefore let through rows that LIKE would refuse, but it
// must not lose one.
TEST(TrigramQuery, TakesTheLiteralRunsOfThreeCharactersOrMore) {
  struct Case {
    std::string search;
    std::optional<std::string> query;
  };
  // Length is counted in characters, not bytes: "é_é" takes five bytes but holds two runs of one
  // character. A quote inside a term is doubled because the term itself stands in double quotes. A
  // search with a NUL gets no query at all, even with three characters on both sides of it; the
  // explicit length 7 keeps the NUL in the string.
  const std::vector<Case> cases = {
      {"amira", R"({name} : "amira")"},
      {"amira haddad", R"({name} : "amira haddad")"},
      {"ab", std::nullopt},
      {"a", std::nullopt},
      {"", std::nullopt},
      {"%", std::nullopt},
      {"a_b_c", std::nullopt},
      {"ab%cd", std::nullopt},
      {"abc%de_fgh", R"({name} : "abc" AND {name} : "fgh")"},
      {"100%", R"({name} : "100")"},
      {R"(say "hi")", R"({name} : "say ""hi""")"},
      {"O'Brien", R"({name} : "O'Brien")"},
      {"مح", std::nullopt},  // two letters, four bytes
      {"محم", R"({name} : "محم")"},
      {"é_é", std::nullopt},
      {std::string("abc\0def", 7), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    // The column name given here is what comes back inside the braces of each term.
    EXPECT_EQ(search::trigram_query(c.search, "name"), c.query);
  }
}

// The unmarked and marked queries are present or absent together. They need a search that is one
// run with no wildcard, so "100%" is refused although its only run is plain ASCII. Letters such as
// É are refused because they have two cases that LIKE keeps apart, while Arabic letters have no
// case.
TEST(TrigramQuery, CountsWithoutReadingOnlyForOneRunOfAsciiOrArabic) {
  struct Case {
    std::string search;
    bool unmarked_counted;
  };
  // Each search here has a run of at least three characters, so narrowing itself succeeds for all
  // of them and only the two inner queries differ.
  const std::vector<Case> cases = {
      {"Haddad", true},   {"Amira Haddad", true}, {"07701", true}, {"محمد علي", true}, {"Amira محمد", true},
      {"Élodie", false},  {"Zoë", false},         {"abc%def", false}, {"abc_def", false}, {"100%", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    const auto narrowing = search::narrowing(Table::Drugs, "rowid", c.search);
    // An ASSERT, not an EXPECT, because the next lines dereference the optional.
    ASSERT_TRUE(narrowing.has_value());
    EXPECT_EQ(narrowing->unmarked_query.has_value(), c.unmarked_counted);
    EXPECT_EQ(narrowing->marked_query.has_value(), c.unmarked_counted);
  }
  // A table that the narrowing does not cover is an error for the caller, not an empty result.
  EXPECT_THROW(search::narrowing(Table::Visits, "rowid", "abc"), Error);
}

// Texts that stress LIKE's rules: ASCII letters in both cases, letters outside ASCII (which LIKE
// compares exactly), wildcards and quotes inside the data, Arabic with and without marks, blanks.
const std::vector<std::string> kTexts = {
    "Amira Haddad", "AMIRA HADDAD", "amira haddad", "Omar O'Brien", R"(Said "Abu" Ali)", "100% Cotton",
    "50_50 Split", "a_b_c", "Élodie Durand", "élodie durand", "محمد علي", "محمّد علي", "أحمد", "احمد", "Zoë",
    "ZOË", "Ali", "Al", "abcabc", "xabcx", "ab", "Müller", "MÜLLER", "tab\tname", "Ahmed  Khan", "Ahmed Khan",
    "07701234567", "+964 770 123 4567", "0780-999-9999", "F-100", "f_100", "F%100", "",
    "\u212Aelvin", "Kelvin", "straße", "STRASSE", "İstanbul", "istanbul", "Ǆemal", "ǆemal",
    std::string("Ali\0Haddad", 10), "ﻣﺤﻤﺪ", "Haddad Ali", "haddad-ali",
    // Texts of one and two characters, which hold no trigram.
    "A", "m", "Om", "oM", "OM", "مد", "م", "Éa", "éa", "ÉA", "\"", "7",
};

// Run against all the texts above. Some hold no run of three characters and cannot use a trigram
// term, such as "a_b" or "___". Others check a run that crosses a word or a repeat: "dad a" lies
// in "Haddad Ali", and "bca" only in the middle of "abcabc". "zzz" is in no text, so the empty
// result is covered too.
const std::vector<std::string> kSearches = {
    "amira", "AMIRA", "aMiRa hAd", "Haddad Amira", "a_b", "a_b_c", "50_50", "_50", "100%", "%100", "%", "%%", "_",
    "__", "___", "O'Brien", "'", R"("Abu")", R"(")", "élodie", "ÉLODIE", "Élodie", "Zoë", "ZOË", "zoë", "محمد", "مح",
    "م", "علي", "محمّد", "أحمد", "احمد", "a", "Al", "ab", "07", "0770", "770 123", "4567", "9999", "F-1", "f-100",
    "F%1", "müller", "MÜLLER", "ahmed  khan", "ahmed khan", "x", "zzz", "bca", "a%b%c", "h_d_a", "\t", "tab\tna",
    "  ", "   ", "dad", "ADD", "d Ali", "ll", "kelvin", "KELVIN", "elvin", "stra", "ß", "STRAßE", "istanbul",
    "İst", "ǆem", "Ǆem", "dad a", "ﻣﺤﻤﺪ", "Ali", "Haddad", "HADDAD", "haddad-", "-ali",
    // Two characters: in either case, outside ASCII, at a text's start or end, across two texts.
    "om", "OM", "Om", "mo", "ad", "AD", "dA", "al", "AL", "am", "مد", "دم", "مح", "ﻤﺪ", "éa", "Éa", "ÉA", "ea",
    "a\"", "\"A", "7-", "-1", "1 ", "a ", " a", "00", "56", "bc", "BC", "de", "ze", "ß", "ss", "el", "ke", "KE", "is",
    "IS",
};

// Walks the pages of `fetch(page)` (20 rows each) and checks that together they hold exactly the
// ids of `expected` and that each page counts them all.
template <class Fetch>
void expect_pages_hold(const std::vector<std::string>& expected, Fetch fetch) {
  std::vector<std::string> found;
  // Starts at a value no count can have; the first page replaces it.
  std::int32_t total = -1;
  // Pages are numbered from 1. A page with fewer than 20 rows is the last one: 45 matches come as
  // 20, 20 and 5, while 40 matches take a third, empty page to end the loop. If the page size of
  // the services changes, the 20 below must change with it.
  for (std::int32_t page = 1;; ++page) {
    const auto reply = fetch(page);
    // The services name their list of rows differently, either rows or data. The type of reply
    // depends on Fetch, so the branch not taken is never compiled. The lambda returns a reference
    // into reply, which lives until the end of this turn of the loop.
    const auto& rows = [&]() -> const auto& {
      if constexpr (requires { reply.rows; }) return reply.rows;
      else return reply.data;
    }();
    total = reply.total_items;
    for (const auto& row : rows) found.push_back(row.id);
    if (rows.size() < 20) break;
  }
  // The pages come in the order of the requested sort, while expected is sorted by id. Duplicates
  // are kept on purpose: a row given on two pages makes found longer than expected and fails the
  // comparison.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected);
  EXPECT_EQ(total, static_cast<std::int32_t>(expected.size()));
}

// GoogleTest builds a new fixture for each test, so no rows pass from one test to another.
class SubstringSearch : public ::testing::Test {
 protected:
  SubstringSearch() : pool_(file_.start()) {}

  // Gives the reference answer. The statement must take the pattern as its only parameter and
  // return the id as its first column. The ids are sorted because expect_pages_hold() compares
  // them with a sorted list.
  std::vector<std::string> scan(const std::string& sql, const std::string& search) {
    auto ids = db::fetch_all(*pool_, sql, {search::contains_pattern(search)},
                             [](db::Statement& row) { return row.column_text(0); });
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // Must stay declared before pool_. Members are built in this order, so the file exists when the
  // constructor calls start() on it, and on destruction the pool is let go before the file.
  DatabaseFile file_;
  std::shared_ptr<db::Pool> pool_;
};

TEST_F(SubstringSearch, PatientSearchReturnsExactlyWhatThePlainLikeReturns) {
  // Every text as a name, as a phone number and as a file code; a few rows renamed and removed
  // afterwards, so that the index must have followed.
  int n = 0;
  // Text number i gets the ids 3i, 3i+1 and 3i+2, for name, phone and file code. "Omar O'Brien" is
  // text 3, so it is the name of p009, the phone of p010 and the code of p011. The updates and
  // deletions further down rely on this numbering.
  for (const auto& text : kTexts) {
    for (int column = 0; column < 3; ++column) {
      // The two columns that do not carry the text hold "-", so a match can be traced to one
      // column.
      db::execute(*pool_,
                  "INSERT INTO patients (id, file_code, full_name, birth_date, phone_number, job, address, weight, "
                  "height, number_children, number_pregnancies, number_miscarriages, blood_type, created_at) "
                  "VALUES (?, ?, ?, '', ?, '', '', 0, 0, 0, 0, 0, '', '')",
                  {fmt::format("p{:03}", n++), column == 2 ? text : "-", column == 0 ? text : "-",
                   column == 1 ? text : "-"});
    }
  }
  // Pairs that only the joining of two texts would make: "bc", "De", "ze", "مد" must not match.
  for (const auto& [name, phone, code] : std::vector<std::array<std::string, 3>>{
           {"Ab", "cD", "e"}, {"Samo", "mar", "Xy"}, {"Liz", "Ed", "-"}, {"محم", "د", "-"}}) {
    // With name, phone and code joined end to end, "Ab" and "cD" would give "bc", and "cD" and "e"
    // would give "De". "Samo" before "mar" would likewise give "om", whereas "mo" really lies
    // inside "Samo" and has to be found.
    db::execute(*pool_,
                "INSERT INTO patients (id, file_code, full_name, birth_date, phone_number, job, address, weight, "
                "height, number_children, number_pregnancies, number_miscarriages, blood_type, created_at) "
                "VALUES (?, ?, ?, '', ?, '', '', 0, 0, 0, 0, 0, '', '')",
                {fmt::format("p{:03}", n++), code, name, phone});
  }
  // p000 loses "Amira" but keeps "Haddad", so old entries must go while shared ones stay.
  db::execute(*pool_, "UPDATE patients SET full_name = 'Renamed Haddad' WHERE id = 'p000'");
  // p003 is the row named "AMIRA HADDAD". Now its phone matches "amira" as well, and it must still
  // be listed and counted once.
  db::execute(*pool_, "UPDATE patients SET phone_number = 'amira' WHERE id = 'p003'");
  // p006 and p007 carry "amira haddad" as name and as phone, and p030 carries an Arabic name, so
  // entries of both scripts have to disappear.
  db::execute(*pool_, "DELETE FROM patients WHERE id IN ('p006', 'p007', 'p030')");

  for (const auto& search : kSearches) {
    SCOPED_TRACE(search);
    // ?1 is bound once and used for the three columns. The answer does not depend on the sort, so
    // it is computed once for both orders.
    const auto expected = scan(
        "SELECT id FROM patients WHERE full_name LIKE ?1 OR phone_number LIKE ?1 OR file_code LIKE ?1", search);
    // Each order walks its own index when the matches are many.
    for (const char* sort : {"full_name ASC", "birth_date DESC"}) {
      SCOPED_TRACE(sort);
      expect_pages_hold(expected, [&](std::int32_t page) { return list_patients(*pool_, page, search, sort); });
    }
  }
}

// matching_rowids() gives no value when the caller has to scan, and a list, possibly empty, when
// the indexes have decided. This test looks only at which of the two happens, not at the rows.
TEST_F(SubstringSearch, TwoCharactersAreServedByTheIndexesOnlyWhereTheyDecideExactly) {
  // The eight rows differ only in id and file code, so a pair of characters is found either in all
  // of them or in few or none. "ad", "07" and "F-" are in all eight, and "om" is in none.
  for (int i = 0; i < 8; ++i) {
    db::execute(*pool_,
                "INSERT INTO patients (id, file_code, full_name, birth_date, phone_number, job, address, weight, "
                "height, number_children, number_pregnancies, number_miscarriages, blood_type, created_at) "
                "VALUES (?, ?, 'Amira Haddad', '', '0770', '', '', 0, 0, 0, 0, 0, '', '')",
                {fmt::format("p{}", i), fmt::format("F-{}", i)});
  }
  auto connection = pool_->acquire();
  // Both ?1 here and the pattern passed beside it come from the same search, so they must be kept
  // in step.
  constexpr std::string_view kMatch = "(full_name LIKE ?1 OR phone_number LIKE ?1 OR file_code LIKE ?1)";
  const auto served = [&](Table table, const std::string& search) {
    return search::matching_rowids(*connection, table, search, kMatch, {search::contains_pattern(search)})
        .has_value();
  };
  // None of these pairs occurs in the eight rows: the name has one blank, not two, and no text has
  // "1" before a blank. They still count as served, because an empty list is an answer.
  for (const std::string search : {"om", "OM", "مد", "a\"", "1 ", "  "}) {
    EXPECT_TRUE(served(Table::Patients, search)) << search;
  }
  // A letter outside ASCII and Arabic, a wildcard, a NUL, one character, two found in half of the
  // rows or more, another table: scanned.
  for (const std::string& search :
       std::vector<std::string>{"éa", "aé", "a%", "_a", std::string("a\0", 2), "a", "ad", "07", "F-"}) {
    EXPECT_FALSE(served(Table::Patients, search)) << search;
  }
  // "om" is served for patients but not here, which shows that the choice depends on the table as
  // well as on the search.
  EXPECT_FALSE(search::matching_rowids(*connection, Table::Drugs, "om", "name LIKE ?1", {"%om%"}).has_value());
}

// One patient goes through a chain of states, and after each step the indexed search must agree
// with the scan.
TEST_F(SubstringSearch, TwoCharacterSearchFollowsEveryChangeOfAPatient) {
  const auto insert = [&](const std::string& id, const std::string& name, const std::string& phone,
                          const std::string& code) {
    db::execute(*pool_,
                "INSERT INTO patients (id, file_code, full_name, birth_date, phone_number, job, address, weight, "
                "height, number_children, number_pregnancies, number_miscarriages, blood_type, created_at) "
                "VALUES (?, ?, ?, '', ?, '', '', 0, 0, 0, 0, 0, '', '')",
                {id, code, name, phone});
  };
  // This row stays unchanged throughout. It matches "om", "ar" and "F-", so the searches have
  // something to find even when patient p does not match, and a step that damages the entries of
  // another row is noticed.
  insert("other", "Omar Haddad", "0770", "F-1");
  // The order matters, since each statement starts from the state the one before it left. "om"
  // moves from the name to the phone, then to the file code. With 'T', 'o' and 'm' in three
  // columns neither "To" nor "om" may match. The changes of address touch a column that is not
  // searched, and the last step must leave nothing of p behind.
  const std::vector<std::string> changes = {
      "INSERT INTO patients (id, file_code, full_name, birth_date, phone_number, job, address, weight, height, "
      "number_children, number_pregnancies, number_miscarriages, blood_type, created_at) VALUES ('p', 'F-2', "
      "'Tom', '', '', '', '', 0, 0, 0, 0, 0, '', '')",
      "UPDATE patients SET full_name = 'Omar' WHERE id = 'p'",
      "UPDATE patients SET full_name = 'Sara', phone_number = 'om' WHERE id = 'p'",
      "UPDATE patients SET phone_number = '', file_code = 'XOM' WHERE id = 'p'",
      "UPDATE patients SET file_code = 'Zoë Om' WHERE id = 'p'",
      "UPDATE patients SET full_name = 'T', phone_number = 'o', file_code = 'm' WHERE id = 'p'",
      "UPDATE patients SET file_code = 'mo', address = 'Basra' WHERE id = 'p'",
      "UPDATE patients SET address = 'Mosul' WHERE id = 'p'",
      "DELETE FROM patients WHERE id = 'p'",
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change);
    db::execute(*pool_, change);
    // "om", "OM" and "Om" must find the same rows, as LIKE ignores the case of ASCII letters. The
    // whole list runs again after each change, so stale entries show as well as missing ones.
    for (const std::string search : {"om", "OM", "mo", "To", "ar", "F-", "Om"}) {
      SCOPED_TRACE(search);
      const auto expected = scan(
          "SELECT id FROM patients WHERE full_name LIKE ?1 OR phone_number LIKE ?1 OR file_code LIKE ?1", search);
      expect_pages_hold(expected,
                        [&](std::int32_t page) { return list_patients(*pool_, page, search, "full_name ASC"); });
    }
  }
}

TEST_F(SubstringSearch, OperationSearchReturnsExactlyWhatThePlainLikeReturns) {
  // Every text as a patient's name and as a surgery's name; each patient has three operations of
  // rotating statuses, surgeries and dates. Some names change and a patient goes afterwards.
  int n = 0;
  // The patient and the surgery with the same number carry the same text.
  for (const auto& text : kTexts) {
    db::execute(*pool_,
                "INSERT INTO patients (id, file_code, full_name, birth_date, phone_number, job, address, weight, "
                "height, number_children, number_pregnancies, number_miscarriages, blood_type, created_at) "
                "VALUES (?, '', ?, '', '', '', '', 0, 0, 0, 0, 0, '', '')",
                {fmt::format("p{:03}", n), text});
    db::execute(*pool_, "INSERT INTO surgeries (id, name) VALUES (?, ?)", {fmt::format("s{:03}", n), text});
    ++n;
  }
  db::execute(*pool_, "INSERT INTO hospitals (id, name) VALUES ('h', 'Central')");
  const char* statuses[] = {"Scheduled", "Finished", "Canceled"};
  // Operation i belongs to patient i % n and surgery (i * 7) % n, so the two names of an operation
  // usually come from different texts and either can be the one that matches. Operation 4, for
  // example, has patient p004, surgery s028, status Finished and the date 2024-01-05.
  for (int i = 0; i < n * 3; ++i) {
    db::execute(*pool_,
                "INSERT INTO operations (id, patient_id, surgery_id, hospital_id, assistant, anesthetist, anesthesia, "
                "summary, price, profit, status, datetime, created_at) VALUES (?, ?, ?, 'h', '', '', '', '', 0, 0, "
                "?, ?, '')",
                {fmt::format("o{:03}", i), fmt::format("p{:03}", i % n), fmt::format("s{:03}", (i * 7) % n),
                 statuses[i % 3], fmt::format("2024-01-{:02}T00:00:00+00:00", 1 + i % 28)});
  }
  db::execute(*pool_, "UPDATE patients SET full_name = 'Renamed Haddad' WHERE id = 'p000'");
  db::execute(*pool_, "UPDATE surgeries SET name = 'Amira Éclair' WHERE id = 's002'");
  // o004 was Finished and o005 was Canceled. A search by status must now find both under Scheduled
  // and no longer find o004 under Finished.
  db::execute(*pool_, "UPDATE operations SET status = 'Scheduled' WHERE id IN ('o004', 'o005')");
  // The reference query joins patients, so no operation of these two is expected any more.
  db::execute(*pool_, "DELETE FROM patients WHERE id IN ('p006', 'p030')");

  // With neither end set, the dates do not restrict the search.
  const FromTo everywhen;
  // BETWEEN includes both ends, so operations dated exactly the 5th or the 20th are expected. The
  // dates share one format and one offset, so comparing them as text gives their order in time.
  const FromTo range{"2024-01-05T00:00:00+00:00", "2024-01-20T00:00:00+00:00"};
  for (const auto& search : kSearches) {
    SCOPED_TRACE(search);
    // "scheduled" is no status of the schema's: nothing matches it exactly.
    for (const char* status : {"Scheduled", "Finished", "scheduled"}) {
      for (const FromTo* duration : {&everywhen, &range}) {
        SCOPED_TRACE(fmt::format("{} {}", status, duration->from.has_value()));
        // The order of the values follows the numbers in the statement: ?1 the pattern, ?2 the
        // status, then ?3 and ?4, which are added only together with the date condition.
        std::vector<db::Value> values{search::contains_pattern(search), status};
        std::string sql =
            "SELECT o.id FROM operations AS o JOIN patients AS p ON p.id = o.patient_id JOIN surgeries AS s ON "
            "s.id = o.surgery_id JOIN hospitals AS h ON h.id = o.hospital_id WHERE o.status = ?2 AND "
            "(p.full_name LIKE ?1 OR s.name LIKE ?1)";
        if (duration->from) {
          sql += " AND o.datetime BETWEEN ?3 AND ?4";
          values.insert(values.end(), {*duration->from, *duration->to});
        }
        // scan() binds a single value, so this query is run and sorted by hand.
        auto expected = db::fetch_all(*pool_, sql, values, [](db::Statement& row) { return row.column_text(0); });
        std::sort(expected.begin(), expected.end());
        expect_pages_hold(expected, [&](std::int32_t page) {
          return list_operations(*pool_, page, status, "datetime ASC", search, *duration);
        });
      }
    }
  }
}

TEST_F(SubstringSearch, CatalogSearchReturnsExactlyWhatThePlainLikeReturns) {
  int n = 0;
  for (const auto& text : kTexts) {
    // One drug in seven is marked deleted, beginning with d003, which is "Omar O'Brien". That text
    // is still in the table, but a search for "O'Brien" must not return it.
    db::execute(*pool_, "INSERT INTO drugs (id, name, is_deleted) VALUES (?, ?, ?)",
                {fmt::format("d{:03}", n), text, n % 7 == 3});
    ++n;
  }
  // d001 was "AMIRA HADDAD" and is not deleted: it must still be found by "haddad" and no longer
  // by "amira".
  db::execute(*pool_, "UPDATE drugs SET name = 'Haddadine' WHERE id = 'd001'");
  const auto& drugs = catalogs::Described<DrugsCatalog>::kCatalog;
  for (const auto& search : kSearches) {
    SCOPED_TRACE(search);
    const auto expected = scan("SELECT id FROM drugs WHERE name LIKE ?1 AND is_deleted = FALSE", search);
    expect_pages_hold(expected, [&](std::int32_t page) { return catalogs::fetch_page(*pool_, drugs, search, page); });
  }
}

// SQLite fails a LIKE whose pattern is longer than its limit, 50000 bytes by default. The 60000
// characters used here are beyond it, and the service has to answer with an empty page and a total
// of 0 instead of passing on the error.
TEST_F(SubstringSearch, ASearchLongerThanLikeAcceptsMatchesNothing) {
  db::execute(*pool_,
              "INSERT INTO patients (id, file_code, full_name, birth_date, phone_number, job, address, weight, "
              "height, number_children, number_pregnancies, number_miscarriages, blood_type, created_at) "
              "VALUES ('p', '', 'Amira', '', '', '', '', 0, 0, 0, 0, 0, '', '')");
  const auto reply = list_patients(*pool_, 1, std::string(60000, 'a'), "full_name ASC");
  EXPECT_TRUE(reply.data.empty());
  EXPECT_EQ(reply.total_items, 0);
}

}  // namespace
}  // namespace quillon
