#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "atoms/symptoms/services.hpp"
#include "atoms/systems/seed.hpp"
#include "atoms/systems/services.hpp"
#include "core/state/app_state.hpp"
#include "catalogs/catalog_support.hpp"
#include "utils/records/records.hpp"

namespace quillon {
namespace {

using testing::ClinicDatabase;

std::vector<SystemCreateOrUpdate> two_systems() {
  return {{"sys-b", "Cardiovascular", {"Chest pain", "Palpitations", "Dyspnea"}},
          {"sys-a", "الجهاز الهضمي", {"غثيان", "Vomiting", "Diarrhea"}}};
}

// The list without the symptoms' ids (made at random by the seed), as JSON.
std::string shape_of(const std::vector<System>& systems) {
  std::string out;
  for (const System& system : systems) {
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
      ASSERT_EQ(symptom.id.size(), 36u);
      EXPECT_EQ(symptom.id[14], '4');
      ids.insert(symptom.id);
    }
  }
  EXPECT_EQ(ids.size(), 6u);
  EXPECT_TRUE(records::to_json_text(first).starts_with(
      R"([{"id":"sys-b","name":"Cardiovascular","isActive":true,"symptoms":[{"id":")"));

  // Again, and again with other labels and ids under the same names: nothing changes.
  seed_systems(db.pool(), two_systems());
  seed_systems(db.pool(), {{"sys-other", "Cardiovascular", {"Syncope"}}});
  seed_systems(db.pool(), {});
  EXPECT_EQ(records::to_json_text(list_systems_with_symptoms(db.pool())), records::to_json_text(first));
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM symptoms"), 6);
}

TEST(ReviewOfSystems, SeedComparesNamesExactlyAndOnlyWithSystemsStoredBefore) {
  ClinicDatabase db;
  seed_systems(db.pool(), two_systems());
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
  EXPECT_THROW(seed_systems(db.pool(), {{"sys-new", "Skin", {"Rash"}}, {"sys-b", "Eyes", {"Blurred vision"}}}),
               db::SqlError);
  EXPECT_EQ(records::to_json_text(list_systems_with_symptoms(db.pool())), before);
}

TEST(ReviewOfSystems, SwitchesChangeOneFlagAndKeepTheOthers) {
  ClinicDatabase db;
  seed_systems(db.pool(), two_systems());
  const std::string palpitations = list_systems_with_symptoms(db.pool())[0].symptoms[1].id;

  set_symptom_is_active(db.pool(), palpitations, false);
  set_system_is_active(db.pool(), "sys-b", false);
  EXPECT_EQ(shape_of(list_systems_with_symptoms(db.pool())),
            "sys-b:Cardiovascular-[Chest pain+;Palpitations-;Dyspnea+;]"
            "sys-a:الجهاز الهضمي+[غثيان+;Vomiting+;Diarrhea+;]");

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
  ShippedReviewOfSystems() { app.manage(AppState{db.shared_pool()}); }

  ClinicDatabase db;
  AppHandle app;
};

TEST_F(ShippedReviewOfSystems, BothLanguagesHaveTheSameSystemsWithTheSameIdsAndSymptomCounts) {
  const auto english = review_of_systems(Locale::en);
  const auto arabic = review_of_systems(Locale::ar);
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
    ClinicDatabase fresh;
    AppHandle started;
    started.manage(AppState{fresh.shared_pool()});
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
  EXPECT_FALSE(seed_review_of_systems_when_empty(app));
  EXPECT_EQ(records::to_json_text(list_systems_with_symptoms(db.pool())), once);
}

TEST_F(ShippedReviewOfSystems, ADatabaseThatHasSystemsOfItsOwnIsNotSeeded) {
  seed_systems(db.pool(), {{"own", "Own system", {"Own symptom"}}});
  EXPECT_FALSE(seed_review_of_systems_when_empty(app));
  EXPECT_EQ(shape_of(list_systems_with_symptoms(db.pool())), "own:Own system+[Own symptom+;]");
}

}  // namespace
}  // namespace quillon
