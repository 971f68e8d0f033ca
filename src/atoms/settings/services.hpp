#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "atoms/settings/models.hpp"
#include "utils/helpers/db.hpp"
#include "utils/types.hpp"

namespace quillon {

// Row 0 of `settings` with its lists decoded. Throws when the row is missing or a list column
// holds anything but a JSON array of texts.
Settings<TextList> fetch_settings(db::Pool& pool);
// Row 0 of `rx_settings` with `certificates` decoded; throws as fetch_settings.
RxSettings<TextList> fetch_rx_settings(db::Pool& pool);

// On the caller's connection: the language is saved together with what follows it.
void update_settings(db::Connection& connection, const Settings<TextList>& settings);
void update_settings_patient_fields(db::Pool& pool, const TextList& patient_fields);
void update_locale(db::Connection& connection, Locale locale);

// The interface language a stored locale names ("en" or "ar", in any case, as the interface reads
// it); nothing for any other text, which the back end stores as it comes.
std::optional<Locale> interface_language(std::string_view locale);
// Every column but the template path, which only a template upload changes.
void update_rx_settings(db::Pool& pool, const RxSettings<TextList>& settings);
void update_print_paper_template_path(db::Pool& pool, std::string_view path);

// The extension a template stored from `path` takes: the subtype of the PDF or image type named by
// its extension ("pdf", "png", "jpeg" for .jpg and .jpeg, ...). Nothing for any other name.
std::optional<std::string> template_extension(std::string_view path);

// Copies `source` into `assets_dir` as "print-paper-<uuid>.<extension>" and returns the copy's
// path. Throws when the copy fails; no partial file is left.
std::filesystem::path copy_template_file(const std::filesystem::path& source, const std::filesystem::path& assets_dir,
                                         std::string_view extension);

// Removes from `assets_dir` the partial copies of templates that a kill cut short, by the exact
// names copy_template_file writes them under; nothing else.
void remove_template_copy_leftovers(const std::filesystem::path& assets_dir);

}  // namespace quillon
