/*
 * Reads and saves row 0 of the settings and rx_settings tables, and manages the files copied in as
 * print templates. A fetch reads the row with its lists as JSON text and with_lists decodes them;
 * a full update runs the same path backwards. Updates end in update_row_zero, which throws when
 * the row is missing. For a template, template_extension supplies the extension that
 * copy_template_file puts in the new name, and remove_template_copy_leftovers recognises
 * unfinished copies by that same name pattern, so the two must change together.
 */
#include "atoms/settings/services.hpp"

#include <algorithm>
#include <cctype>
#include <regex>
#include <system_error>

#include <boost/mp11/algorithm.hpp>
#include <fmt/format.h>

#include "utils/error.hpp"
#include "utils/helpers/fs.hpp"
#include "utils/helpers/mime.hpp"
#include "utils/helpers/uuid.hpp"
#include "utils/log.hpp"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// The same record with its lists in another form: the members typed by the parameter go through
// `convert`, every other member is copied.
template <template <class> class Record, class From, class To, class Convert>
Record<To> with_lists(const Record<From>& from, Convert&& convert) {
  using Form = Record<records::GenericParam>;
  Record<To> to;
  // The loop runs over member indexes at compile time. One index picks the same member in all
  // three forms of the record, so the forms must list their members in the same order.
  boost::mp11::mp_for_each<boost::mp11::mp_iota_c<records::kMemberCount<Form>>>([&](auto index) {
    using G = boost::mp11::mp_at_c<records::Members<Form>, decltype(index)::value>;
    using F = boost::mp11::mp_at_c<records::Members<Record<From>>, decltype(index)::value>;
    using T = boost::mp11::mp_at_c<records::Members<Record<To>>, decltype(index)::value>;
    // Form tells the lists apart: in Record<std::string> an encoded list and an ordinary text
    // member have the same type, and only the marker type shows which one follows the parameter.
    if constexpr (std::is_same_v<records::MemberType<Form, G>, records::GenericParam>) {
      // The member's name goes along so that a decoding error can say which column is bad.
      to.*T::pointer = convert(from.*F::pointer, F::name);
    } else {
      to.*T::pointer = from.*F::pointer;
    }
  });
  return to;
}

// Turns the reader's error into an Error that names the column. For example, ["a","b"] gives two
// texts, while {"a":1} throws.
TextList decode_list(const std::string& text, std::string_view column) {
  try {
    return records::read_json_text<TextList>(text);
  } catch (const records::ReadError& error) {
    throw Error(fmt::format("column {} does not hold a list of texts: {}", column, error.what()));
  }
}

// The unnamed second parameter is there because with_lists passes a member name to either
// converter.
std::string encode_list(const TextList& list, std::string_view) { return records::to_json_text(list); }

// An UPDATE of row 0 that changes nothing means the row is gone: that is a failure, not a save.
template <class Database>
void update_row_zero(Database& database, std::string_view table, std::string_view sql,
                     const std::vector<db::Value>& values) {
  // SQLite counts a row that the WHERE clause matches even when the new values equal the old ones,
  // so saving unchanged settings does not throw.
  if (db::execute(database, sql, values) == 0) throw Error(fmt::format("row 0 of {} is missing", table));
}

}  // namespace

Settings<TextList> fetch_settings(db::Pool& pool) {
  const auto row = db::fetch_one(pool, R"(SELECT * FROM "settings" WHERE "id" = 0)", {},
                                 [](db::Statement& statement) { return records::read_row<SettingsRow>(statement.raw()); });
  return with_lists<Settings, std::string, TextList>(row, decode_list);
}

RxSettings<TextList> fetch_rx_settings(db::Pool& pool) {
  const auto row = db::fetch_one(pool, R"(SELECT * FROM "rx_settings" WHERE "id" = 0)", {},
                                 [](db::Statement& statement) { return records::read_row<RxSettingsRow>(statement.raw()); });
  return with_lists<RxSettings, std::string, TextList>(row, decode_list);
}

void update_settings(db::Connection& connection, const Settings<TextList>& settings) {
  const auto row = with_lists<Settings, TextList, std::string>(settings, encode_list);
  // Values are bound by position: the nine placeholders and the nine values must stay in the same
  // order, and a new column has to go into both lists at the same place.
  update_row_zero(connection, "settings",
                  R"(UPDATE "settings" SET "locale" = ?, "default_visit_price" = ?, "patient_fields" = ?,
                     "weekend_days" = ?, "show_vital_signs" = ?, "show_body_measurements" = ?, "show_complaints" = ?,
                     "show_examination" = ?, "show_eyesight_examination" = ? WHERE "id" = 0)",
                  {row.locale, row.default_visit_price, row.patient_fields, row.weekend_days, row.show_vital_signs,
                   row.show_body_measurements, row.show_complaints, row.show_examination,
                   row.show_eyesight_examination});
}

// Writes this one column, so the other settings keep what they hold. The list is encoded directly
// because no whole record needs converting.
void update_settings_patient_fields(db::Pool& pool, const TextList& patient_fields) {
  update_row_zero(pool, "settings", R"(UPDATE "settings" SET "patient_fields" = ? WHERE "id" = 0)",
                  {records::to_json_text(patient_fields)});
}

