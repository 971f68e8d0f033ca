/*
 * Takes in request bodies piece by piece through a chain of sinks, each with write for the bytes
 * and finish for the end. A decoding sink undoes gzip, deflate, brotli or zstd in small steps and
 * hands the result, under a cap, to an inner sink that keeps it in memory, in a file or as the
 * parts of a form. Limits are checked before bytes are stored, and a breach is thrown as
 * RequestRefused with the HTTP status to send. finish must follow the last write, because a body
 * cut short is noticed there. Decoder memory can be charged to a shared account, which turns a
 * shortage into a refusal.
 */
#include "platform/http/body.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <brotli/decode.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
// For the allocation functions of a decoder (exported by every libzstd the program loads).
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <fmt/format.h>

#include "platform/shared_library.hpp"
#include "utils/error.hpp"
#include "utils/log.hpp"

namespace quillon::platform::http {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBodyLogTarget = "tellaro_quillon::platform::http";
// Decoded bytes produced per step: what a compressed body may occupy in memory at once.
constexpr std::size_t kDecodeStep = 16 * 1024;
// zstd frames may ask for windows up to 2 GiB; 8 MiB covers every encoder's default level.
constexpr int kZstdWindowLogMax = 23;

// The brotli and zstd decoders, loaded for the first body that uses them: most requests use neither.
struct Brotli {
  // The types come from the library's own header, so a call through a pointer is checked like a
  // direct one, while nothing here needs the library at link time. The pointers are null until
  // brotli() has resolved them.
  decltype(&::BrotliDecoderCreateInstance) create = nullptr;
  decltype(&::BrotliDecoderDestroyInstance) destroy = nullptr;
  decltype(&::BrotliDecoderDecompressStream) decompress = nullptr;
  decltype(&::BrotliDecoderIsFinished) is_finished = nullptr;
};
struct Zstd {
  decltype(&::ZSTD_createDStream_advanced) create = nullptr;
  decltype(&::ZSTD_freeDStream) free = nullptr;
  decltype(&::ZSTD_DCtx_setParameter) set_parameter = nullptr;
  decltype(&::ZSTD_decompressStream) decompress = nullptr;
  decltype(&::ZSTD_isError) is_error = nullptr;
};

// A decoder whose library cannot be had makes its coding unreadable, as a corrupt body is: the
// sender hears which coding to leave out, and the log says why (once).
template <class Functions>
const Functions& decoder(const LoadedFunctions<Functions>& loaded, std::string_view coding) {
  // An empty failure text means that the library was loaded and its functions found.
  if (loaded.failure.empty()) return loaded.functions;
  // The function is a template, so each set of functions has its own flag: a missing brotli and a
  // missing zstd are logged once each, while the exception below is thrown for every body
  // affected.
  static std::once_flag logged;
  std::call_once(logged, [&] { logging::error(kBodyLogTarget, "{} bodies cannot be decoded: {}", coding, loaded.failure); });
  throw RequestRefused(400, fmt::format("Content encoding error: {} decoder not available", coding));
}

const Brotli& brotli() {
  const auto& loaded = load_once<Brotli>("libbrotlidec.so.1", [](SharedLibrary& library, Brotli& brotli) {
    library.resolve("BrotliDecoderCreateInstance", brotli.create);
    library.resolve("BrotliDecoderDestroyInstance", brotli.destroy);
    library.resolve("BrotliDecoderDecompressStream", brotli.decompress);
    library.resolve("BrotliDecoderIsFinished", brotli.is_finished);
  });
  return decoder(loaded, "br");
}

const Zstd& zstd() {
  const auto& loaded = load_once<Zstd>("libzstd.so.1", [](SharedLibrary& library, Zstd& zstd) {
    library.resolve("ZSTD_createDStream_advanced", zstd.create);
    library.resolve("ZSTD_freeDStream", zstd.free);
    library.resolve("ZSTD_DCtx_setParameter", zstd.set_parameter);
    library.resolve("ZSTD_decompressStream", zstd.decompress);
    library.resolve("ZSTD_isError", zstd.is_error);
  });
  return decoder(loaded, "zstd");
}

[[noreturn]] void too_large() { throw RequestRefused(413, "Payload too large"); }
[[noreturn]] void undecodable(std::string_view coding) {
  throw RequestRefused(400, fmt::format("The body is not valid {} data", coding));
}

std::string lower(std::string_view text) {
  std::string result(text);
  // tolower is undefined for negative values, and a plain char above 127 can be negative, hence
  // the cast.
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // The result is a view into the caller's text and is valid no longer than that text.
  return text;
}

// The memory a decoder takes, counted against an account when there is one: an allocation past it
// fails inside the decoder, and the body is then refused with 503 rather than as undecodable.
class DecoderMemory {
 public:
  // A null account means that memory is not counted; allocation then goes straight to malloc.
  explicit DecoderMemory(std::shared_ptr<MemoryAccount> account) : account_(std::move(account)) {}
  DecoderMemory(const DecoderMemory&) = delete;
  DecoderMemory& operator=(const DecoderMemory&) = delete;

