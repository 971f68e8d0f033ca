/*
 * Checks how the list of body systems and their symptoms is seeded, read back, switched on and
 * off, and renamed when the interface language changes. The first tests pass small hand-made lists
 * straight to seed_systems; the later ones share a fixture and use the built-in list through the
 * start-up seeding and the settings commands. Nearly all of them act on a database and then
 * compare the whole list, either as JSON, which includes the random symptom ids, or as a compact
 * text without them. The compact text serves where expected values are written by hand, the JSON
 * where nothing at all may have changed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "atoms/settings/commands.hpp"
#include "atoms/symptoms/services.hpp"
#include "atoms/systems/seed.hpp"
#include "atoms/systems/services.hpp"
#include "core/state/app_state.hpp"
#include "catalogs/catalog_support.hpp"
#include "utils/records/records.hpp"

namespace quillon {
namespace {

using testing::ClinicDatabase;

// The order is part of the data: sys-b comes before sys-a and Palpitations before Dyspnea, so a
// listing sorted by id or by label would not match the expected texts.
std::vector<SystemCreateOrUpdate> two_systems() {
  return {{"sys-b", "Cardiovascular", {"Chest pain", "Palpitations", "Dyspnea"}},
          {"sys-a", "الجهاز الهضمي", {"غثيان", "Vomiting", "Diarrhea"}}};
}

// The list without the symptoms' ids (made at random by the seed), as JSON.
std::string shape_of(const std::vector<System>& systems) {
  std::string out;
  for (const System& system : systems) {
    // A plus or minus after a name is its own active flag, so a hidden system with a visible
    // symptom reads "sys-b:Cardiovascular-[Chest pain+;]". Systems follow one another with no
    // separator after the closing bracket.
    out += system.id + ":" + system.name + (system.is_active ? "+" : "-") + "[";
    for (const Symptom& symptom : system.symptoms) out += symptom.label + (symptom.is_active ? "+" : "-") + ";";
    out += "]";
  }
  return out;
}

TEST(ReviewOfSystems, EmptyTablesListNothing) {
  ClinicDatabase db;
  EXPECT_EQ(records::to_json_text(list_systems_with_symptoms(db.pool())), "[]");
}

TEST(ReviewOfSystems, SeedStoresSystemsSwitchedOnInTheirOrderAndTwiceChangesNothing) {
  ClinicDatabase db;
  seed_systems(db.pool(), two_systems());
  const auto first = list_systems_with_symptoms(db.pool());
  EXPECT_EQ(shape_of(first),
            "sys-b:Cardiovascular+[Chest pain+;Palpitations+;Dyspnea+;]"
            "sys-a:الجهاز الهضمي+[غثيان+;Vomiting+;Diarrhea+;]");
  std::set<std::string> ids;
  for (const System& system : first) {
    for (const Symptom& symptom : system.symptoms) {
      // In the 36-character text form of a UUID the version digit sits at index 14, after 8
      // digits, a hyphen, 4 digits and another hyphen. The length is asserted first because the
      // next line indexes into the string.
      ASSERT_EQ(symptom.id.size(), 36u);
      EXPECT_EQ(symptom.id[14], '4');
      ids.insert(symptom.id);
    }
  }
  // Three symptoms in each of two systems give six ids; a repeated one would shrink the set.
  EXPECT_EQ(ids.size(), 6u);
  // The expected prefix stops where the first symptom's random id begins, which is as far as the
  // text can be known beforehand.
  EXPECT_TRUE(records::to_json_text(first).starts_with(
      R"([{"id":"sys-b","name":"Cardiovascular","isActive":true,"symptoms":[{"id":")"));

  // Again, and again with other labels and ids under the same names: nothing changes.
  seed_systems(db.pool(), two_systems());
  // Cardiovascular is already stored as sys-b, so the whole item is skipped: neither sys-other nor
  // its symptom Syncope is added.
  seed_systems(db.pool(), {{"sys-other", "Cardiovascular", {"Syncope"}}});
  seed_systems(db.pool(), {});
  EXPECT_EQ(records::to_json_text(list_systems_with_symptoms(db.pool())), records::to_json_text(first));
  // Counting the table directly also covers symptom rows that the joined list might not show.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM symptoms"), 6);
}

TEST(ReviewOfSystems, SeedComparesNamesExactlyAndOnlyWithSystemsStoredBefore) {
  ClinicDatabase db;
  seed_systems(db.pool(), two_systems());
  // The lower-case name differs from the stored Cardiovascular and is therefore new. Both
  // Neurological items are stored too, because names are compared with what was there before the
  // call and not with earlier items of the same call.
  seed_systems(db.pool(), {{"sys-c", "cardiovascular", {"One"}},
                           {"sys-d", "Neurological", {"Headache"}},
                           {"sys-e", "Neurological", {"Dizziness"}}});
  EXPECT_EQ(shape_of(list_systems_with_symptoms(db.pool())),
            "sys-b:Cardiovascular+[Chest pain+;Palpitations+;Dyspnea+;]"
            "sys-a:الجهاز الهضمي+[غثيان+;Vomiting+;Diarrhea+;]"
            "sys-c:cardiovascular+[One+;]sys-d:Neurological+[Headache+;]sys-e:Neurological+[Dizziness+;]");
}

// One transaction: an item whose id is taken fails the seed and leaves the tables as they were.
TEST(ReviewOfSystems, FailingSeedLeavesTheStoredSystemsWhole) {
  ClinicDatabase db;
  seed_systems(db.pool(), two_systems());
  const std::string before = records::to_json_text(list_systems_with_symptoms(db.pool()));
  // The name Eyes is new, so the item is not skipped and its taken id sys-b makes the insert fail.
  // Skin comes before it and has nothing wrong with it, so its absence afterwards shows that the
  // earlier work was undone.
  EXPECT_THROW(seed_systems(db.pool(), {{"sys-new", "Skin", {"Rash"}}, {"sys-b", "Eyes", {"Blurred vision"}}}),
               db::SqlError);
  EXPECT_EQ(records::to_json_text(list_systems_with_symptoms(db.pool())), before);
}

TEST(ReviewOfSystems, SwitchesChangeOneFlagAndKeepTheOthers) {
  ClinicDatabase db;
  seed_systems(db.pool(), two_systems());
  // Symptom ids are random, so this one is found by position: the second symptom of the first
  // system.
  const std::string palpitations = list_systems_with_symptoms(db.pool())[0].symptoms[1].id;

  set_symptom_is_active(db.pool(), palpitations, false);
  // Hiding a system neither drops it from the list nor touches its symptoms' flags: Chest pain
  // keeps its plus under the minus of sys-b.
  set_system_is_active(db.pool(), "sys-b", false);
  EXPECT_EQ(shape_of(list_systems_with_symptoms(db.pool())),
            "sys-b:Cardiovascular-[Chest pain+;Palpitations-;Dyspnea+;]"
            "sys-a:الجهاز الهضمي+[غثيان+;Vomiting+;Diarrhea+;]");

  // Palpitations must stay off when its system comes back on. The two calls after this use ids
  // that do not exist, which neither throws nor changes a row.
  set_system_is_active(db.pool(), "sys-b", true);
  set_system_is_active(db.pool(), "nobody", false);
  set_symptom_is_active(db.pool(), "nobody", false);
  EXPECT_EQ(shape_of(list_systems_with_symptoms(db.pool())),
            "sys-b:Cardiovascular+[Chest pain+;Palpitations-;Dyspnea+;]"
            "sys-a:الجهاز الهضمي+[غثيان+;Vomiting+;Diarrhea+;]");
}

// The list the program ships, seeded at start as the settings' language chooses.
class ShippedReviewOfSystems : public ::testing::Test {
 protected:
  // Members are built in declaration order before this body runs, so db must stay declared above
  // app for its pool to exist here. Destruction runs the other way, app first.
  ShippedReviewOfSystems() { app.manage(AppState{db.shared_pool()}); }

  ClinicDatabase db;
  AppHandle app;
};

TEST_F(ShippedReviewOfSystems, BothLanguagesHaveTheSameSystemsWithTheSameIdsAndSymptomCounts) {
  const auto english = review_of_systems(Locale::en);
  const auto arabic = review_of_systems(Locale::ar);
  // Other tests index into this list, up to systems[12], so a shorter list needs changes there as
  // well.
  ASSERT_EQ(english.size(), 13u);
  ASSERT_EQ(arabic.size(), english.size());
  std::set<std::string> ids;
  for (std::size_t i = 0; i < english.size(); ++i) {
    EXPECT_EQ(arabic[i].id, english[i].id);
    EXPECT_EQ(arabic[i].symptoms.size(), english[i].symptoms.size()) << english[i].id;
    EXPECT_GE(english[i].symptoms.size(), 4u) << english[i].id;
    ids.insert(english[i].id);
    // Arabic text starts with a letter of the Arabic block (U+0600..U+06FF: lead byte 0xD8..0xDB).
    const auto arabic_letter = [](const std::string& text) {
      // The cast matters where char is signed: the byte 0xD8 would then be negative and never pass
      // the comparison. Only the first byte is looked at, so a label that begins with a digit or a
      // Latin letter counts as not Arabic.
      return !text.empty() && static_cast<unsigned char>(text[0]) >= 0xD8 && static_cast<unsigned char>(text[0]) <= 0xDB;
    };
    EXPECT_TRUE(arabic_letter(arabic[i].name)) << arabic[i].name;
    EXPECT_FALSE(arabic_letter(english[i].name)) << english[i].name;
    for (std::size_t j = 0; j < english[i].symptoms.size(); ++j) {
      EXPECT_TRUE(arabic_letter(arabic[i].symptoms[j])) << arabic[i].symptoms[j];
      EXPECT_FALSE(arabic_letter(english[i].symptoms[j])) << english[i].symptoms[j];
    }
  }
  EXPECT_EQ(ids.size(), english.size()) << "every id is its own";
  EXPECT_EQ(english.front().id, "general");
  EXPECT_EQ(english.front().name, "General");
}

TEST_F(ShippedReviewOfSystems, StartSeedsOnceInTheSettingsLanguage) {
  struct Case {
    const char* locale;
    Locale seeded;
  };
  for (const Case c : {Case{"en", Locale::en}, Case{"ar", Locale::ar}}) {
    // Each language gets its own empty database and handle, since seeding happens only once per
    // database; the fixture's own pair is not used here.
    ClinicDatabase fresh;
    AppHandle started;
    started.manage(AppState{fresh.shared_pool()});
    // The language has to be in the settings before the first seeding, which reads it from there.
    fresh.exec(R"(UPDATE "settings" SET "locale" = ? WHERE "id" = 0)", {c.locale});

    EXPECT_TRUE(seed_review_of_systems_when_empty(started)) << c.locale;
    const auto stored = list_systems_with_symptoms(fresh.pool());
    const auto shipped = review_of_systems(c.seeded);
    ASSERT_EQ(stored.size(), shipped.size()) << c.locale;
    for (std::size_t i = 0; i < shipped.size(); ++i) {
      EXPECT_EQ(stored[i].id, shipped[i].id);
      EXPECT_EQ(stored[i].name, shipped[i].name);
      EXPECT_TRUE(stored[i].is_active);
      ASSERT_EQ(stored[i].symptoms.size(), shipped[i].symptoms.size());
      for (std::size_t j = 0; j < shipped[i].symptoms.size(); ++j) {
        EXPECT_EQ(stored[i].symptoms[j].label, shipped[i].symptoms[j]);
        EXPECT_TRUE(stored[i].symptoms[j].is_active);
      }
    }

    // The next start, in whatever language, finds the list and leaves it as the doctor set it.
    const std::string first = records::to_json_text(stored);
    // With one system hidden the list differs from the shipped one, and both later starts must
    // still report that they seeded nothing. Once the flag is back on, the JSON has to equal the
    // first one, random symptom ids included, so a list that was deleted and seeded anew would not
    // pass.
    set_system_is_active(fresh.pool(), "skin", false);
    fresh.exec(R"(UPDATE "settings" SET "locale" = 'en' WHERE "id" = 0)");
    EXPECT_FALSE(seed_review_of_systems_when_empty(started)) << c.locale;
    fresh.exec(R"(UPDATE "settings" SET "locale" = 'ar' WHERE "id" = 0)");
    EXPECT_FALSE(seed_review_of_systems_when_empty(started)) << c.locale;
    set_system_is_active(fresh.pool(), "skin", true);
    EXPECT_EQ(records::to_json_text(list_systems_with_symptoms(fresh.pool())), first) << c.locale;
  }
}

TEST_F(ShippedReviewOfSystems, TheShippedListSeededTwiceLeavesOneList) {
  seed_systems(db.pool(), review_of_systems(Locale::en));
  const std::string once = records::to_json_text(list_systems_with_symptoms(db.pool()));
  seed_systems(db.pool(), review_of_systems(Locale::en));
  EXPECT_EQ(records::to_json_text(list_systems_with_symptoms(db.pool())), once);
  // The list was stored by a direct call, not by the start-up function, yet that function returns
  // false: what counts is what the tables hold.
  EXPECT_FALSE(seed_review_of_systems_when_empty(app));
  EXPECT_EQ(records::to_json_text(list_systems_with_symptoms(db.pool())), once);
}

TEST_F(ShippedReviewOfSystems, ADatabaseThatHasSystemsOfItsOwnIsNotSeeded) {
  // A single system is enough for the database to count as not empty, even with no shipped id or
  // name in it.
  seed_systems(db.pool(), {{"own", "Own system", {"Own symptom"}}});
  EXPECT_FALSE(seed_review_of_systems_when_empty(app));
  EXPECT_EQ(shape_of(list_systems_with_symptoms(db.pool())), "own:Own system+[Own symptom+;]");
}


// The stored list as the shipped one in `locale` would be: ids, names, labels, all switched on.
std::string shipped_shape(Locale locale) {
  std::string out;
  for (const SystemCreateOrUpdate& system : review_of_systems(locale)) {
    // The format has to stay in step with shape_of, because the two results are compared as plain
    // strings.
    out += system.id + ":" + system.name + "+[";
    for (const std::string& label : system.symptoms) out += label + "+;";
    out += "]";
  }
  return out;
}

// The ids come in list order, so equal results before and after a language change mean the same
// symptoms in the same places, renamed rather than replaced.
std::vector<std::string> symptom_ids(const std::vector<System>& systems) {
  std::vector<std::string> ids;
  for (const System& system : systems) {
    for (const Symptom& symptom : system.symptoms) ids.push_back(symptom.id);
  }
  return ids;
}

void save_language(AppHandle& app, const std::string& locale) {
  // The current settings are read first so that the other fields are written back as they were.
  // The language is plain text here, which lets a test save "fr"; set_locale takes a Locale value
  // instead.
  auto settings = get_settings(app);
  settings.locale = locale;
  set_settings(app, settings);
}

TEST_F(ShippedReviewOfSystems, AnUntouchedListFollowsTheSavedLanguageAndKeepsItsSymptoms) {
  ASSERT_TRUE(seed_review_of_systems_when_empty(app));
  const auto english = list_systems_with_symptoms(db.pool());
  ASSERT_EQ(shape_of(english), shipped_shape(Locale::en));
  // A visit that ticked a symptom keeps it under its new name.
  db.patient("p1");
  db.visit("v1", "p1");
  const std::string fever = english[0].symptoms[0].id;
  // The visit refers to the symptom by id alone, so the link survives a language change only if
  // the symptom row keeps its id.
  db.exec(R"(INSERT INTO visits__symptoms (id, visit_id, symptom_id) VALUES ('l1', 'v1', ?))", {fever});

  save_language(app, "ar");
  auto stored = list_systems_with_symptoms(db.pool());
  EXPECT_EQ(shape_of(stored), shipped_shape(Locale::ar));
  EXPECT_EQ(symptom_ids(stored), symptom_ids(english));
  EXPECT_EQ(get_settings(app).locale, "ar");
  // The inner query relies on there being exactly one linked symptom.
  EXPECT_EQ(db.text("SELECT label FROM symptoms WHERE id = (SELECT symptom_id FROM visits__symptoms)"), "حمى");

  // Saving again, or a language the interface does not speak, leaves it; the other command changes it back.
  save_language(app, "ar");
  save_language(app, "fr");
  EXPECT_EQ(shape_of(list_systems_with_symptoms(db.pool())), shipped_shape(Locale::ar));
  set_locale(app, Locale::en);
  stored = list_systems_with_symptoms(db.pool());
  EXPECT_EQ(shape_of(stored), shipped_shape(Locale::en));
  EXPECT_EQ(symptom_ids(stored), symptom_ids(english));
  // Capital letters are accepted: "AR" turns the list Arabic just as "ar" does.
  save_language(app, "AR");
  EXPECT_EQ(shape_of(list_systems_with_symptoms(db.pool())), shipped_shape(Locale::ar));

  // Switched off it is the doctor's list; switched on again it is exactly the shipped one.
  set_symptom_is_active(db.pool(), fever, false);
  // One hidden symptom is enough to stop the renaming, so the label stays Arabic although English
  // is being saved.
  save_language(app, "en");
  EXPECT_EQ(list_systems_with_symptoms(db.pool())[0].symptoms[0].label, "حمى");
  set_symptom_is_active(db.pool(), fever, true);
  // English was already saved above, yet this save renames the list, so the renaming must not
  // depend on the language value having changed.
  save_language(app, "en");
  EXPECT_EQ(shape_of(list_systems_with_symptoms(db.pool())), shipped_shape(Locale::en));
}

// An install from before the list followed the language: English list, Arabic settings.
TEST_F(ShippedReviewOfSystems, AnEnglishListUnderArabicSettingsTurnsArabicWhenTheLanguageIsSaved) {
  seed_systems(db.pool(), review_of_systems(Locale::en));
  // Writing the setting by SQL leaves the list in English. The save that follows stores the same
  // "ar" again and must still bring the list into line.
  db.exec(R"(UPDATE "settings" SET "locale" = 'ar' WHERE "id" = 0)");
  save_language(app, "ar");
  EXPECT_EQ(shape_of(list_systems_with_symptoms(db.pool())), shipped_shape(Locale::ar));
}

TEST_F(ShippedReviewOfSystems, AListTheDoctorChangedStaysAsTheyLeftIt) {
  struct Case {
    const char* change;
    // Receives the list as it was seeded, because the random symptom ids can only be learned from
    // there.
    std::function<void(ClinicDatabase&, const std::vector<System>&)> make;
  };
  const Case cases[] = {
      {"a symptom added",
       [](ClinicDatabase& d, const auto&) {
         d.exec(R"(INSERT INTO symptoms (id, system_id, label) VALUES ('own', 'skin', 'Warts'))");
       }},
      {"a system added", [](ClinicDatabase& d, const auto&) { seed_systems(d.pool(), {{"own", "Teeth", {"Toothache"}}}); }},
      {"a symptom renamed",
       [](ClinicDatabase& d, const auto& systems) {
         d.exec("UPDATE symptoms SET label = 'High fever' WHERE id = ?", {systems[0].symptoms[0].id});
       }},
      {"a system renamed", [](ClinicDatabase& d, const auto&) { d.exec("UPDATE systems SET name = 'ENT' WHERE id = 'ear-nose-throat'"); }},
      {"a symptom hidden",
       [](ClinicDatabase& d, const auto& systems) { set_symptom_is_active(d.pool(), systems[3].symptoms[2].id, false); }},
      {"a system hidden", [](ClinicDatabase& d, const auto&) { set_system_is_active(d.pool(), "mind", false); }},
      {"a symptom removed",
       [](ClinicDatabase& d, const auto& systems) { d.exec("DELETE FROM symptoms WHERE id = ?", {systems[12].symptoms.back().id}); }},
      {"a system removed", [](ClinicDatabase& d, const auto&) { d.exec("DELETE FROM systems WHERE id = 'glands'"); }},
  };
  for (const Case& c : cases) {
    ClinicDatabase fresh;
    AppHandle started;
    started.manage(AppState{fresh.shared_pool()});
    ASSERT_TRUE(seed_review_of_systems_when_empty(started));
    c.make(fresh, list_systems_with_symptoms(fresh.pool()));
    // The snapshot is taken after the change, so it is the doctor's version, not the shipped one,
    // that both language commands must leave alone.
    const std::string changed = records::to_json_text(list_systems_with_symptoms(fresh.pool()));

    save_language(started, "ar");
    EXPECT_EQ(records::to_json_text(list_systems_with_symptoms(fresh.pool())), changed) << c.change;
    // The language itself is still saved; only the renaming is left out.
    EXPECT_EQ(get_settings(started).locale, "ar") << c.change;
    set_locale(started, Locale::en);
    EXPECT_EQ(records::to_json_text(list_systems_with_symptoms(fresh.pool())), changed) << c.change;
  }
}

// The language and the list change together or not at all.
TEST_F(ShippedReviewOfSystems, ALanguageChangeThatCannotRenameTheListIsNotSaved) {
  ASSERT_TRUE(seed_review_of_systems_when_empty(app));
  // RAISE(ABORT) undoes just the failing statement, and system names are not covered by this
  // trigger. Names already rewritten and a language already stored therefore go back only if
  // everything runs in one transaction that is rolled back.
  db.exec(R"(CREATE TRIGGER refuse_renames BEFORE UPDATE OF label ON symptoms BEGIN SELECT RAISE(ABORT, 'refused'); END)");
  EXPECT_THROW(save_language(app, "ar"), db::SqlError);
  EXPECT_THROW(set_locale(app, Locale::ar), db::SqlError);
  EXPECT_EQ(get_settings(app).locale, "en");
  EXPECT_EQ(shape_of(list_systems_with_symptoms(db.pool())), shipped_shape(Locale::en));
}

}  // namespace
}  // namespace quillon
