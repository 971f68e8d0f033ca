#pragma once

#include <cstdio>
#include <filesystem>
#include <vector>

namespace quillon::image {

// A decoded picture as 8-bit RGB rows, top row first.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
};

// Decodes the picture in `source` with the decoder that its extension names (jpg, jpeg, jpe,
// jfif, png, bmp, gif, tga, ppm, pgm, pnm; any letter case), never by sniffing the content: a
// file whose content is not in that format fails. An alpha channel is dropped, the colours
// under it kept. Throws quillon::Error.
RgbPicture decode_by_extension(const std::filesystem::path& source);

// Writes `picture` as a colour JPEG of `quality` (1 to 100; values outside are clamped) to
// `out`. Throws quillon::Error when encoding or writing fails.
void write_jpeg(std::FILE* out, const RgbPicture& picture, int quality);

}  // namespace quillon::image