  // The allocation functions the decoders take, with this as their opaque pointer.
  static void* allocate(void* self, std::size_t size) {
    auto& memory = *static_cast<DecoderMemory*>(self);
    // The size is stored in front of the block, because release gets an address alone and must
    // know how much to give back. With a 16-byte header, a request for 1000 bytes charges 1016.
    const std::size_t total = size + kHeader;
    if (memory.account_ && !memory.account_->take(total)) {
      // Remembered because the decoder reports just a general failure afterwards; refuse reads the
      // flag to choose the status.
      memory.spent_ = true;
      return nullptr;
    }
    void* block = std::malloc(total);
    if (!block) {
      // The charge was taken before malloc was tried, so a failed malloc has to return it.
      if (memory.account_) memory.account_->give_back(total);
      return nullptr;
    }
    *static_cast<std::size_t*>(block) = total;
    return static_cast<char*>(block) + kHeader;
  }
  static void release(void* self, void* address) {
    if (!address) return;
    auto& memory = *static_cast<DecoderMemory*>(self);
    // Steps back over the header to the address that malloc returned. The size must be read before
    // the block is freed.
    char* block = static_cast<char*>(address) - kHeader;
    if (memory.account_) memory.account_->give_back(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
  }
  static voidpf allocate_for_zlib(voidpf self, uInt items, uInt size) {
    // Widened before multiplying, as the product of two 32-bit numbers could wrap and give zlib a
    // block that is too small.
    return allocate(self, static_cast<std::size_t>(items) * size);
  }
  static void release_for_zlib(voidpf self, voidpf address) { release(self, address); }

  // A decoder failed: for want of memory within the account (503), or for its data (400).
  [[noreturn]] void refuse(std::string_view coding) const {
    // The account is asked about first: a decoder that ran out of room also reports an error, and
    // blaming the data would tell the sender that a valid body is corrupt.
    if (spent_) refuse_for_want_of_room();
    undecodable(coding);
  }

 private:
  // Room before each block for its size, keeping the block's alignment.
  static constexpr std::size_t kHeader = alignof(std::max_align_t);

  std::shared_ptr<MemoryAccount> account_;
  bool spent_ = false;
};

// Passes decoded bytes on under the cap.
class DecodedOutput {
 public:
  DecodedOutput(std::uint64_t cap, std::shared_ptr<BodySink> inner) : cap_(cap), inner_(std::move(inner)) {}
  // Adds first and checks before passing on, so the inner sink does not receive the chunk that
  // crosses the cap. With a cap of 100, a chunk of 60 goes through and a following one of 50 makes
  // 110 and is refused with 413.
  void put(const char* data, std::size_t size) {
    if (size == 0) return;
    total_ += size;
    if (total_ > cap_) too_large();
    inner_->write(std::string_view(data, size));
  }
  // For finish, which the decoding sinks pass on once they have found their own stream complete.
  BodySink& inner() { return *inner_; }

 private:
  std::uint64_t cap_;
  std::uint64_t total_ = 0;
  std::shared_ptr<BodySink> inner_;
};

class IdentitySink : public BodySink {
 public:
  IdentitySink(std::uint64_t cap, std::shared_ptr<BodySink> inner) : out_(cap, std::move(inner)) {}
  void write(std::string_view bytes) override { out_.put(bytes.data(), bytes.size()); }
  void finish() override { out_.inner().finish(); }

