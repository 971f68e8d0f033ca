#pragma once

#include <string>

#include "utils/types.hpp"

namespace quillon {

class AppHandle;

// What the interface learns at start besides the settings: the link state, this station's
// address, the oldest visit and the application paths.
AppData app_data(AppHandle& app);

// Writes the archive of main onto the desktop (see create_backup_archive). Fails, with nothing
// left under the archive's name, when the desktop folder is missing or cannot be written.
void export_backup(AppHandle& app);

// Stages the archive the doctor picked for the next start (see restore_backup_archive); a refused
// archive stages nothing. The interface restarts the program after it.
void restore_backup(AppHandle& app, std::string file_path);

// Imports the text file at `file_path` as data of the kind `data_type`; the one kind is
// "Medications", one name a line. Another kind, an unreadable file or a file that is not UTF-8
// text is refused, and nothing is stored.
void upload_data(AppHandle& app, std::string file_path, std::string data_type);

}  // namespace quillon