void update_locale(db::Connection& connection, Locale locale) {
  update_row_zero(connection, "settings", R"(UPDATE "settings" SET "locale" = ? WHERE "id" = 0)",
                  {records::JsonForm<Locale>::name_of(locale)});
}

std::optional<Locale> interface_language(std::string_view locale) {
  const auto is = [locale](std::string_view name) {
    // The ranges must also have equal length, so "EN" matches "en" but "en-US" does not. Only the
    // stored text is lowered, hence the names passed in must be lower case. The cast matters
    // because tolower is undefined for negative char values.
    return std::ranges::equal(locale, name, [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  };
  if (is("ar")) return Locale::ar;
  if (is("en")) return Locale::en;
  return std::nullopt;
}

void update_rx_settings(db::Pool& pool, const RxSettings<TextList>& settings) {
  const auto row = with_lists<RxSettings, TextList, std::string>(settings, encode_list);
  // The 22 values follow the placeholders in order. Several neighbours share a kind, such as the
  // show_ switches, so a swapped pair would be saved without an error.
  update_row_zero(pool, "rx_settings",
                  R"(UPDATE "rx_settings" SET "prefix" = ?, "doctor_name" = ?, "speciality" = ?, "phone_number" = ?,
                     "address" = ?, "legal_registration" = ?, "certificates" = ?, "name_font_family" = ?,
                     "name_font_size" = ?, "theme" = ?, "speciality_font_family" = ?, "speciality_font_size" = ?,
                     "margin" = ?, "footer_note" = ?, "print_paper_mode" = ?, "show_address" = ?,
                     "show_phone_number" = ?, "show_legal_registration" = ?, "show_diagnoses" = ?,
                     "show_footer_note" = ?, "show_vital_signs" = ?, "show_body_measurement" = ? WHERE "id" = 0)",
                  {row.prefix, row.doctor_name, row.speciality, row.phone_number, row.address, row.legal_registration,
                   row.certificates, row.name_font_family, row.name_font_size, row.theme, row.speciality_font_family,
                   row.speciality_font_size, row.margin, row.footer_note, row.print_paper_mode, row.show_address,
                   row.show_phone_number, row.show_legal_registration, row.show_diagnoses, row.show_footer_note,
                   row.show_vital_signs, row.show_body_measurement});
}

void update_print_paper_template_path(db::Pool& pool, std::string_view path) {
  update_row_zero(pool, "rx_settings", R"(UPDATE "rx_settings" SET "print_paper_template_path" = ? WHERE "id" = 0)",
                  {path});
}

std::optional<std::string> template_extension(std::string_view path) {
  const auto type = mime_type_for_name(path);
  // The page draws a picture as it is and a PDF from its first page.
  if (!type || !(type->starts_with("image/") || *type == "application/pdf")) return std::nullopt;
  // Takes what follows the last slash: "image/png" gives "png" and "application/pdf" gives "pdf".
  // The view points into type, so the result is returned as a new string.
  const std::string_view subtype = type->substr(type->rfind('/') + 1);
  // "svg+xml" or "x-icon" would make odd file names.
  for (const char c : subtype) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return std::string(subtype);
}

fs::path copy_template_file(const fs::path& source, const fs::path& assets_dir, std::string_view extension) {
  // A fresh UUID gives each copy its own name, so a new template does not overwrite an earlier
  // one.
  const fs::path destination = assets_dir / fmt::format("print-paper-{}.{}", new_uuid_v4(), extension);
  std::error_code error;
  // The error_code form does not throw: a missing or unreadable source gives false and ends in the
  // message below. Symbolic links are followed, so a link to a regular file is accepted.
  if (!fs::is_regular_file(source, error)) {
    throw Error(fmt::format("Could not copy the template {}: it is not a file", source.string()));
  }
  // The result is not examined here. If the directory does not exist afterwards, the copy below
  // fails and that failure is reported.
  fs::create_directories(assets_dir, error);
  try {
    copy_file_privately(source, destination);
  } catch (const Error& failure) {
    throw Error(fmt::format("Could not copy the template {} to {}: {}", source.string(), destination.string(),
                            failure.what()));
  }
  return destination;
}

void remove_template_copy_leftovers(const fs::path& assets_dir) {
  // "." + "print-paper-<uuid>.<extension>" + ".part-" + the six characters of mkstemp.
  static const std::regex kPartialCopy(
      R"(\.print-paper-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\.[a-z0-9]+\.part-[A-Za-z0-9]{6})");
  std::error_code error;
  // A missing or unreadable directory sets the error at construction, so the loop does not start;
  // a failed increment ends it in the same way. Neither case throws.
  for (fs::directory_iterator it(assets_dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code status_error;
    // regex_match needs the whole name to fit, so finished copies, which lack the leading dot and
    // the .part- ending, stay. The symlink test is separate because is_regular_file follows links
    // and would accept a link to a file.
    if (!std::regex_match(name, kPartialCopy) || !it->is_regular_file(status_error) || it->is_symlink(status_error)) {
      continue;
    }
    std::error_code ignored;
    fs::remove(it->path(), ignored);
    logging::info("tellaro_quillon::atoms::settings", "removed {}, left by an interrupted template copy", name);
  }
}

}  // namespace quillon
