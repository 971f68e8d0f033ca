#pragma once

#include <optional>
#include <string_view>

namespace quillon::platform {

// One file of the embedded interface, as served.
struct Asset {
  std::string_view key;  // the table key that answered ("/index.html")
  std::string_view bytes;
  std::string_view content_type;
};

// The asset that answers a request path: the path itself, then the path with ".html", then the
// path with "/index.html", and last the entry page, so that every route of the interface gets
// the entry page. Nothing for a missing file of the build folder "/assets/", and when the
// interface was built without an entry page.
std::optional<Asset> resolve_asset(std::string_view request_path);

}  // namespace quillon::platform