 private:
  DecodedOutput out_;
};

// Handles gzip and both forms of deflate with one inflate stream. The stream keeps a pointer to
// memory_, so the object must stay at its address once started.
class ZlibSink : public BodySink {
 public:
  ZlibSink(bool gzip, std::uint64_t cap, std::shared_ptr<BodySink> inner, std::shared_ptr<MemoryAccount> account)
      : gzip_(gzip), out_(cap, std::move(inner)), memory_(std::move(account)) {}
  ~ZlibSink() override {
    // Runs before the members are destroyed, so zlib can still return its blocks through memory_.
    if (started_) inflateEnd(&stream_);
  }

  void write(std::string_view bytes) override {
    // An empty piece is skipped, as start needs real bytes to recognise the format.
    if (bytes.empty()) return;
    if (!started_) start(bytes);
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream_.avail_in = static_cast<uInt>(bytes.size());
    while (stream_.avail_in > 0) {
      if (ended_) {
        // Another gzip member may follow; anything else after the end is not this coding.
        if (!gzip_) undecodable(name());
        // The reset keeps the allocated state and the chosen format and prepares for a new header.
        // Two gzip files joined together thus decode to their contents joined together.
        if (inflateReset(&stream_) != Z_OK) memory_.refuse(name());
        ended_ = false;
      }
      stream_.next_out = reinterpret_cast<Bytef*>(output_.data());
      stream_.avail_out = static_cast<uInt>(output_.size());
      const int result = inflate(&stream_, Z_NO_FLUSH);
      // Z_BUF_ERROR just says that this call made no progress and is judged below; other results
      // mean bad data or a failed allocation, which refuse tells apart.
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) memory_.refuse(name());
      out_.put(output_.data(), output_.size() - stream_.avail_out);
      if (result == Z_STREAM_END) ended_ = true;
      // No progress although there was room for output: more output space would not help, so the
      // data is at fault.
      if (result == Z_BUF_ERROR && stream_.avail_out != 0) undecodable(name());
    }
  }

  void finish() override {
    // Catches a body that stops before the end of its stream, and an empty one, which is not a
    // valid stream in either coding. The inner sink is then not finished.
    if (!started_ || !ended_) undecodable(name());
    out_.inner().finish();
  }

 private:
  std::string_view name() const { return gzip_ ? "gzip" : "deflate"; }

  // "deflate" is meant as zlib-wrapped, but raw deflate is common; the zlib header tells them
  // apart (its check bits make a multiple of 31).
  void start(std::string_view first) {
    // In zlib's convention 15 is the largest window, adding 16 selects the gzip wrapper, and a
    // negative number means raw deflate without a header.
    int window = 15 + 16;
    if (!gzip_) {
      // The low four bits of the first byte must be 8, the deflate method. For example, 78 9C
      // passes: 0x789C is 30876, which is 31 times 996. With fewer than two bytes to look at, the
      // wrapped form is assumed.
      const bool wrapped = first.size() >= 2 && (static_cast<unsigned char>(first[0]) & 0x0F) == 8 &&
                           ((static_cast<unsigned char>(first[0]) << 8) | static_cast<unsigned char>(first[1])) % 31 == 0;
      window = wrapped || first.size() < 2 ? 15 : -15;
    }
    // Has to be set before inflateInit2, which makes its first allocation through these functions.
    stream_.zalloc = &DecoderMemory::allocate_for_zlib;
    stream_.zfree = &DecoderMemory::release_for_zlib;
    stream_.opaque = &memory_;
    const int started = inflateInit2(&stream_, window);
    if (started == Z_MEM_ERROR) memory_.refuse(name());
    if (started != Z_OK) throw Error("zlib could not start");
    // Set after success alone, so the destructor does not end a stream that was not set up.
    started_ = true;
  }

  bool gzip_;
  DecodedOutput out_;
  DecoderMemory memory_;
  z_stream stream_{};
  bool started_ = false;
  bool ended_ = false;
  std::array<char, kDecodeStep> output_{};
};

// The brotli and zstd sinks load their library with the first byte they are given, so that a
// missing one refuses the body as it is read, whoever made the sink.
class BrotliSink : public BodySink {
 public:
  BrotliSink(std::uint64_t cap, std::shared_ptr<BodySink> inner, std::shared_ptr<MemoryAccount> account)
      : out_(cap, std::move(inner)), memory_(std::move(account)) {}
  ~BrotliSink() override {
    // A state exists only after start has set brotli_, so the pointer is valid here.
    if (state_) brotli_->destroy(state_);
  }

