#pragma once

#include <string>
#include <string_view>

// The same bytes in each content coding a body may arrive in.
namespace quillon::testing {

// Deflated at level 6; `window_bits` picks the framing as zlib reads it: 15 + 16 gzip,
// 15 zlib-wrapped, -15 raw.
std::string deflate_bytes_with(std::string_view bytes, int window_bits);
inline std::string gzip_bytes(std::string_view bytes) { return deflate_bytes_with(bytes, 15 + 16); }
// Zlib-wrapped, as "deflate" is sent.
inline std::string deflate_bytes(std::string_view bytes) { return deflate_bytes_with(bytes, 15); }

// At the highest quality; a lower `quality` keeps large inputs quick to compress.
std::string brotli_bytes_at(std::string_view bytes, int quality);
inline std::string brotli_bytes(std::string_view bytes) { return brotli_bytes_at(bytes, 11); }
std::string zstd_bytes(std::string_view bytes);

}  // namespace quillon::testing
