#pragma once

#include "platform/plugins.hpp"

namespace quillon::platform {

// "plugin:fs|write_file" {path, data}: writes `data` (Base64 text of the bytes) to `path`, which
// must lie inside the assets folder (main/assets of the application folder) once its links and
// ".." are resolved. The file is made private (0600); a link in its place is never followed. A
// refused path writes nothing; a failed write leaves no partial file.
void register_fs_plugin(PluginRegistry& registry);

}  // namespace quillon::platform
