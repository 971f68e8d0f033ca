#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/com/server/held_body.hpp"
#include "platform/http/body.hpp"
#include "utils/json/text_reader.hpp"
#include "utils/records/records.hpp"

// Reading what the secretary station sends, before any route handler runs. Every refusal is an
// http::RequestRefused carrying its status (400, 413 or 415) and a plain-text description.
namespace quillon::lan {

// A JSON body, counted after its content coding is undone.
inline constexpr std::uint64_t kJsonBodyLimit = 2'097'152;
// The add-paper form: all field data, and the text fields among it.
inline constexpr std::uint64_t kFormDataLimit = 52'428'800;
inline constexpr std::uint64_t kFormTextLimit = 2'097'152;
// Room for the form's boundaries and part headers beyond its field data, as received.
inline constexpr std::uint64_t kFormFramingAllowance = 1'048'576;

// A media type whose subtype is "json" or ends in "+json" ("application/json; charset=utf-8",
// "application/problem+json"); parameters are ignored, letter case is not significant.
bool is_json_media_type(std::optional<std::string_view> content_type);

// The coding of a Content-Encoding header: br, gzip, deflate and zstd in any letter case; any
// other value, and no header, leave the body as it is.
platform::http::ContentCoding body_coding(std::optional<std::string_view> content_encoding);

// The boundary of a form's Content-Type. Refuses 400 without a header, with one that does not
// parse, or a multipart type without a boundary; 415 for another type or another multipart
// subtype.
std::string form_boundary(std::optional<std::string_view> content_type);

// A body the JSON reader cannot read as what it must be is refused with 400 "Json deserialize
// error: " and the reader's text.
[[noreturn]] void refuse_unreadable_json(const records::ReadError& failure);

template <class Read>
decltype(auto) read_or_refuse(Read&& read) {
  try {
    return read();
  } catch (const records::ReadError& failure) {
    refuse_unreadable_json(failure);
  }
}

// The body checked whole, as read_json_payload reads it.
json::CheckedText check_json_payload(std::string_view text);

// Reads a route's JSON payload straight into its record within `allowance`.
template <class T>
T read_json_payload(json::CheckedText text, BuildAllowance& allowance) {
  return read_or_refuse(
      [&] { return records::read_json_text<T>(text, [&allowance](std::size_t bytes) { allowance.charge(bytes); }); });
}

// Reads a body as a T for its faults only, keeping no list of it (check_json_record).
template <class T>
void check_json_payload_record(json::CheckedText text) {
  read_or_refuse([&] { records::check_json_record<T>(text); });
}

// read_json_payload for a body held within no budget.
template <class T>
T read_json_payload(std::string_view text) {
  BuildAllowance allowance(text.size(), nullptr);
  return read_json_payload<T>(check_json_payload(text), allowance);
}

// The clinic account a "/connect" body names, read without building anything else: its
// "accountId" when it gives it once as a text (a member of the object, or its place in the array
// form). Nothing otherwise; reading the body whole then says what is wrong with it.
std::optional<std::string> stated_account(json::CheckedText text);

// Passes a "/connect" body on to `inner` (if any) as it arrives, and calls `named` once when its
// first bytes are a station's state naming this clinic: an object whose "accountId" member
// `is_clinic` takes, with none but the state's members before it. A station writes its
// identifier near the start of its state, so that it can be told from a stranger before its
// bookings have come.
class AccountWatch : public platform::http::BodySink {
 public:
  // The bytes read for the account; past them the watch has decided.
  static constexpr std::size_t kWatchedBytes = 64 * 1024;

  AccountWatch(std::function<bool(std::string_view)> is_clinic, std::function<void()> named,
               std::shared_ptr<platform::http::BodySink> inner);
  ~AccountWatch() override;
  void write(std::string_view bytes) override;
  void finish() override {
    if (inner_) inner_->finish();
  }
  // Whether the body named this clinic is known: nothing more is read.
  bool decided() const;

 private:
  class Scan;
  std::unique_ptr<Scan> scan_;
  std::function<bool(std::string_view)> is_clinic_;
  std::function<void()> named_;
  std::shared_ptr<platform::http::BodySink> inner_;
};

// A query string as pairs of percent-decoded texts ('+' is a space), in order. Nothing when an
// escape is malformed or a text is not UTF-8.
std::optional<std::vector<std::pair<std::string, std::string>>> parse_query(std::string_view query);

// A 32-bit signed decimal with an optional leading "+" or "-", and nothing else.
std::optional<std::int32_t> parse_i32(std::string_view text);

struct PatientQuery {
  std::string q;
  std::int32_t page = 1;
};

// The query of GET "/patient": `q` and `page`, both required, each at most once; other names are
// ignored. Refuses 400 "Query deserialize error: ...".
PatientQuery read_patient_query(std::string_view query);

struct UploadedFile {
  std::optional<std::string> filename;  // as sent; used for its extension only
  std::optional<platform::http::TemporaryFile> file;
};

struct AddPaperForm {
  std::string patient_id;
  std::string tests;
  std::vector<UploadedFile> files;
};

// What the multipart layer takes of an add-paper form, each limit checked as the bytes arrive:
// all field data at most kFormDataLimit, text parts together at most kFormTextLimit; 400 beyond.
platform::http::MultipartSink::Limits add_paper_form_limits();

// The add-paper form from its parsed parts (read under add_paper_form_limits()): the first
// "patientId" and "tests" count (both required, text), every "files" part is kept in order,
// other names are skipped. Refuses 400.
AddPaperForm read_add_paper_form(std::vector<platform::http::MultipartSink::Part>& parts);

}  // namespace quillon::lan
