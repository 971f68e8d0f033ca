/*
 * Turns the raw parts of a LAN request (headers, query, form parts, JSON body) into checked
 * values, or refuses the request by throwing RequestRefused with a status and a text. The small
 * parsers give nothing on bad input, and the functions built on them choose the refusal. The
 * account a body names can be read in two ways: stated_account works on a complete, checked text,
 * while AccountWatch follows the bytes as they arrive and passes them on to an inner sink.
 */
#include "core/com/server/extract.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "core/com/server/models.hpp"
#include "platform/http/server.hpp"
#include "utils/json/text_reader.hpp"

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
  // The cast to unsigned char is required: std::tolower is undefined for negative char values.
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// The characters HTTP allows in a token. A blank or a second "/" is not among them, so "a/b/c"
// fails on its subtype "b/c".
bool is_token(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// "type/subtype" in lower case, or nothing when the text before any ";" is not two tokens.
std::optional<std::pair<std::string, std::string>> media_type(std::string_view content_type) {
  // Without a ";" find gives npos and substr keeps the whole text. " Text/HTML ; charset=x" is cut
  // and trimmed to "Text/HTML", then lowered to "text" and "html".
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
  // Only the subtype counts: "application/json; charset=utf-8" and "application/problem+json"
  // pass, "text/plain" does not.
  return type && (type->second == "json" || type->second.ends_with("+json"));
}

platform::http::ContentCoding body_coding(std::optional<std::string_view> content_encoding) {
  if (!content_encoding) return platform::http::ContentCoding::Identity;
  // A coding that is not recognised is treated like a missing header: the body is taken as it
  // stands.
  return platform::http::content_coding(content_encoding).value_or(platform::http::ContentCoding::Identity);
}

std::string form_boundary(std::optional<std::string_view> content_type) {
  if (!content_type) refuse_form("Content type error: the request has no Content-Type");
  const auto type = media_type(*content_type);
  if (!type) refuse_form("Content type error: the Content-Type cannot be read");
  // A readable type of another kind gets 415; a missing or unreadable header and a missing
  // boundary get 400.
  if (type->first != "multipart" || type->second != "form-data") {
    throw RequestRefused(415, "Content type error: the body must be multipart/form-data");
  }
  auto boundary = platform::http::multipart_boundary(*content_type);
  if (!boundary) refuse_form("Content type error: the multipart form has no boundary");
  return std::move(*boundary);
}

// Keeps the pairs in order, duplicates included, and leaves it to the caller to judge them. One
// bad escape or piece of invalid UTF-8 rejects the whole query; an empty query gives an empty
// list.
std::optional<std::vector<std::pair<std::string, std::string>>> parse_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const std::size_t end = std::min(query.find('&'), query.size());
    const std::string_view pair = query.substr(0, end);
    // Drops the pair and its "&", capped for the last pair, which has none. For "q=a&page=2" end
    // is 3, so 4 characters go and "page=2" is left.
    query.remove_prefix(std::min(end + 1, query.size()));
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    auto key = platform::http::percent_decode(pair.substr(0, eq), true);
    // A pair without "=" is a key with an empty value; with several, the first one splits, so
    // "a=b=c" gives "a" and "b=c".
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
  // "+5" reads as 5, while "+-5" is refused here because a sign has already been taken. A lone "-"
  // gets through and fails in from_chars.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || (!plus && text.front() == '-'))) {
    return std::nullopt;
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An error covers values out of range, such as 2147483648; the end test refuses trailing
  // characters, as in "12a".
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
    // Unknown fields are ignored, however often they occur; just `q` and `page` may not be
    // repeated.
    if (!slot) continue;
    if (*slot) refuse_query(fmt::format("duplicate field `{}`", key));
    *slot = value;
  }
  if (!q) refuse_query("missing field `q`");
  if (!page) refuse_query("missing field `page`");
  const auto number = parse_i32(*page);
  // An empty `q` is accepted, but an empty `page` is present and still refused here, as it has no
  // digits.
  if (!number) refuse_query(fmt::format("invalid digit found in string: page={}", *page));
  return {std::move(*q), *number};
}

