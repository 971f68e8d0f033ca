#pragma once

#include <cstddef>

#include "platform/plugins.hpp"
#include "platform/plugins/transfer.hpp"

namespace quillon::platform {

struct HttpPluginOptions {
  // Bounds of every request; a request may ask for a shorter connect time-out and fewer redirects.
  // No low-speed cut-off: the assistant's service may think for a while before it answers.
  TransferLimits limits{
      .total_timeout = std::chrono::seconds(120), .low_speed_bytes = 0, .max_body_bytes = std::size_t{16} << 20};
  // Requests made and not yet read or cancelled; beyond it the oldest are dropped.
  std::size_t max_open_requests = 64;
};

// The interface's HTTP client, in four steps keyed by a resource id:
//   "plugin:http|fetch" {clientConfig: {method, url, headers: [[name, value]], data,
//       connectTimeout?, maxRedirections?}} -> rid. The URL must lie in the command's scope;
//       nothing is dialled yet.
//   "plugin:http|fetch_send" {rid} -> {status, statusText, url, headers, rid}: makes the request.
//       Every redirect target must lie in the scope too.
//   "plugin:http|fetch_read_body" {rid} -> the body as text; drops the resource.
//   "plugin:http|fetch_cancel" {rid} -> null: aborts a request in flight and drops the resource.
void register_http_plugin(PluginRegistry& registry, HttpPluginOptions options = {});

}  // namespace quillon::platform
