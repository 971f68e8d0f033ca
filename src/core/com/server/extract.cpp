#include "core/com/server/extract.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "platform/http/server.hpp"

namespace quillon::lan {
namespace {

using platform::http::RequestRefused;

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// "type/subtype" in lower case, or nothing when the text before any ";" is not two tokens.
std::optional<std::pair<std::string, std::string>> media_type(std::string_view content_type) {
  const std::string_view essence = trim(content_type.substr(0, content_type.find(';')));
  const std::size_t slash = essence.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view type = essence.substr(0, slash);
  const std::string_view subtype = essence.substr(slash + 1);
  if (!is_token(type) || !is_token(subtype)) return std::nullopt;
  return std::pair{lower(type), lower(subtype)};
}

[[noreturn]] void refuse_query(std::string_view why) {
  throw RequestRefused(400, fmt::format("Query deserialize error: {}", why));
}

[[noreturn]] void refuse_form(std::string_view why) { throw RequestRefused(400, std::string(why)); }

}  // namespace

bool is_json_media_type(std::optional<std::string_view> content_type) {
  if (!content_type) return false;
  const auto type = media_type(*content_type);
  return type && (type->second == "json" || type->second.ends_with("+json"));
}

platform::http::ContentCoding body_coding(std::optional<std::string_view> content_encoding) {
  if (!content_encoding) return platform::http::ContentCoding::Identity;
  return platform::http::content_coding(content_encoding).value_or(platform::http::ContentCoding::Identity);
}

std::string form_boundary(std::optional<std::string_view> content_type) {
  if (!content_type) refuse_form("Content type error: the request has no Content-Type");
  const auto type = media_type(*content_type);
  if (!type) refuse_form("Content type error: the Content-Type cannot be read");
  if (type->first != "multipart" || type->second != "form-data") {
    throw RequestRefused(415, "Content type error: the body must be multipart/form-data");
  }
  auto boundary = platform::http::multipart_boundary(*content_type);
  if (!boundary) refuse_form("Content type error: the multipart form has no boundary");
  return std::move(*boundary);
}

std::optional<std::vector<std::pair<std::string, std::string>>> parse_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const std::size_t end = std::min(query.find('&'), query.size());
    const std::string_view pair = query.substr(0, end);
    query.remove_prefix(std::min(end + 1, query.size()));
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    auto key = platform::http::percent_decode(pair.substr(0, eq), true);
    auto value = platform::http::percent_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1),
                                                true);
    if (!key || !value || !platform::http::valid_utf8(*key) || !platform::http::valid_utf8(*value)) return std::nullopt;
    pairs.emplace_back(std::move(*key), std::move(*value));
  }
  return pairs;
}

std::optional<std::int32_t> parse_i32(std::string_view text) {
  // One sign at most: from_chars takes a "-" but no "+".
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || (!plus && text.front() == '-'))) {
    return std::nullopt;
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

PatientQuery read_patient_query(std::string_view query) {
  const auto pairs = parse_query(query);
  if (!pairs) refuse_query("the query is not valid percent-encoded UTF-8");
  std::optional<std::string> q;
  std::optional<std::string> page;
  for (const auto& [key, value] : *pairs) {
    std::optional<std::string>* slot = key == "q" ? &q : key == "page" ? &page : nullptr;
    if (!slot) continue;
    if (*slot) refuse_query(fmt::format("duplicate field `{}`", key));
    *slot = value;
  }
  if (!q) refuse_query("missing field `q`");
  if (!page) refuse_query("missing field `page`");
  const auto number = parse_i32(*page);
  if (!number) refuse_query(fmt::format("invalid digit found in string: page={}", *page));
  return {std::move(*q), *number};
}

platform::http::MultipartSink::Limits add_paper_form_limits() {
  platform::http::MultipartSink::Limits limits;
  limits.parts = 1024;
  limits.field_bytes = kFormTextLimit;
  limits.file_bytes = kFormDataLimit;
  limits.text_bytes = kFormTextLimit;
  limits.data_bytes = kFormDataLimit;
  limits.over_limit_status = 400;
  return limits;
}

AddPaperForm read_add_paper_form(std::vector<platform::http::MultipartSink::Part>& parts) {
  std::optional<std::string> patient_id;
  std::optional<std::string> tests;
  AddPaperForm form;
  for (auto& part : parts) {
    if (part.name == "files") {
      form.files.push_back({part.filename, std::move(part.file)});
      continue;
    }
    std::optional<std::string>* slot = part.name == "patientId" ? &patient_id : part.name == "tests" ? &tests : nullptr;
    if (!slot || *slot) continue;
    if (part.filename) refuse_form(fmt::format("Field `{}` must be text, not a file", part.name));
    if (!platform::http::valid_utf8(part.value)) refuse_form(fmt::format("Field `{}` is not UTF-8 text", part.name));
    *slot = std::move(part.value);
  }
  if (!patient_id) refuse_form("Field `patientId` is missing");
  if (!tests) refuse_form("Field `tests` is missing");
  form.patient_id = std::move(*patient_id);
  form.tests = std::move(*tests);
  return form;
}

}  // namespace quillon::lan