  void write(std::string_view bytes) override {
    start();
    auto next_in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t available_in = bytes.size();
    // One call fills at most one output buffer. When the decoder asks for more output space, no
    // branch below returns and the loop goes round with an empty buffer; next_in and available_in
    // carry the position in the input.
    while (true) {
      auto next_out = reinterpret_cast<std::uint8_t*>(output_.data());
      std::size_t available_out = output_.size();
      const auto result =
          brotli_->decompress(state_, &available_in, &next_in, &available_out, &next_out, nullptr);
      out_.put(output_.data(), output_.size() - available_out);
      if (result == BROTLI_DECODER_RESULT_ERROR) memory_.refuse("br");
      if (result == BROTLI_DECODER_RESULT_SUCCESS) {
        // A brotli stream ends once, so bytes left over after its end make the body invalid.
        if (available_in > 0) undecodable("br");
        return;
      }
      if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return;
    }
  }

  void finish() override {
    // A body without bytes arrives here with no decoder. Starting one gives the empty body the
    // same answers as others: refused for a missing library, or as undecodable because the stream
    // has not finished.
    start();
    if (!brotli_->is_finished(state_)) undecodable("br");
    out_.inner().finish();
  }

 private:
  void start() {
    if (state_) return;
    // Throws when the library cannot be loaded. state_ is still null then, so the destructor has
    // nothing to release.
    brotli_ = &brotli();
    state_ = brotli_->create(&DecoderMemory::allocate, &DecoderMemory::release, &memory_);
    if (!state_) memory_.refuse("br");
  }

  DecodedOutput out_;
  DecoderMemory memory_;
  const Brotli* brotli_ = nullptr;
  BrotliDecoderState* state_ = nullptr;
  std::array<char, kDecodeStep> output_{};
};

// Decodes one or more zstd frames, one after the other; frame_done_ tells whether the last one
// seen is complete.
class ZstdSink : public BodySink {
 public:
  ZstdSink(std::uint64_t cap, std::shared_ptr<BodySink> inner, std::shared_ptr<MemoryAccount> account)
      : out_(cap, std::move(inner)), memory_(std::move(account)) {}
  ~ZstdSink() override {
    if (stream_) zstd_->free(stream_);
  }

  void write(std::string_view bytes) override {
    start();
    ZSTD_inBuffer input{bytes.data(), bytes.size(), 0};
    while (true) {
      ZSTD_outBuffer output{output_.data(), output_.size(), 0};
      // Needed for the case where the output fills the buffer exactly. Say a frame yields 16384
      // bytes and the call returns 0: the full buffer forces another round, which moves nothing
      // and returns a nonzero hint. As neither position advanced, frame_done_ stays true.
      const std::size_t consumed_before = input.pos;
      // Zero means that a frame was fully decoded and flushed; other values that are not errors
      // are a hint of how much input to offer next.
      const std::size_t result = zstd_->decompress(stream_, &output, &input);
      if (zstd_->is_error(result)) memory_.refuse("zstd");
      out_.put(output_.data(), output.pos);
      // A call that neither reads nor writes after the frame's end (its output filled the buffer
      // exactly) leaves the frame complete.
      if (result == 0) {
        frame_done_ = true;
      } else if (output.pos > 0 || input.pos > consumed_before) {
        frame_done_ = false;
      }
      // Done with this input once it is consumed and the decoder holds nothing more to flush.
      if (input.pos == input.size && output.pos < output.size) return;
    }
  }

  void finish() override {
    start();
    // False for an empty body and for one that stops in the middle of a frame, including a second
    // frame that was begun and not completed.
    if (!frame_done_) undecodable("zstd");
    out_.inner().finish();
  }

 private:
  void start() {
    if (stream_) return;
    zstd_ = &zstd();
    stream_ = zstd_->create({&DecoderMemory::allocate, &DecoderMemory::release, &memory_});
    if (!stream_) memory_.refuse("zstd");
    // The limit is a power of two: 23 allows a window of 8388608 bytes. A frame that asks for more
    // fails in decompress, before a window of that size is allocated.
    zstd_->set_parameter(stream_, ZSTD_d_windowLogMax, kZstdWindowLogMax);
  }