void refuse_unreadable_json(const records::ReadError& failure) {
  throw RequestRefused(400, std::string("Json deserialize error: ") + failure.what());
}

json::CheckedText check_json_payload(std::string_view text) {
  return read_or_refuse([&] { return json::check_text(text); });
}

// Gives the account only when the body states it exactly once as a string. A second mention, even
// an equal one, or a value of another kind such as null makes the answer nothing.
std::optional<std::string> stated_account(json::CheckedText text) {
  static constexpr std::string_view kKey = records::member_key(&SecretaryState::account_id);
  static constexpr std::size_t kPlace = records::member_index(&SecretaryState::account_id);
  json::TextReader reader(text);
  const json::TextItem body = reader.document();
  std::optional<std::string> stated;
  bool unclear = false;
  const auto take = [&](const json::TextItem& value) {
    if (stated || value.kind != json::ValueKind::String) {
      unclear = true;
    } else {
      stated = value.text;
    }
  };
  if (body.kind == json::ValueKind::Object) {
    reader.walk_entries(body, [&](std::string_view key, const json::TextItem& value, json::TextPosition) {
      if (key == kKey) take(value);
    });
  } else if (body.kind == json::ValueKind::Array) {
    // In the array form members have no keys, so the account is known by its position among the
    // fields of SecretaryState.
    std::size_t place = 0;
    reader.walk_elements(body, [&](const json::TextItem& value) {
      if (place++ == kPlace) take(value);
    });
  }
  if (unclear) return std::nullopt;
  return stated;
}

// Reads the first bytes of a body for the "accountId" member of its object, one byte at a time as
// they come: nothing is kept but the key and value being read. Anything it does not expect (an
// escape, another shape) ends the watch without a word.
class AccountWatch::Scan {
 public:
  static constexpr std::size_t kLongestText = 1024;

  // The account named, once it has been read whole.
  std::optional<std::string> step(char c) {
    // Bounds the watch as a whole: the first byte past kWatchedBytes ends it, whatever has been
    // read so far.
    if (++seen_ > kWatchedBytes) return stop();
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    switch (state_) {
      case State::Start:
        if (blank) return std::nullopt;
        return c == '{' ? to(State::Key) : stop();
      case State::Key:
        if (blank) return std::nullopt;
        if (c != '"') return stop();
        text_.clear();
        return to(State::InKey);
      case State::InKey:
        if (c == '"') return to(State::Colon);
        if (c == '\\' || text_.size() > kLongestText) return stop();
        text_ += c;
        return std::nullopt;
      case State::Colon:
        if (blank) return std::nullopt;
        return c == ':' ? to(State::Value) : stop();
      case State::Value:
        if (blank) return std::nullopt;
        // text_ still holds the key just read, which decides whether this value is the account or
        // one to pass over.
        if (text_ == kKey) {
          if (c != '"') return stop();
          text_.clear();
          return to(State::InAccount);
        }
        // A key that is no member of SecretaryState ends the watch, as the body then has another
        // shape.
        if (!is_state_member(text_)) return stop();
        depth_ = 0;
        // The first byte of the value already counts: it may open a string, an array or an object.
        return pass(c);
      case State::InAccount:
        if (c == '"') {
          // Done is set together with handing the text out, so an account is given at most once.
          state_ = State::Done;
          return std::move(text_);
        }
        // JSON does not allow raw control characters in a string. The length test keeps text_
        // small whatever the body holds.
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || text_.size() > kLongestText) return stop();
        text_ += c;
        return std::nullopt;
      case State::Passing: return pass(c);
      case State::InString:
        if (c == '\\') return to(State::Escape);
        // At depth 0 the string was the whole value; deeper down it was part of an array or object
        // that is still open.
        if (c == '"') return depth_ == 0 ? to(State::AfterValue) : to(State::Passing);
        return std::nullopt;
      case State::Escape: return to(State::InString);
      case State::AfterValue:
        if (blank) return std::nullopt;
        return c == ',' ? to(State::Key) : stop();
      case State::Done: return std::nullopt;
    }
    return std::nullopt;
  }

  bool done() const { return state_ == State::Done; }

 private:
  enum class State { Start, Key, InKey, Colon, Value, InAccount, Passing, InString, Escape, AfterValue, Done };
  static constexpr std::string_view kKey = records::member_key(&SecretaryState::account_id);

  static bool is_state_member(std::string_view key) {
    return key == records::member_key(&SecretaryState::version) || key == records::member_key(&SecretaryState::ip) ||
           key == records::member_key(&SecretaryState::pending_appointments);
  }

  std::optional<std::string> to(State next) {
    state_ = next;
    return std::nullopt;
  }
  std::optional<std::string> stop() { return to(State::Done); }

  // A byte of another member's value, kept track of until the value ends.
  std::optional<std::string> pass(char c) {
    // Set first as the default; the cases below that end the value or open a string replace it.
    state_ = State::Passing;
    switch (c) {
      case '"': return to(State::InString);
      case '[':
      case '{': ++depth_; return std::nullopt;
      case ']':
      case '}':
        if (depth_ == 0) return stop();  // the object ends without naming its account
        // For [1,{"a":2}] the depth goes 1, 2, 1, 0, and the last bracket ends the value. Brackets
        // inside strings never get here, since InString handles those bytes.
        return --depth_ == 0 ? to(State::AfterValue) : std::nullopt;
      // A number, true, false or null has no closing mark, so a comma at depth 0 ends it and the
      // next key follows.
      case ',': return depth_ == 0 ? to(State::Key) : std::nullopt;
      default: return std::nullopt;
    }
  }

  State state_ = State::Start;
  std::string text_;
  std::size_t depth_ = 0;
  std::size_t seen_ = 0;
};

