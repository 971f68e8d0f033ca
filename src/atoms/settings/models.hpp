#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utils/records/records.hpp"

namespace quillon {

// The general settings, row 0 of `settings`. T is the form of the two lists: the stored JSON
// text in the row form, a list of texts in the JSON forms.
template <class T>
struct Settings {
  std::string locale;
  std::int32_t default_visit_price = 0;
  T patient_fields{};
  T weekend_days{};
  bool show_vital_signs = false;
  bool show_body_measurements = false;
  bool show_complaints = false;
  bool show_examination = false;
  bool show_eyesight_examination = false;

  QUILLON_GENERIC_RECORD(Settings, locale, default_visit_price, patient_fields, weekend_days, show_vital_signs,
                         show_body_measurements, show_complaints, show_examination, show_eyesight_examination)
};

// The print layout, row 0 of `rx_settings`; T is the form of `certificates` as for Settings.
template <class T>
struct RxSettings {
  std::string prefix;
  std::string doctor_name;
  std::string speciality;
  std::string phone_number;
  std::string address;
  std::string legal_registration;
  T certificates{};
  std::string name_font_family;
  std::int32_t name_font_size = 0;
  std::string theme;
  std::string speciality_font_family;
  std::int32_t speciality_font_size = 0;
  std::int32_t margin = 0;
  std::string footer_note;
  std::string print_paper_template_path;
  std::string print_paper_mode;
  bool show_address = false;
  bool show_phone_number = false;
  bool show_legal_registration = false;
  bool show_diagnoses = false;
  bool show_footer_note = false;
  bool show_vital_signs = false;
  bool show_body_measurement = false;

  QUILLON_GENERIC_RECORD(RxSettings, prefix, doctor_name, speciality, phone_number, address, legal_registration,
                         certificates, name_font_family, name_font_size, theme, speciality_font_family,
                         speciality_font_size, margin, footer_note, print_paper_template_path, print_paper_mode,
                         show_address, show_phone_number, show_legal_registration, show_diagnoses,
                         show_footer_note, show_vital_signs, show_body_measurement)
};

using TextList = std::vector<std::string>;
using SettingsRow = Settings<std::string>;
using RxSettingsRow = RxSettings<std::string>;

}  // namespace quillon
