// The streaming body readers: each content coding and the multipart parser, fed hostile bytes
// in pieces whose sizes come from the input. They may refuse; they must not crash, overrun,
// pass their cap or leave a temporary file behind.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>
#include <zstd.h>

#include "driver.hpp"
#include "platform/http/body.hpp"

namespace {

namespace http = quillon::platform::http;
namespace fs = std::filesystem;

constexpr std::uint64_t kCap = 64 * 1024;

struct CappedCounter : http::BodySink {
  std::uint64_t bytes = 0;
  void write(std::string_view b) override {
    bytes += b.size();
    if (bytes > kCap) std::abort();  // the decoder let more through than its cap
  }
  void finish() override {}
};

const fs::path& scratch() {
  static const fs::path folder = [] {
    char name[] = "/tmp/quillon-fuzz-XXXXXX";
    return fs::path(mkdtemp(name));
  }();
  return folder;
}

void feed(http::BodySink& sink, std::string_view bytes, std::size_t piece) {
  try {
    for (std::size_t at = 0; at < bytes.size(); at += piece) sink.write(bytes.substr(at, piece));
    sink.finish();
  } catch (const http::RequestRefused&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned choice = data[0] % 6;
  const std::size_t piece = 1 + data[1] % 64 * 97;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  if (choice < 5) {
    const auto coding = static_cast<http::ContentCoding>(choice);
    auto counter = std::make_shared<CappedCounter>();
    feed(*http::decoding_sink(coding, kCap, counter), bytes, piece);
  } else {
    {
      http::MultipartSink::Limits limits;
      limits.file_bytes = kCap;
      limits.text_bytes = kCap / 2;
      limits.data_bytes = 2 * kCap;
      http::MultipartSink sink("XyZ", scratch(), limits);
      feed(sink, bytes, piece);
    }
    if (!fs::is_empty(scratch())) std::abort();  // a part's file outlived the form
  }
  return 0;
}

std::vector<std::string> fuzz_seeds() {
  const std::string text = "{\"name\":\"paracetamol\",\"dose\":\"500 mg\"}";
  std::vector<std::string> seeds;
  const auto add = [&](unsigned choice, const std::string& bytes) { seeds.push_back(std::string{char(choice), char(7)} + bytes); };
  add(0, text);
  for (const int window : {15 + 16, 15, -15}) {
    std::string out(256, '\0');
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, window, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    add(window == 31 ? 1 : 2, out);
  }
  // Brotli: a stream of one uncompressed meta-block holding "hello".
  add(3, std::string("\x0b\x02\x80\x68\x65\x6c\x6c\x6f\x03", 9));
  std::string zstd(ZSTD_compressBound(text.size()), '\0');
  zstd.resize(ZSTD_compress(zstd.data(), zstd.size(), text.data(), text.size(), 3));
  add(4, zstd);
  add(5,
      "--XyZ\r\nContent-Disposition: form-data; name=\"patient_id\"\r\n\r\n42\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.pdf\"\r\nContent-Type: application/pdf\r\n\r\n"
      "%PDF-1.4 bytes\r\n--XyZ--\r\n");
  return seeds;
}
