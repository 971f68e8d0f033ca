#pragma once

#include <string>

#include "atoms/settings/models.hpp"
#include "utils/types.hpp"

namespace quillon {

class AppHandle;

Settings<TextList> get_settings(AppHandle& app);
void set_settings(AppHandle& app, Settings<TextList> data);
void set_settings_patient_fields(AppHandle& app, TextList data);
RxSettings<TextList> get_rx_settings(AppHandle& app);
// Stores everything but printPaperTemplatePath, which is read and ignored.
void set_rx_settings(AppHandle& app, RxSettings<TextList> data);
// Copies the image at `path` into the assets folder and makes it the print template.
void upload_template(AppHandle& app, std::string path);
void set_locale(AppHandle& app, Locale locale);

}  // namespace quillon