  DecodedOutput out_;
  DecoderMemory memory_;
  const Zstd* zstd_ = nullptr;
  ZSTD_DStream* stream_ = nullptr;
  bool frame_done_ = false;
  std::array<char, kDecodeStep> output_{};
};

// In `folder`, which is made (0700) when missing.
TemporaryFile private_temporary(const fs::path& folder, std::string_view prefix) {
  std::error_code error;
  // The error code overload does not throw; a folder that cannot be examined counts as missing.
  // The mode is set just for a folder found missing here, so one that exists keeps its own
  // permissions.
  if (!fs::is_directory(folder, error)) {
    fs::create_directories(folder, error);
    ::chmod(folder.c_str(), 0700);
  }
  return TemporaryFile(folder, prefix);
}

}  // namespace

MemorySink::~MemorySink() { release(); }

// May be called more than once: the charge is zeroed after it is returned, so the destructor gives
// back nothing twice. The swap with an empty string frees the buffer, which clear would keep.
void MemorySink::release() {
  if (account_) account_->give_back(charged_);
  charged_ = 0;
  std::string().swap(text_);
}

void MemorySink::write(std::string_view bytes) {
  // Checked against the size after the append, so the text does not grow past the cap even for a
  // moment.
  if (text_.size() + bytes.size() > cap_) too_large();
  make_room(text_.size() + bytes.size());
  text_ += bytes;
}

void MemorySink::make_room(std::uint64_t size) {
  if (size <= text_.capacity()) return;
  // Doubling keeps the number of moves low as a body grows. With a capacity of 40, a needed size
  // of 50 and a cap of 1000, the room is 80; with a cap of 60 it is 60. The size was checked
  // against the cap, so the result is large enough.
  const std::uint64_t room = std::min<std::uint64_t>(cap_, std::max<std::uint64_t>(size, 2 * text_.capacity()));
  // The old text and the new room live side by side while the text moves: both count.
  if (account_) account_->take_or_refuse(room);
  {
    // A fresh string gets exactly the room asked for (reserve on a grown one may double instead).
    std::string grown;
    grown.reserve(static_cast<std::size_t>(room));
    grown.append(text_);
    // After the swap the old buffer belongs to grown and is freed at the end of the block, before
    // its charge is returned below.
    text_.swap(grown);
  }
  if (account_) account_->give_back(charged_);
  // Records what was taken for the present buffer, for the next move or for release to give back.
  charged_ = room;
}

FileSink::FileSink(const fs::path& folder, std::uint64_t cap, std::string_view prefix)
    : file_(private_temporary(folder, prefix)), cap_(cap) {}

void FileSink::write(std::string_view bytes) {
  // The file's own size serves as the running total, so the refusal comes before the bytes reach
  // the disk.
  if (file_.size() + bytes.size() > cap_) too_large();
  file_.write(bytes);
}

// Nothing is held back here: write has already passed every byte to the file.
void FileSink::finish() {}

// A missing or empty header means that the body is not encoded. Matching ignores case and
// surrounding blanks. An unknown name gives no value, and so does a list such as "gzip, br",
// because the header is compared as a whole.
std::optional<ContentCoding> content_coding(std::optional<std::string_view> header_value) {
  if (!header_value) return ContentCoding::Identity;
  const std::string name = lower(trim(*header_value));
  if (name == "identity" || name.empty()) return ContentCoding::Identity;
  if (name == "gzip" || name == "x-gzip") return ContentCoding::Gzip;
  if (name == "deflate") return ContentCoding::Deflate;
  if (name == "br") return ContentCoding::Brotli;
  if (name == "zstd") return ContentCoding::Zstd;
  return std::nullopt;
}

// The cap is on the decoded size, which is what keeps a small compressed body from growing without
// bound. The account pays for decoder memory alone, so the identity case has no use for it.
std::shared_ptr<BodySink> decoding_sink(ContentCoding coding, std::uint64_t decoded_cap, std::shared_ptr<BodySink> inner,
                                        std::shared_ptr<MemoryAccount> account) {
  switch (coding) {
    case ContentCoding::Gzip: return std::make_shared<ZlibSink>(true, decoded_cap, std::move(inner), std::move(account));
    case ContentCoding::Deflate:
      return std::make_shared<ZlibSink>(false, decoded_cap, std::move(inner), std::move(account));
    case ContentCoding::Brotli: return std::make_shared<BrotliSink>(decoded_cap, std::move(inner), std::move(account));
    case ContentCoding::Zstd: return std::make_shared<ZstdSink>(decoded_cap, std::move(inner), std::move(account));
    case ContentCoding::Identity: break;
  }
  return std::make_shared<IdentitySink>(decoded_cap, std::move(inner));
}

