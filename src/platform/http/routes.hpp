#pragma once

// The router: picks a request's handler by method and path, filling the path's parameters.

#include <string>
#include <vector>

#include "platform/http/call.hpp"

namespace quillon::platform::http {

// Exact routes by method and path; a pattern segment "{name}" matches one non-empty segment and
// a pattern ending in "*" matches any rest. Routes are tried in the order added; a path that
// matches no route goes to the fallback (default: 404 with an empty body), as does a known path
// with another method.
class Routes {
 public:
  Routes& add(std::string method, std::string pattern, Handler handler);
  Routes& fallback(Handler handler);
  // The handler to give a Server (copies the table).
  Handler handler() const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    bool rest = false;
    Handler handler;
  };
  std::vector<Route> routes_;
  Handler fallback_;
};

}  // namespace quillon::platform::http
