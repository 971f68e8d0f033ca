#include "atoms/settings/commands.hpp"

#include "atoms/settings/services.hpp"
#include "atoms/systems/seed.hpp"
#include "core/state/app_state.hpp"
#include "utils/helpers/fs.hpp"

namespace quillon {
namespace {

// The shipped review of systems follows a saved language until the doctor changes it: one
// transaction, so the list never shows one language while the settings say another.
template <class Save>
void save_language(AppHandle& app, std::optional<Locale> language, Save&& save) {
  auto connection = app.state().pool->acquire();
  db::Transaction transaction(*connection);
  save(*connection);
  if (language) rename_shipped_review_of_systems(*connection, *language);
  transaction.commit();
}

}  // namespace

Settings<TextList> get_settings(AppHandle& app) { return fetch_settings(*app.state().pool); }

void set_settings(AppHandle& app, Settings<TextList> data) {
  save_language(app, interface_language(data.locale),
                [&](db::Connection& connection) { update_settings(connection, data); });
}

void set_settings_patient_fields(AppHandle& app, TextList data) {
  update_settings_patient_fields(*app.state().pool, data);
}

RxSettings<TextList> get_rx_settings(AppHandle& app) { return fetch_rx_settings(*app.state().pool); }

void set_rx_settings(AppHandle& app, RxSettings<TextList> data) { update_rx_settings(*app.state().pool, data); }

void upload_template(AppHandle& app, std::string path) {
  // The page draws the template from a PDF or a picture, so anything else is refused before a file is copied.
  const auto extension = template_extension(path);
  if (!extension) {
    throw records::ArgumentError(json::invalid_args_text(
        "path", "upload_template",
        json::invalid_value(json::found_string(path), "a PDF or image file").what()));
  }
  const AppPaths paths = get_app_paths();
  // The stored path is text; the copy's own name is ASCII.
  if (!json::is_valid_utf8(paths.assets_dir_path.native())) throw Error("path contains invalid UTF-8 characters");
  const auto stored = copy_template_file(path, paths.assets_dir_path, *extension);
  update_print_paper_template_path(*app.state().pool, stored.string());
}

void set_locale(AppHandle& app, Locale locale) {
  save_language(app, locale, [&](db::Connection& connection) { update_locale(connection, locale); });
}

}  // namespace quillon