// ---------------------------------------------------------------------------------------------

namespace {

// The parameters of a header value such as `form-data; name="a"; filename="b.pdf"`, after its
// first item. Keys are lower-cased; quoted values are unescaped.
std::vector<std::pair<std::string, std::string>> header_parameters(std::string_view value) {
  std::vector<std::pair<std::string, std::string>> parameters;
  // The part before the first semicolon is not a parameter and is skipped. Without a semicolon
  // find returns npos, the loop does not run and the list is empty.
  std::size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    const std::size_t key_start = i;
    while (i < value.size() && value[i] != '=' && value[i] != ';') ++i;
    std::string key = lower(trim(value.substr(key_start, i - key_start)));
    std::string text;
    if (i < value.size() && value[i] == '=') {
      ++i;
      while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
      if (i < value.size() && value[i] == '"') {
        ++i;
        while (i < value.size() && value[i] != '"') {
          // A backslash is dropped and the character after it taken as it is, so \" adds a quote
          // and does not end the value. A semicolon inside the quotes is kept too, which splitting
          // at semicolons would break.
          if (value[i] == '\\' && i + 1 < value.size()) ++i;
          text += value[i++];
        }
        // Steps over the closing quote, unless the text ended without one; what stands between it
        // and the next semicolon is ignored.
        if (i < value.size()) ++i;
        while (i < value.size() && value[i] != ';') ++i;
      } else {
        const std::size_t start = i;
        while (i < value.size() && value[i] != ';') ++i;
        text = std::string(trim(value.substr(start, i - start)));
      }
    }
    // A name without an equals sign is kept with an empty value. An empty name, as two semicolons
    // in a row produce, is left out.
    if (!key.empty()) parameters.emplace_back(std::move(key), std::move(text));
    if (i >= value.size() || value[i] != ';') break;
  }
  return parameters;
}

// The first match wins when a name is repeated. The pointer leads into the vector, so the vector
// must outlive its use; null means that the name is absent.
const std::string* parameter(const std::vector<std::pair<std::string, std::string>>& parameters, std::string_view key) {
  for (const auto& [name, value] : parameters) {
    if (name == key) return &value;
  }
  return nullptr;
}

