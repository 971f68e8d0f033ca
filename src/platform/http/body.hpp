#pragma once

// Consumers of request bodies, fed piece by piece as the bytes arrive, so that no body is ever
// collected whole unless its consumer wants it in memory under a cap:
//
//   MemorySink        the body as a string, at most `cap` bytes
//   FileSink          the body in a new private temporary file
//   decoding_sink()   undoes a Content-Encoding (br, gzip, deflate, zstd) on the fly and
//                     refuses with 413 once the decoded bytes pass their cap
//   MultipartSink     multipart/form-data: small fields in memory, file parts in temporary files
//
// They combine: decoding_sink(coding, cap, std::make_shared<MultipartSink>(...)). A sink refuses
// by throwing RequestRefused; the core answers with its status and text.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/memory_budget.hpp"
#include "utils/helpers/temporary_file.hpp"

namespace quillon::platform::http {

// A request refused while its body is read: 400 (malformed), 413 (too large), 415 (coding or
// media type not taken).
class RequestRefused : public std::runtime_error {
 public:
  RequestRefused(unsigned status, const std::string& text) : std::runtime_error(text), status_(status) {}
  unsigned status() const { return status_; }

 private:
  unsigned status_;
};

class BodySink {
 public:
  virtual ~BodySink() = default;
  // The next bytes of the body. Throws RequestRefused to refuse.
  virtual void write(std::string_view bytes) = 0;
  // The body has ended. Throws RequestRefused to refuse (e.g. a stream cut short).
  virtual void finish() = 0;
  // The connection that feeds the sink gives it, before the first bytes, the means to refuse the
  // body from any thread while it is read (for another body's sake); a sink that has no use for it
  // lets it go.
  using Interrupt = std::function<void(unsigned status, std::string text)>;
  virtual void accept_interrupt(Interrupt) {}
};

class MemorySink : public BodySink {
 public:
  // `cap` bounds the bytes kept (413 beyond), and the memory they take: the text grows by
  // doubling as its bytes come, but never past the cap. With an `account`, the room the text
  // takes is taken from it, and a body it has no room for is refused with 503 (kBudgetSpent).
  // The core's cap bounds what is received.
  explicit MemorySink(std::uint64_t cap = UINT64_MAX, std::shared_ptr<MemoryAccount> account = nullptr)
      : cap_(cap), account_(std::move(account)) {}
  ~MemorySink() override;
  MemorySink(const MemorySink&) = delete;
  MemorySink& operator=(const MemorySink&) = delete;
  void write(std::string_view bytes) override;
  void finish() override {}
  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }
  // Drops the text and gives its room back.
  void release();

 private:
  void make_room(std::uint64_t size);

  std::uint64_t cap_;
  std::shared_ptr<MemoryAccount> account_;
  std::uint64_t charged_ = 0;
  std::string text_;
};

using quillon::TemporaryFile;

class FileSink : public BodySink {
 public:
  // At most `cap` bytes are written (413 beyond).
  FileSink(const std::filesystem::path& folder, std::uint64_t cap, std::string_view prefix = "body-");
  void write(std::string_view bytes) override;
  void finish() override;
  TemporaryFile& file() { return file_; }

 private:
  TemporaryFile file_;
  std::uint64_t cap_;
};

enum class ContentCoding { Identity, Gzip, Deflate, Brotli, Zstd };

// The coding named by a Content-Encoding value ("br", "gzip", "x-gzip", "deflate", "zstd", any
// letter case, surrounding blanks ignored). Nothing for another name; Identity for "identity"
// and for an absent header (pass nullopt).
std::optional<ContentCoding> content_coding(std::optional<std::string_view> header_value);

// A sink that decodes `coding` and passes at most `decoded_cap` decoded bytes on to `inner`
// (413 "Payload too large" beyond, before the excess is produced in memory: decoding runs in
// small steps). A corrupt or truncated stream is refused with 400, and so is a coding whose
// decoder library cannot be loaded. Identity passes through (under the same cap). With a
// `account`, the memory the decoder itself takes (a window of up to 8 MiB for zstd, 16 MiB for
// br) counts against it, and a decoder it has no room for refuses the body with 503.
std::shared_ptr<BodySink> decoding_sink(ContentCoding coding, std::uint64_t decoded_cap,
                                        std::shared_ptr<BodySink> inner,
                                        std::shared_ptr<MemoryAccount> account = nullptr);

// multipart/form-data, parsed as it streams. Parts with a filename go to temporary files; other
// parts are kept in memory. Every limit is checked as the bytes arrive: the form is refused at the
// first byte past one, never after it has been received whole.
class MultipartSink : public BodySink {
 public:
  struct Limits {
    std::size_t parts = 16;
    std::size_t field_bytes = 64 * 1024;       // one part kept in memory
    std::uint64_t file_bytes = 64 * 1024 * 1024;  // one part written to a file
    std::uint64_t text_bytes = UINT64_MAX;      // all parts kept in memory, together
    std::uint64_t data_bytes = UINT64_MAX;      // all parts' bytes together, files included
    std::size_t part_header_bytes = 8 * 1024;  // the header block of one part
    // The status of a refusal for passing one of the limits above.
    unsigned over_limit_status = 413;
  };
  struct Part {
    std::string name;                    // from Content-Disposition
    std::optional<std::string> filename; // as sent (never use it as a path)
    std::string content_type;            // "" when the part names none
    std::string value;                   // a field's bytes (parts without a file)
    std::optional<TemporaryFile> file;   // a file part's bytes
  };

  // `boundary` from multipart_boundary(); files go to `folder`.
  MultipartSink(std::string boundary, std::filesystem::path folder, Limits limits);
  MultipartSink(std::string boundary, std::filesystem::path folder) : MultipartSink(std::move(boundary), std::move(folder), Limits{}) {}
  ~MultipartSink() override;
  void write(std::string_view bytes) override;
  // 400 when the closing boundary has not been seen.
  void finish() override;

  std::vector<Part>& parts() { return parts_; }
  // The first part named `name`, if any.
  Part* part(std::string_view name);

 private:
  class Parser;
  std::unique_ptr<Parser> parser_;
  std::vector<Part> parts_;
};

// The boundary of a "multipart/form-data; boundary=..." Content-Type (quoted or not), or nothing
// when the media type is another or the boundary is missing or invalid (1-70 characters).
std::optional<std::string> multipart_boundary(std::string_view content_type);

}  // namespace quillon::platform::http
