// The router: matches a request against the table of routes in the order they were added.

#include "platform/http/routes.hpp"

#include <string_view>
#include <utility>

namespace quillon::platform::http {

namespace {

// Keeps empty segments: "/a/b" gives {"a", "b"}, "/a/" gives {"a", ""} and "/" gives {""}. A
// trailing slash therefore makes a different path to an exact route.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> segments;
  std::size_t start = path.starts_with('/') ? 1 : 0;
  // `<=` lets a trailing slash, which leaves `start` at the end, still yield its empty last
  // segment.
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    segments.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

}  // namespace

Routes& Routes::add(std::string method, std::string pattern, Handler handler) {
  Route route;
  route.method = std::move(method);
  if (pattern.ends_with('*')) {
    // The rest begins at a segment boundary: "/ipc*" matches "/ipc" and "/ipc/x" but not "/ipcx".
    route.rest = true;
    pattern.pop_back();
    route.segments = split_path(pattern);
    // "/ipc/*" splits into {"ipc", ""}: the empty last segment stands for the rest.
    if (!route.segments.empty() && route.segments.back().empty()) route.segments.pop_back();
  } else {
    route.segments = split_path(pattern);
  }
  route.handler = std::move(handler);
  routes_.push_back(std::move(route));
  return *this;
}

Routes& Routes::fallback(Handler handler) {
  fallback_ = std::move(handler);
  return *this;
}

Handler Routes::handler() const {
  // The lambda owns copies of the table and fallback, so routes added afterwards don't reach a
  // handler already made.
  return [routes = routes_, fallback = fallback_](Call call) {
    const Request& request = call.request();
    const auto segments = split_path(request.path);
    for (const auto& route : routes) {
      if (route.method != request.method) continue;
      if (route.rest ? segments.size() < route.segments.size() : segments.size() != route.segments.size()) continue;
      std::vector<std::pair<std::string, std::string>> parameters;
      bool matches = true;
      for (std::size_t i = 0; i < route.segments.size() && matches; ++i) {
        const std::string& want = route.segments[i];
        // The size check leaves "{}" as literal text, since it names no parameter.
        if (want.size() > 2 && want.front() == '{' && want.back() == '}') {
          if (segments[i].empty()) matches = false;
          else parameters.emplace_back(want.substr(1, want.size() - 2), segments[i]);
        } else {
          matches = want == segments[i];
        }
      }
      if (!matches) continue;
      // Stored only once every segment has matched, so a route that fails halfway leaves no
      // parameters behind, and before the call is moved into its handler.
      const_cast<Request&>(request).path_parameters = std::move(parameters);
      return route.handler(std::move(call));
    }
    if (fallback) return fallback(std::move(call));
    Response missing;
    missing.status = 404;
    call.respond(std::move(missing));
  };
}

}  // namespace quillon::platform::http
