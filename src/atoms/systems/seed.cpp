/*
 * Holds the built-in body systems and symptoms in English and Arabic, fills an empty database with
 * them and later changes their language. review_of_systems turns the table into a list in one
 * language, which seeding stores through systems_seed_systems. Renaming builds the list in both
 * languages, checks whether the stored one still equals either, and then replaces names by
 * position. Table order and system ids therefore link stored rows to the table.
 */
#include "atoms/systems/seed.hpp"

#include <algorithm>
#include <string>

#include "atoms/settings/services.hpp"
#include "atoms/systems/commands.hpp"
#include "atoms/systems/services.hpp"
#include "core/state/app_state.hpp"
#include "utils/helpers/db.hpp"

namespace quillon {
namespace {

// One symptom in both languages.
struct Text {
  // Both pointers refer to string literals, which live as long as the program, so nothing here
  // owns or frees them.
  const char* en;
  const char* ar;
};

// The id becomes the key of the systems row and is shared by both languages. Symptoms carry no id
// because seed_systems gives each a new UUID.
struct ShippedSystem {
  const char* id;
  Text name;
  std::vector<Text> symptoms;
};

// The order here is the order both screens show.
const std::vector<ShippedSystem>& shipped_systems() {
  // Built once, on the first call, and shared by reference afterwards. Changing a text, an id or
  // the order here also affects databases already seeded: their lists no longer equal the table,
  // so rename_shipped_review_of_systems leaves them in their current language.
  static const std::vector<ShippedSystem> systems{
      {"general",
       {"General", "الأعراض العامة"},
       {{"Fever", "حمى"},
        {"Chills", "قشعريرة"},
        {"Night sweats", "تعرق ليلي"},
        {"Fatigue", "تعب وإرهاق"},
        {"Weight loss", "نقص الوزن"},
        {"Weight gain", "زيادة الوزن"},
        {"Loss of appetite", "فقدان الشهية"}}},
      {"eyes",
       {"Eyes", "العينان"},
       {{"Blurred vision", "تشوش الرؤية"},
        {"Double vision", "ازدواج الرؤية"},
        {"Eye pain", "ألم العين"},
        {"Red eye", "احمرار العين"},
        {"Watery eyes", "تدمع العين"},
        {"Itchy eyes", "حكة العين"},
        {"Sensitivity to light", "رهاب الضوء"}}},
      {"ear-nose-throat",
       {"Ear, nose and throat", "الأذن والأنف والحنجرة"},
       {{"Hearing loss", "نقص السمع"},
        {"Ear pain", "ألم الأذن"},
        {"Ringing in the ears", "طنين الأذن"},
        {"Blocked nose", "انسداد الأنف"},
        {"Nosebleed", "رعاف"},
        {"Sore throat", "ألم الحلق"},
        {"Hoarseness", "بحة الصوت"}}},
      {"heart-and-vessels",
       {"Heart and vessels", "القلب والأوعية الدموية"},
       {{"Chest pain", "ألم صدري"},
        {"Palpitations", "خفقان"},
        {"Breathlessness on exertion", "ضيق النفس عند الجهد"},
        {"Breathlessness lying flat", "ضيق النفس عند الاستلقاء"},
        {"Leg swelling", "وذمة الساقين"},
        {"Fainting", "غشي"},
        {"Leg pain on walking", "ألم الساقين عند المشي"}}},
      {"lungs",
       {"Lungs", "الجهاز التنفسي"},
       {{"Cough", "سعال"},
        {"Sputum", "قشع"},
        {"Coughing up blood", "نفث الدم"},
        {"Shortness of breath", "ضيق النفس"},
        {"Wheezing", "أزيز"},
        {"Chest pain on breathing", "ألم صدري مع التنفس"}}},
      {"digestion",
       {"Digestion", "الجهاز الهضمي"},
       {{"Nausea", "غثيان"},
        {"Vomiting", "إقياء"},
        {"Heartburn", "حرقة المعدة"},
        {"Difficulty swallowing", "عسر البلع"},
        {"Abdominal pain", "ألم بطني"},
        {"Diarrhoea", "إسهال"},
        {"Constipation", "إمساك"},
        {"Blood in stool", "دم في البراز"},
        {"Black stool", "براز أسود"},
        {"Jaundice", "يرقان"}}},
      {"urinary-and-genital",
       {"Urinary and genital", "الجهاز البولي والتناسلي"},
       {{"Burning on urination", "حرقة البول"},
        {"Frequent urination", "تكرار التبول"},
        {"Passing urine at night", "تبول ليلي"},
        {"Blood in urine", "بيلة دموية"},
        {"Leaking urine", "سلس البول"},
        {"Genital discharge", "إفرازات تناسلية"},
        {"Irregular periods", "اضطراب الدورة الشهرية"}}},
      {"muscles-and-joints",
       {"Muscles and joints", "العضلات والمفاصل"},
       {{"Joint pain", "ألم المفاصل"},
        {"Joint swelling", "تورم المفاصل"},
        {"Morning stiffness", "تيبس صباحي"},
        {"Back pain", "ألم الظهر"},
        {"Muscle pain", "ألم العضلات"},
        {"Muscle weakness", "ضعف العضلات"}}},
      {"skin",
       {"Skin", "الجلد"},
       {{"Rash", "طفح جلدي"},
        {"Itching", "حكة"},
        {"Dry skin", "جفاف الجلد"},
        {"Hair loss", "تساقط الشعر"},
        {"Nail changes", "تغيرات الأظافر"},
        {"A changing mole", "شامة متغيرة"}}},
      {"nerves",
       {"Nerves", "الجهاز العصبي"},
       {{"Headache", "صداع"},
        {"Dizziness", "دوار"},
        {"Seizures", "نوبات اختلاجية"},
        {"Numbness", "خدر"},
        {"Tingling", "تنميل"},
        {"Weakness of a limb", "ضعف أحد الأطراف"},
        {"Tremor", "رعاش"},
        {"Memory loss", "ضعف الذاكرة"}}},
      {"mind",
       {"Mind", "الحالة النفسية"},
       {{"Low mood", "مزاج مكتئب"},
        {"Loss of interest", "فقدان الاهتمام"},
        {"Anxiety", "قلق"},
        {"Sleep problems", "اضطراب النوم"},
        {"Irritability", "سرعة الانفعال"},
        {"Thoughts of self-harm", "أفكار إيذاء النفس"}}},
      {"glands",
       {"Glands", "الغدد الصماء"},
       {{"Heat intolerance", "عدم تحمل الحر"},
        {"Cold intolerance", "عدم تحمل البرد"},
        {"Excessive thirst", "عطاش"},
        {"Passing much urine", "بوال"},
        {"Excessive hunger", "نهام"},
        {"Neck swelling", "تضخم الرقبة"}}},
      {"blood",
       {"Blood", "الدم والعقد اللمفية"},
       {{"Easy bruising", "سهولة حدوث الكدمات"},
        {"Prolonged bleeding", "نزف مطول"},
        {"Pallor", "شحوب"},
        {"Swollen lymph nodes", "تضخم العقد اللمفية"}}},
  };
  return systems;
}

// Any locale other than Arabic gets the English text.
const char* in(Locale locale, const Text& text) { return locale == Locale::ar ? text.ar : text.en; }

// Equality covers length and order as well as content: one extra symptom, one edited label or one
// switch turned off makes the result false. Symptom ids are left out because they are random for
// each seeding and cannot match anything in the table.
bool is_shipped_list(const std::vector<System>& stored, const std::vector<SystemCreateOrUpdate>& shipped) {
  return std::ranges::equal(stored, shipped, [](const System& system, const SystemCreateOrUpdate& item) {
    return system.id == item.id && system.name == item.name && system.is_active &&
           std::ranges::equal(system.symptoms, item.symptoms, [](const Symptom& symptom, const std::string& label) {
             return symptom.label == label && symptom.is_active;
           });
  });
}

}  // namespace

std::vector<SystemCreateOrUpdate> review_of_systems(Locale locale) {
  std::vector<SystemCreateOrUpdate> list;
  for (const ShippedSystem& system : shipped_systems()) {
    SystemCreateOrUpdate item{system.id, in(locale, system.name), {}};
    // Labels are added in table order, so index j means the same symptom in either language. For
    // "general", index 0 is the fever entry and the list has seven labels; the renaming loop
    // depends on this.
    for (const Text& symptom : system.symptoms) item.symptoms.emplace_back(in(locale, symptom));
    list.push_back(std::move(item));
  }
  return list;
}

bool seed_review_of_systems_when_empty(AppHandle& app) {
  db::Pool& pool = *app.state().pool;
  // Systems that are switched off count too, so a list the user has disabled is not seeded again.
  if (db::fetch_count(pool, R"(SELECT COUNT(*) AS "count" FROM "systems")") != 0) return false;
  // A stored locale that names neither interface language falls back to English. fetch_settings
  // throws without its row 0, so that row must exist before an empty systems table can be seeded.
  const Locale locale = interface_language(fetch_settings(pool).locale).value_or(Locale::en);
  // seed_systems checks stored names again inside its own transaction, so the count above does not
  // need to share one with the insertion.
  systems_seed_systems(app, review_of_systems(locale));
  return true;
}

bool rename_shipped_review_of_systems(db::Connection& connection, Locale locale) {
  std::vector<System> stored = list_systems_with_symptoms(connection);
  const auto wanted = review_of_systems(locale);
  // The list is already in the wanted language, so nothing is written.
  if (is_shipped_list(stored, wanted)) return false;
  // Either language: a list seeded before the language followed the settings may be in the other one.
  const Locale other = locale == Locale::ar ? Locale::en : Locale::ar;
  // A list that mixes the languages or was edited equals neither version and stays as it is. An
  // empty table also ends here, since it equals neither list.
  if (!is_shipped_list(stored, review_of_systems(other))) return false;
  // Indexing wanted with the stored positions stays in range: the check above proved that stored
  // has the shape of the other language's list, and both lists come from the same table.
  for (std::size_t i = 0; i < stored.size(); ++i) {
    stored[i].name = wanted[i].name;
    // Only the text changes. A stored "Fever" takes the Arabic label at the same indexes while its
    // id and switch remain, and the update below finds its row by that id.
    for (std::size_t j = 0; j < stored[i].symptoms.size(); ++j) stored[i].symptoms[j].label = wanted[i].symptoms[j];
  }
  rename_systems_and_symptoms(connection, stored);
  return true;
}

}  // namespace quillon