// RFC 5987 `UTF-8''%e2%82%ac.pdf`.
std::optional<std::string> extended_value(std::string_view text) {
  // What stands before the two quotes is not used; without them there is no value and the caller
  // falls back to the plain file name.
  const auto quote = text.find("''");
  if (quote == std::string_view::npos) return std::nullopt;
  std::string out;
  for (std::size_t i = quote + 2; i < text.size(); ++i) {
    // Both digits must lie within the text; a percent sign without two hex digits after it is
    // copied as it is. In the example above, %e2%82%ac becomes the three bytes of the euro sign,
    // followed by .pdf.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
  const auto semicolon = content_type.find(';');
  // Without a semicolon the position is npos and substr takes the whole text, so the bare type
  // still compares equal; it then fails below for want of a boundary.
  if (lower(trim(content_type.substr(0, semicolon))) != "multipart/form-data") return std::nullopt;
  const auto parameters = header_parameters(content_type);
  const std::string* boundary = parameter(parameters, "boundary");
  // MIME allows a boundary of at most 70 characters. An empty one would make every line that
  // begins with two dashes a delimiter.
  if (!boundary || boundary->empty() || boundary->size() > 70) return std::nullopt;
  // A quoted value could contain a line break, which cannot be part of a delimiter line.
  if (boundary->find_first_of("\r\n") != std::string::npos) return std::nullopt;
  return *boundary;
}

// A state machine over a buffer of unread bytes. It accepts the body cut at arbitrary points,
// because a delimiter or header that is incomplete stays in the buffer until the next write.
class MultipartSink::Parser {
 public:
  Parser(std::string boundary, fs::path folder, MultipartSink::Limits limits, std::vector<Part>& parts)
      : delimiter_("\r\n--" + boundary), folder_(std::move(folder)), limits_(limits), parts_(parts) {
    // The first delimiter has no line break before it: one is put in front of the body.
    pending_ = "\r\n";
  }

  void write(std::string_view bytes) {
    pending_ += bytes;
    // The steps go on as long as they make progress; one write may complete several parts or none.
    while (step()) {
    }
  }

  void finish() {
    // Only the closing delimiter leads to End, so a form cut off anywhere before it is refused
    // here, even if its parts so far look whole.
    if (state_ != State::End) throw RequestRefused(400, "The multipart body ends before its closing boundary");
  }

 private:
  // Preamble leads to AfterDelimiter, then Headers and Body follow for each part and return to
  // AfterDelimiter, until two dashes there lead to End.
  enum class State { Preamble, AfterDelimiter, Headers, Body, End };

  // One step of parsing over pending_; false when more bytes are needed.
  bool step() {
    switch (state_) {
      case State::Preamble: {
        const auto found = pending_.find(delimiter_);
        if (found == std::string::npos) {
          // Text before the first delimiter is thrown away, apart from an end that may be the
          // start of one.
          keep_tail();
          return false;
        }
        pending_.erase(0, found + delimiter_.size());
        state_ = State::AfterDelimiter;
        return true;
      }
      case State::AfterDelimiter: {
        // Two bytes decide between the next part and the end, so a single one has to wait.
        if (pending_.size() < 2) return false;
        if (pending_.starts_with("--")) {
          state_ = State::End;
          pending_.clear();
          return false;
        }
        if (!pending_.starts_with("\r\n")) throw RequestRefused(400, "Malformed multipart body");
        pending_.erase(0, 2);
        state_ = State::Headers;
        return true;
      }
      case State::Headers: {
        std::size_t end = std::string::npos;
        std::size_t skip = 0;
        // A line break right at the start means that the part has no headers. begin_part then gets
        // empty text and refuses the part for its missing Content-Disposition.
        if (pending_.starts_with("\r\n")) {
          end = 0;
          skip = 2;
        } else if (const auto found = pending_.find("\r\n\r\n"); found != std::string::npos) {
          end = found;
          skip = 4;
        }
        if (end == std::string::npos) {
          // Checked here as well as below, as otherwise a header block without an end would pile
          // up in the buffer for as long as bytes arrive.
          if (pending_.size() > limits_.part_header_bytes) throw RequestRefused(400, "A multipart header is too large");
          return false;
        }
        if (end > limits_.part_header_bytes) throw RequestRefused(400, "A multipart header is too large");
        // The view points into pending_, so the part must be built before the erase that follows.
        begin_part(std::string_view(pending_).substr(0, end));
        pending_.erase(0, end + skip);
        state_ = State::Body;
        return true;
      }
      case State::Body: {
        const auto found = pending_.find(delimiter_);
        if (found == std::string::npos) {
          // All but what could be the start of a delimiter belongs to the part.
          const std::size_t keep = std::min(pending_.size(), delimiter_.size() - 1);
          // With the delimiter CR LF --ab, 6 bytes long, the last 5 bytes are held back: a
          // delimiter may have begun in them, and the next write will tell. What comes before them
          // cannot belong to one and goes to the part now, so large files do not gather in memory.
          append(std::string_view(pending_).substr(0, pending_.size() - keep));
          pending_.erase(0, pending_.size() - keep);
          return false;
        }
        // The line break before the boundary belongs to the delimiter, so it does not end up in
        // the part's data.
        append(std::string_view(pending_).substr(0, found));
        pending_.erase(0, found + delimiter_.size());
        state_ = State::AfterDelimiter;
        return true;
      }
      case State::End:
        pending_.clear();  // the epilogue is ignored
        return false;
    }
    return false;
  }

  void keep_tail() {
    // Keeps one byte less than a full delimiter: a whole one would have been found by the search
    // already.
    if (pending_.size() >= delimiter_.size()) pending_.erase(0, pending_.size() - (delimiter_.size() - 1));
  }

  void begin_part(std::string_view headers) {
    // Counted before the part is read, so a form over the limit creates no further temporary file.
    if (parts_.size() >= limits_.parts) over_limit("Too many parts in the form");
    Part part;
    bool disposed = false;
    while (!headers.empty()) {
      const auto line_end = headers.find("\r\n");
      const std::string_view line = headers.substr(0, line_end);
      // The last line has no line break after it, because the search cut the block there; the rest
      // then becomes empty and the loop ends.
      headers = line_end == std::string_view::npos ? std::string_view() : headers.substr(line_end + 2);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) throw RequestRefused(400, "Malformed multipart header");
      const std::string name = lower(trim(line.substr(0, colon)));
      const std::string_view value = trim(line.substr(colon + 1));
      if (name == "content-disposition") {
        const auto semicolon = value.find(';');
        if (lower(trim(value.substr(0, semicolon))) != "form-data") throw RequestRefused(400, "A part is not form data");
        const auto parameters = header_parameters(value);
        if (const auto* field = parameter(parameters, "name")) part.name = *field;
        // The extended form is preferred over the plain one, as it can carry names outside ASCII.
        // If it is absent or cannot be read, the plain file name is used.
        if (const auto* extended = parameter(parameters, "filename*")) part.filename = extended_value(*extended);
        if (!part.filename) {
          if (const auto* file = parameter(parameters, "filename")) part.filename = *file;
        }
        disposed = true;
      } else if (name == "content-type") {
        part.content_type = std::string(value);
      }
    }
    if (!disposed) throw RequestRefused(400, "A part has no Content-Disposition");
    // The presence of a file name, even an empty one, makes the part a file and sends its data to
    // disk; without one it is a text field kept in memory.
    if (part.filename) part.file.emplace(private_temporary(folder_, "part-"));
    parts_.push_back(std::move(part));
  }

  void append(std::string_view bytes) {
    if (bytes.empty()) return;
    // The part being filled is the last one in the list: Body is entered only after begin_part has
    // added it.
    Part& part = parts_.back();
    // The form's total is charged first and covers files and fields alike; the narrower limits for
    // one file, one field and all text follow. A piece is stored after it has passed each of them.
    count(data_bytes_, bytes.size(), limits_.data_bytes, "The form's data is too large");
    if (part.file) {
      if (part.file->size() + bytes.size() > limits_.file_bytes) over_limit("A file of the form is too large");
      part.file->write(bytes);
    } else {
      if (part.value.size() + bytes.size() > limits_.field_bytes) over_limit("A field of the form is too large");
      count(text_bytes_, bytes.size(), limits_.text_bytes, "The form's text fields are too large");
      part.value += bytes;
    }
  }

  // Adds `bytes` to a running total, refusing the form the moment it passes `limit`.
  void count(std::uint64_t& total, std::size_t bytes, std::uint64_t limit, std::string_view refusal) {
    // Written as a subtraction so that the sum cannot overflow. With a limit of 100 and a total of
    // 90, 10 bytes pass and 11 are refused.
    if (bytes > limit - std::min(total, limit)) over_limit(refusal);
    total += bytes;
  }

  [[noreturn]] void over_limit(std::string_view refusal) {
    // The caller chooses the status for a form that exceeds a limit; malformed forms are answered
    // with 400.
    throw RequestRefused(limits_.over_limit_status, std::string(refusal));
  }

  std::string delimiter_;
  fs::path folder_;
  MultipartSink::Limits limits_;
  // Refers to the list of the sink that owns this parser, which is how finished parts reach the
  // caller.
  std::vector<Part>& parts_;
  State state_ = State::Preamble;
  // Received bytes that have not been assigned yet. Each step takes from the front, so the current
  // position is its start.
  std::string pending_;
  std::uint64_t text_bytes_ = 0;
  std::uint64_t data_bytes_ = 0;
};

MultipartSink::MultipartSink(std::string boundary, fs::path folder, Limits limits)
    : parser_(std::make_unique<Parser>(std::move(boundary), std::move(folder), limits, parts_)) {}

// Defined here because the parser's type is complete in this place, which deleting it through
// unique_ptr requires.
MultipartSink::~MultipartSink() = default;

void MultipartSink::write(std::string_view bytes) { parser_->write(bytes); }

void MultipartSink::finish() { parser_->finish(); }

// The first part wins when a name is repeated, and null means that there is none. The pointer
// leads into the list, which may move as parts are added, so it should be taken after finish.
MultipartSink::Part* MultipartSink::part(std::string_view name) {
  for (auto& part : parts_) {
    if (part.name == name) return &part;
  }
  return nullptr;
}

}  // namespace quillon::platform::http
