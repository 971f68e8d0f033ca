/*
 * Turns picture files into 8-bit RGB rows and RGB rows into JPEG data. Decoding picks one format
 * from the extension, reads the file into memory, checks that the content passes that format's
 * test and then hands it to stb_image. Encoding drives libjpeg through function pointers that are
 * resolved on first use. The two halves share nothing but RgbPicture. A libjpeg error leaves the C
 * code by longjmp into encode, which reports it as false plus a text, and write_jpeg turns that
 * into the thrown quillon::Error.
 */
#include "utils/helpers/image.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <jpeglib.h>

#include <fmt/format.h>

#include "platform/shared_library.hpp"
#include "utils/error.hpp"

// The decoder is compiled here, private to this file, so that its per-format tests are
// reachable: the format is chosen by the file's extension, never by the content.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_PSD
#define STBI_NO_PIC
#define STBI_FAILURE_USERMSG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wtype-limits"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace quillon::image {
namespace {

enum class Format { Jpeg, Png, Bmp, Gif, Tga, Pnm };

struct FormatEntry {
  std::string_view extension;
  Format format;
};

// Extensions are listed in lower case and without the dot, the form format_for compares against.
// Several extensions may map to one format.
constexpr std::array<FormatEntry, 11> kFormats{{
    {"jpg", Format::Jpeg}, {"jpeg", Format::Jpeg}, {"jpe", Format::Jpeg}, {"jfif", Format::Jpeg},
    {"png", Format::Png},  {"bmp", Format::Bmp},   {"gif", Format::Gif},  {"tga", Format::Tga},
    {"ppm", Format::Pnm},  {"pgm", Format::Pnm},   {"pnm", Format::Pnm},
}};

// "photo.JPG" gives ".JPG", then "jpg", then Format::Jpeg. A name without an extension, or one
// ending in a bare dot, gives fewer than two characters and so no format.
std::optional<Format> format_for(const std::filesystem::path& source) {
  std::string extension = source.extension().string();
  if (extension.size() < 2) return std::nullopt;
  extension.erase(0, 1);
  std::ranges::transform(extension, extension.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& entry : kFormats) {
    if (entry.extension == extension) return entry.format;
  }
  return std::nullopt;
}

// Each call builds a fresh context, because a test consumes bytes and the next one has to start at
// the beginning. The cast to int holds because read_whole_file refuses anything above INT_MAX
// bytes.
bool passes_test(Format format, const std::vector<unsigned char>& bytes) {
  stbi__context context;
  stbi__start_mem(&context, bytes.data(), static_cast<int>(bytes.size()));
  switch (format) {
    case Format::Jpeg: return stbi__jpeg_test(&context) != 0;
    case Format::Png: return stbi__png_test(&context) != 0;
    case Format::Bmp: return stbi__bmp_test(&context) != 0;
    case Format::Gif: return stbi__gif_test(&context) != 0;
    case Format::Tga: return stbi__tga_test(&context) != 0;
    case Format::Pnm: return stbi__pnm_test(&context) != 0;
  }
  return false;
}

// The decoder below tries the formats in this order and takes the first whose test passes. The
// signatures of all but TGA exclude each other; TGA has none, so a TGA file must also fail the
// other tests to be decoded as TGA.
bool content_is(Format format, const std::vector<unsigned char>& bytes) {
  if (!passes_test(format, bytes)) return false;
  if (format != Format::Tga) return true;
  for (Format other : {Format::Jpeg, Format::Png, Format::Bmp, Format::Gif, Format::Pnm}) {
    if (passes_test(other, bytes)) return false;
  }
  return true;
}

std::vector<unsigned char> read_whole_file(const std::filesystem::path& source) {
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error(fmt::format("Could not open {}: {}", source.string(), std::strerror(errno)));
  // Closes the descriptor on each way out, including the throws in the loop and a failed
  // allocation while the vector grows.
  std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* owned) {
    ::close(*owned);
    delete owned;
  });
  std::vector<unsigned char> bytes;
  std::array<unsigned char, 8192> buffer;
  while (true) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0) {
      // A signal that interrupts the read is no failure; the same read is simply tried again.
      if (errno == EINTR) continue;
      throw Error(fmt::format("Could not read {}: {}", source.string(), std::strerror(errno)));
    }
    if (count == 0) break;
    // stb_image takes the length as an int, so the limit is enforced here, before the bytes are
    // added.
    if (bytes.size() + static_cast<std::size_t>(count) > INT_MAX) {
      throw Error(fmt::format("The picture {} is too large", source.string()));
    }
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + count);
  }
  return bytes;
}

// libjpeg, loaded for the first picture written: a start has no use for it.
struct Jpeg {
  decltype(&::jpeg_std_error) std_error = nullptr;
  decltype(&::jpeg_CreateCompress) create_compress = nullptr;
  decltype(&::jpeg_destroy_compress) destroy_compress = nullptr;
  decltype(&::jpeg_stdio_dest) stdio_dest = nullptr;
  decltype(&::jpeg_set_defaults) set_defaults = nullptr;
  decltype(&::jpeg_set_quality) set_quality = nullptr;
  decltype(&::jpeg_start_compress) start_compress = nullptr;
  decltype(&::jpeg_write_scanlines) write_scanlines = nullptr;
  decltype(&::jpeg_finish_compress) finish_compress = nullptr;
};

