#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/body.hpp"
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

// Reads a route's JSON payload; a body that is not one refuses with 400 "Json deserialize error: "
// and the reader's text.
template <class T>
T read_json_payload(std::string_view text) {
  try {
    return records::read_json_text<T>(text);
  } catch (const records::ReadError& failure) {
    throw platform::http::RequestRefused(400, std::string("Json deserialize error: ") + failure.what());
  }
}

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
