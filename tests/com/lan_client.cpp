#include "com/lan_client.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>
#include <memory>
#include <stdexcept>

#include <zlib.h>
#include <zstd.h>

#include "platform/curl.hpp"
#include "support/timing.hpp"

namespace quillon::testing {
namespace {

namespace curl = platform::curl;

// Returning fewer bytes than were passed would make curl abort the transfer, so the full count
// goes back.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Names are put in lower case so that lookups don't depend on the server's spelling. The status
// line and the closing blank line hold no colon and are skipped.
std::size_t collect_header(char* data, std::size_t size, std::size_t count, void* out) {
  const std::string line(data, size * count);
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.pop_back();
    std::string& kept = (*static_cast<std::map<std::string, std::string>*>(out))[name];
    // A repeated header is joined in order of arrival: "a" then "b" is kept as "a, b".
    kept += (kept.empty() ? "" : ", ") + value;
  }
  return size * count;
}

}  // namespace

// A transfer that breaks is reported in `failure` rather than thrown; only a body file that cannot
// be opened throws.
LanReply lan_request(std::uint16_t port, const LanRequest& request) {
  std::unique_ptr<CURL, decltype(&curl::easy_cleanup)> easy(curl::easy_init(), &curl::easy_cleanup);
  LanReply reply;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + request.target;
  // An empty "Expect:" stops curl from holding back a large body until the server agrees to take
  // it.
  curl_slist* headers = curl::slist_append(nullptr, "Expect:");
  bool has_content_type = false;
  for (const auto& header : request.headers) {
    headers = curl::slist_append(headers, header.c_str());
    if (header.rfind("Content-Type", 0) == 0) has_content_type = true;
  }
  // Curl labels a POST as a URL-encoded form by default; the bare name removes that, so a request
  // without a type really has none.
  if (!has_content_type) headers = curl::slist_append(headers, "Content-Type:");
  CURL* handle = easy.get();
  curl::easy_setopt(handle, CURLOPT_URL, url.c_str());
  // Keeps segments such as "/../" in the target, which curl would otherwise resolve before
  // sending.
  curl::easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
  // Binds the source address, so the server sees the request come from that loopback host.
  curl::easy_setopt(handle, CURLOPT_INTERFACE, request.from.c_str());
  curl::easy_setopt(handle, CURLOPT_PROXY, "");
  curl::easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl::easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L);
  // A large form on a busy machine takes longer: the bound follows the load as the request begins.
  curl::easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(scaled(std::chrono::seconds(60)).count()));
  curl::easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl::easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
  curl::easy_setopt(handle, CURLOPT_WRITEDATA, &reply.body);
  curl::easy_setopt(handle, CURLOPT_HEADERFUNCTION, collect_header);
  curl::easy_setopt(handle, CURLOPT_HEADERDATA, &reply.headers);
  // Declared outside the branch because curl reads from the file during the transfer, long after
  // the branch ends.
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(nullptr, &std::fclose);
  if (request.body_file) {
    file.reset(std::fopen(request.body_file->c_str(), "rb"));
    if (!file) throw std::runtime_error("cannot read " + request.body_file->string());
    curl::easy_setopt(handle, CURLOPT_POST, 1L);
    curl::easy_setopt(handle, CURLOPT_READDATA, file.get());
    curl::easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(std::filesystem::file_size(*request.body_file)));
  } else if (request.body) {
    // With the size given, zero bytes inside the body are sent too. Curl keeps only the pointer,
    // so the request must outlive the transfer.
    curl::easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl::easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
  }
  // HEAD needs its own option, or curl would wait for a body that never comes. For other methods
  // only the verb is replaced: a PUT with a body is sent like a POST.
  if (request.method == "HEAD") {
    curl::easy_setopt(handle, CURLOPT_NOBODY, 1L);
  } else if (request.method != (request.body || request.body_file ? "POST" : "GET")) {
    curl::easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  const CURLcode result = curl::easy_perform(handle);
  curl::slist_free_all(headers);
  if (result != CURLE_OK) {
    reply.failure = curl::easy_strerror(result);
    // The status may still be set here, when the answer began before the connection broke; it is 0
    // if none came.
    curl::easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
  }
  curl::easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

// Texts are inserted unescaped, so a quote in a name or the boundary in a value changes the form's
// structure. No parts gives the closing delimiter alone.
std::string form_body(const std::vector<FormPart>& parts) {
  std::string body;
  for (const auto& part : parts) {
    body += std::string("--") + kFormBoundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + part.name + "\"";
    if (part.filename) body += "; filename=\"" + *part.filename + "\"";
    body += "\r\n";
    if (!part.content_type.empty()) body += "Content-Type: " + part.content_type + "\r\n";
    body += "\r\n" + part.value + "\r\n";
  }
  body += std::string("--") + kFormBoundary + "--\r\n";
  return body;
}

namespace {

// Feeds the pieces of the bomb to `put(piece, last)`.
template <class Put>
void produce_bomb(const std::string& prefix, char fill, std::size_t count, const std::string& suffix, Put&& put) {
  // One block is reused, so memory stays small whatever the count: 150,000 bytes go out as 65,536,
  // 65,536 and 18,928.
  const std::string block(64 * 1024, fill);
  put(prefix, false);
  for (std::size_t left = count; left > 0;) {
    const std::size_t size = std::min(left, block.size());
    put(std::string_view(block.data(), size), false);
    left -= size;
  }
  // Sent even when empty, since it carries the signal to finish.
  put(suffix, true);
}

}  // namespace

std::string gzip_bomb(const std::string& prefix, char fill, std::size_t count, const std::string& suffix) {
  z_stream stream{};
  // 15 is the largest window; adding 16 selects a gzip wrapper instead of zlib's.
  deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string out;
  char buffer[64 * 1024];
  produce_bomb(prefix, fill, count, suffix, [&](std::string_view piece, bool last) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    stream.avail_in = static_cast<uInt>(piece.size());
    // A full output buffer may mean more is pending, so deflate runs again until it leaves room.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0 || (last && stream.avail_in > 0));
  });
  deflateEnd(&stream);
  return out;
}

std::string zstd_bomb(const std::string& prefix, char fill, std::size_t count, const std::string& suffix) {
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), &ZSTD_freeCCtx);
  std::string out;
  std::string buffer(ZSTD_CStreamOutSize(), '\0');
  produce_bomb(prefix, fill, count, suffix, [&](std::string_view piece, bool last) {
    ZSTD_inBuffer input{piece.data(), piece.size(), 0};
    bool finished = false;
    while (!finished) {
      ZSTD_outBuffer output{buffer.data(), buffer.size(), 0};
      const std::size_t left = ZSTD_compressStream2(context.get(), &output, &input, last ? ZSTD_e_end : ZSTD_e_continue);
      out.append(buffer.data(), output.pos);
      // While finishing, 0 means the frame is fully written; before that the result is only a
      // hint, so consumed input decides.
      finished = last ? left == 0 : input.pos == input.size;
    }
  });
  return out;
}

}  // namespace quillon::testing