// A failed load is kept as text in the result of load_once; it is turned into an exception here,
// before a caller can reach a null function pointer.
const Jpeg& jpeg_library() {
  const auto& loaded = platform::load_once<Jpeg>("libjpeg.so.62", [](platform::SharedLibrary& library, Jpeg& jpeg) {
    library.resolve("jpeg_std_error", jpeg.std_error);
    library.resolve("jpeg_CreateCompress", jpeg.create_compress);
    library.resolve("jpeg_destroy_compress", jpeg.destroy_compress);
    library.resolve("jpeg_stdio_dest", jpeg.stdio_dest);
    library.resolve("jpeg_set_defaults", jpeg.set_defaults);
    library.resolve("jpeg_set_quality", jpeg.set_quality);
    library.resolve("jpeg_start_compress", jpeg.start_compress);
    library.resolve("jpeg_write_scanlines", jpeg.write_scanlines);
    library.resolve("jpeg_finish_compress", jpeg.finish_compress);
  });
  if (!loaded.failure.empty()) throw Error(fmt::format("Could not write the JPEG file: {}", loaded.failure));
  return loaded.functions;
}

// `base` must stay the first member: libjpeg hands back only a pointer to it, and on_jpeg_error
// casts that pointer to the whole struct to reach `jump` and `message`.
struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return to it. The text is formatted before the jump,
// while the error's code and parameters are at hand, and the jump makes setjmp in encode return 1.
extern "C" void on_jpeg_error(j_common_ptr info) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
  (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->jump, 1);
}

// No C++ object with a destructor lives in this frame, so leaving it by longjmp is sound.
bool encode(const Jpeg& jpeg, std::FILE* out, const RgbPicture& picture, int quality, char* message,
            std::size_t message_size) {
  jpeg_compress_struct compress;
  JpegErrorManager errors;
  // The error manager is installed before create_compress, since creating the compressor can
  // itself fail and report through it.
  compress.err = jpeg.std_error(&errors.base);
  errors.base.error_exit = on_jpeg_error;
  errors.message[0] = '\0';
  // The direct call returns 0 and goes on to encode; a libjpeg error comes back here with 1. The
  // text is copied out because `errors` ends with this frame.
  if (setjmp(errors.jump) != 0) {
    std::snprintf(message, message_size, "%s", errors.message);
    jpeg.destroy_compress(&compress);
    return false;
  }
  // The version and struct size let the library refuse a caller built against a different header.
  // The usual jpeg_create_compress is a macro around this function, so it could not be resolved by
  // name.
  jpeg.create_compress(&compress, JPEG_LIB_VERSION, sizeof compress);
  jpeg.stdio_dest(&compress, out);
  compress.image_width = static_cast<JDIMENSION>(picture.width);
  compress.image_height = static_cast<JDIMENSION>(picture.height);
  compress.input_components = 3;
  compress.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first. The quality follows, because
  // set_defaults would overwrite the quantisation tables it chooses.
  jpeg.set_defaults(&compress);
  jpeg.set_quality(&compress, quality, TRUE);
  jpeg.start_compress(&compress, TRUE);
  // Rows are packed without padding: a width of 640 gives 1920 bytes a row, so row 2 starts at
  // byte 3840. libjpeg advances next_scanline itself as it takes rows.
  const std::size_t stride = static_cast<std::size_t>(picture.width) * 3;
  while (compress.next_scanline < compress.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.pixels.data() + compress.next_scanline * stride);
    jpeg.write_scanlines(&compress, &row, 1);
  }
  // Writes the remaining buffered data to `out`, so a full disk may show up only here and still
  // goes through the jump above. `out` is left open for the caller.
  jpeg.finish_compress(&compress);
  jpeg.destroy_compress(&compress);
  return true;
}

}  // namespace

RgbPicture decode_by_extension(const std::filesystem::path& source) {
  const auto format = format_for(source);
  if (!format) throw Error(fmt::format("The picture {} has an extension of no known image format", source.string()));
  const auto bytes = read_whole_file(source);
  if (!content_is(*format, bytes)) {
    throw Error(fmt::format("The picture {} is not in the format its extension names", source.string()));
  }
  int width = 0, height = 0, channels = 0;
  // The final 3 asks for three bytes a pixel whatever the file holds, while `channels` receives
  // the file's own count. The buffer belongs to stb_image and is released with stbi_image_free,
  // also when the copy below throws.
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 3),
      stbi_image_free);
  if (!pixels) {
    throw Error(fmt::format("The picture {} could not be decoded: {}", source.string(), stbi_failure_reason()));
  }
  RgbPicture picture;
  picture.width = width;
  picture.height = height;
  // Widened before multiplying so that the product is not computed in int. A picture of 4 by 2
  // takes 24 bytes.
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  picture.pixels.assign(pixels.get(), pixels.get() + size);
  return picture;
}

void write_jpeg(std::FILE* out, const RgbPicture& picture, int quality) {
  // encode walks the pixels by width and height without checking bounds, so the buffer must match
  // exactly: 4 by 2 needs 24 bytes, neither more nor fewer.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3) {
    throw Error("The picture to encode is empty or malformed");
  }
  const Jpeg& jpeg = jpeg_library();
  // The buffer lives here rather than in encode, so the error text outlives that frame. A quality
  // of 0 is encoded as 1, and 150 as 100.
  char message[JMSG_LENGTH_MAX + 1];
  if (!encode(jpeg, out, picture, std::clamp(quality, 1, 100), message, sizeof message)) {
    throw Error(fmt::format("Could not write the JPEG file: {}", message));
  }
}

}  // namespace quillon::image
