#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "atoms/symptoms/services.hpp"
#include "atoms/systems/services.hpp"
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

}  // namespace
}  // namespace quillon