AccountWatch::AccountWatch(std::function<bool(std::string_view)> is_clinic, std::function<void()> named,
                           std::shared_ptr<platform::http::BodySink> inner)
    : scan_(std::make_unique<Scan>()), is_clinic_(std::move(is_clinic)), named_(std::move(named)),
      inner_(std::move(inner)) {}

// Defined here, where Scan is complete, as the owning pointer needs that to delete it.
AccountWatch::~AccountWatch() = default;

void AccountWatch::write(std::string_view bytes) {
  // The bytes are read before they are passed on, so that what they name decides where they count.
  for (std::size_t i = 0; i < bytes.size() && !scan_->done(); ++i) {
    // The scan keeps its state between calls, so a name split over two writes is still read.
    // named_ runs at most once, and not at all when is_clinic_ turns the name down.
    if (const auto named = scan_->step(bytes[i]); named && is_clinic_(*named)) named_();
  }
  if (inner_) inner_->write(bytes);
}

// Also true when the scan gave up without a name. A body that ends early can leave it false.
bool AccountWatch::decided() const { return scan_->done(); }

platform::http::MultipartSink::Limits add_paper_form_limits() {
  platform::http::MultipartSink::Limits limits;
  limits.parts = 1024;
  limits.field_bytes = kFormTextLimit;
  limits.file_bytes = kFormDataLimit;
  limits.text_bytes = kFormTextLimit;
  limits.data_bytes = kFormDataLimit;
  // A form over its limits gets the same status as the other malformed forms.
  limits.over_limit_status = 400;
  return limits;
}

// Moves the contents out of `parts`, so the caller must not use them afterwards. "files" may occur
// any number of times, or not at all, and keeps its order.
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
    // The first part of a name wins: unknown and repeated fields are skipped before the checks
    // below, so a faulty repeat refuses nothing.
    if (!slot || *slot) continue;
    if (part.filename) refuse_form(fmt::format("Field `{}` must be text, not a file", part.name));
    if (!platform::http::valid_utf8(part.value)) refuse_form(fmt::format("Field `{}` is not UTF-8 text", part.name));
    *slot = std::move(part.value);
  }
  // A field sent with empty text counts as present; just one that never came is missing.
  if (!patient_id) refuse_form("Field `patientId` is missing");
  if (!tests) refuse_form("Field `tests` is missing");
  form.patient_id = std::move(*patient_id);
  form.tests = std::move(*tests);
  return form;
}

}  // namespace quillon::lan
