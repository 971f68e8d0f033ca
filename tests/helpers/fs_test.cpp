/*
 * Runs the file helpers on real files in temporary folders: the application's folder layout,
 * stored relative paths, paper uploads, deletion and conversion to JPEG. AppFolder points
 * XDG_DATA_HOME into its own temporary folder, so get_app_paths and the helpers built on it work
 * there. Tests that need the folders on disk call ensure_app_folders first, since get_app_paths
 * creates nothing. The picture tests write their input with stb's encoder and decode the output
 * again to check it.
 */
#include "utils/helpers/fs.hpp"

#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "helpers/scoped_env.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "utils/error.hpp"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wtype-limits"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace quillon {
namespace {

namespace fs = std::filesystem;
using quillon::testing::ScopedEnv;
using quillon::testing::TempDir;
using quillon::testing::read_text_file;
using quillon::testing::write_text_file;

// Gives bare names, not full paths, and doesn't look into subfolders. The order is unspecified, so
// compare the result's size, or a list of one name. A missing folder throws.
std::vector<fs::path> entries_of(const fs::path& folder) {
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// Each test gets its own application-data folder.
class AppFolder : public ::testing::Test {
 protected:
  // Declared first because the two members below are initialised from it; it is also destroyed
  // last, after the environment override.
  TempDir root_;
  ScopedEnv data_home_{"XDG_DATA_HOME", (root_ / "data").string()};
  // Spelled out here rather than taken from get_app_paths, so that the layout tests compare
  // against an independent value.
  fs::path app_dir_ = root_ / "data" / "com.tellaro.quillon";
};

using AppPathsLayout = AppFolder;

// Stored paths such as main/assets/papers/paper-1.pdf are resolved against this layout, so
// renaming a folder would leave them pointing nowhere.
TEST_F(AppPathsLayout, NamesTheNineFoldersAndFilesUnderTheApplicationFolder) {
  const AppPaths paths = get_app_paths();
  EXPECT_EQ(paths.app_dir, app_dir_);
  EXPECT_EQ(paths.main_dir, app_dir_ / "main");
  EXPECT_EQ(paths.restore_backup_dir, app_dir_ / "restore-backup");
  EXPECT_EQ(paths.assets_dir_path, app_dir_ / "main" / "assets");
  EXPECT_EQ(paths.assets_papers_path, app_dir_ / "main" / "assets" / "papers");
  EXPECT_EQ(paths.database_dir_path, app_dir_ / "main" / "database");
  EXPECT_EQ(paths.database_file_path, app_dir_ / "main" / "database" / "database.v2.db");
  EXPECT_EQ(paths.log_file_path, app_dir_ / "main" / "log.txt");
  EXPECT_EQ(paths.temp_dir_path, app_dir_ / "main" / ".temp");
  EXPECT_FALSE(fs::exists(app_dir_)) << "get_app_paths creates nothing";
}

// Only folders are made: no database and no log file exist after the call.
TEST_F(AppPathsLayout, FirstStartCreatesTheFiveFoldersButNoRestoreFolder) {
  const AppPaths paths = ensure_app_folders();
  for (const fs::path& folder : {paths.main_dir, paths.database_dir_path, paths.assets_dir_path,
                                 paths.assets_papers_path, paths.temp_dir_path}) {
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
  }
  EXPECT_FALSE(fs::exists(paths.restore_backup_dir));
  EXPECT_FALSE(fs::exists(paths.database_file_path));
  EXPECT_FALSE(fs::exists(paths.log_file_path));
}

TEST_F(AppPathsLayout, LaterStartsLeaveExistingFoldersAndFilesAlone) {
  const AppPaths paths = ensure_app_folders();
  write_text_file(paths.assets_papers_path / "kept.pdf", "kept");
  // The second call meets folders that already exist, which must be neither an error nor a reason
  // to clear them.
  ensure_app_folders();
  EXPECT_EQ(read_text_file(paths.assets_papers_path / "kept.pdf"), "kept");
}

TEST_F(AppPathsLayout, StartEmptiesTheUploadsFolderAndLeavesTheRestAlone) {
  const AppPaths paths = ensure_app_folders();
  write_text_file(paths.temp_dir_path / "upload-1.zip", "left by a run that ended");
  write_text_file(paths.temp_dir_path / "nested" / "upload-2.txt", "nested");
  write_text_file(paths.assets_papers_path / "kept.pdf", "kept");
  empty_temp_folder(paths);
  EXPECT_TRUE(fs::is_directory(paths.temp_dir_path));
  EXPECT_TRUE(fs::is_empty(paths.temp_dir_path));
  // owner_all is mode 0700: uploads can be read by the owner alone.
  EXPECT_EQ(fs::status(paths.temp_dir_path).permissions(), fs::perms::owner_all);
  EXPECT_EQ(read_text_file(paths.assets_papers_path / "kept.pdf"), "kept");

  // A restored main folder may come without one.
  fs::remove(paths.temp_dir_path);
  empty_temp_folder(paths);
  EXPECT_TRUE(fs::is_directory(paths.temp_dir_path));

  // Emptied in place, a folder opened to others is closed again.
  write_text_file(paths.temp_dir_path / "upload-3.txt", "left");
  // Replace sets exactly 0777. Removing the contents would leave that mode in place, so the
  // permissions have to be set again even when the folder already exists.
  fs::permissions(paths.temp_dir_path, fs::perms::all, fs::perm_options::replace);
  empty_temp_folder(paths);
  EXPECT_TRUE(fs::is_empty(paths.temp_dir_path));
  EXPECT_EQ(fs::status(paths.temp_dir_path).permissions(), fs::perms::owner_all);

  // A link in its place is replaced by a folder; what it pointed at stays.
  const fs::path elsewhere = paths.app_dir / "elsewhere";
  write_text_file(elsewhere / "kept.txt", "kept");
  // remove takes a folder only when it is empty, which the call before has ensured.
  fs::remove(paths.temp_dir_path);
  fs::create_directory_symlink(elsewhere, paths.temp_dir_path);
  empty_temp_folder(paths);
  // symlink_status looks at the entry itself. A plain is_directory would follow a link left in
  // place and pass.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(paths.temp_dir_path)));
  EXPECT_TRUE(fs::is_empty(paths.temp_dir_path));
  // Clearing through the link would have deleted this file.
  EXPECT_EQ(read_text_file(elsewhere / "kept.txt"), "kept");
}

TEST(AppPathsFailure, AFolderThatCannotBeCreatedIsAClearError) {
  TempDir root;
  // A regular file where a folder is needed stops creation even for root.
  write_text_file(root / "blocker", "");
  ScopedEnv data_home("XDG_DATA_HOME", (root / "blocker" / "data").string());
  // Caught by hand because the message matters too: it must name the folder that failed.
  try {
    ensure_app_folders();
    FAIL() << "expected an error";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("Could not create the folder"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("blocker"), std::string::npos) << error.what();
  }
}

using StoredPaths = AppFolder;

// None of these files exists, so both directions must work on the path alone, without asking the
// disk.
TEST_F(StoredPaths, ResolvingTheRelativeFormGivesBackTheFullPath) {
  const AppPaths paths = get_app_paths();
  for (const fs::path& full : {paths.assets_papers_path / "paper-1.pdf", paths.database_file_path,
                               paths.temp_dir_path / "picked image.png", paths.app_dir / "settings.json"}) {
    const std::string relative = path_relative_to_app_dir(full);
    EXPECT_FALSE(fs::path(relative).is_absolute()) << relative;
    EXPECT_EQ(resolve_app_path(relative), full);
    EXPECT_EQ(resolve_app_path_text(relative), full.string());
  }
  // Pins the stored form: forward slashes, starting at main, with no leading slash.
  EXPECT_EQ(path_relative_to_app_dir(paths.assets_papers_path / "paper-1.pdf"), "main/assets/papers/paper-1.pdf");
}

// On POSIX a backslash is an ordinary character in a name, so without conversion the whole text
// would be taken for one file name.
TEST_F(StoredPaths, BackslashSeparatorsFromWindowsBackupsResolve) {
  const AppPaths paths = get_app_paths();
  EXPECT_EQ(resolve_app_path("main\\assets\\papers\\paper-1.pdf"), paths.assets_papers_path / "paper-1.pdf");
  EXPECT_EQ(resolve_app_path("main/assets\\papers/paper-1.pdf"), paths.assets_papers_path / "paper-1.pdf");
  EXPECT_EQ(resolve_app_path_text("main\\log.txt"), paths.log_file_path.string());
}

// The application folder itself has no relative form, and main/../.. climbs above it. The "-other"
// folder shares the same beginning as text, so comparing strings without regard to separators
// would let it through. The last path is refused for being relative already.
TEST_F(StoredPaths, RelativeFormRefusesPathsOutsideTheApplicationFolder) {
  const AppPaths paths = get_app_paths();
  for (const fs::path& outside : {fs::path("/etc/passwd"), paths.app_dir, paths.main_dir / ".." / "..",
                                  fs::path(paths.app_dir.string() + "-other") / "x", fs::path("main/log.txt")}) {
    EXPECT_THROW(path_relative_to_app_dir(outside), Error) << outside;
  }
}

// A POSIX path may hold any bytes, but these forms are text. 0xff never occurs in UTF-8, and 0xc3
// needs a continuation byte where "(" stands; the well-formed Arabic name passes unchanged.
TEST_F(StoredPaths, TextFormsRefusePathsThatAreNotUtf8) {
  const AppPaths paths = get_app_paths();
  EXPECT_THROW(path_relative_to_app_dir(paths.assets_papers_path / "bad\xff.pdf"), Error);
  EXPECT_THROW(resolve_app_path_text("main/bad\xc3(.pdf"), Error);
  EXPECT_EQ(path_relative_to_app_dir(paths.assets_papers_path / "\xd9\x88\xd8\xb1\xd9\x82\xd8\xa9.pdf"),
            "main/assets/papers/\xd9\x88\xd8\xb1\xd9\x82\xd8\xa9.pdf");
}

using PaperUpload = AppFolder;

// The sender's name supplies nothing but the type, read from the last extension in any letter case
// and written in one spelling: JPG and jfif become jpeg, pnz becomes png.
TEST_F(PaperUpload, StoresAcceptedTypesUnderANewNameWithTheTypeExtension) {
  const AppPaths paths = ensure_app_folders();
  const struct {
    const char* name;
    const char* extension;
  } cases[] = {
      {"report.pdf", "pdf"},   {"photo.JPG", "jpeg"},      {"scan.jpeg", "jpeg"}, {"scan.jfif", "jpeg"},
      {"x-ray.png", "png"},    {"old.pnz", "png"},         {"page.webp", "webp"}, {"archive.tar.PDF", "pdf"},
      {"../../../etc/cron.d/job.pdf", "pdf"},  // the sender's name never reaches the file system
      {"C:\\Users\\x\\scan.png", "png"},
  };
  // A set drops duplicates, so its size matches the number of cases only if the names all differ.
  std::set<std::string> stored;
  for (const auto& c : cases) {
    const std::string bytes = std::string("content of ") + c.name;
    const auto relative = save_uploaded_paper_file(c.name, bytes);
    // Has to stop the test on failure, since the value is dereferenced below.
    ASSERT_TRUE(relative) << c.name;
    // The fixed 4 and the [89ab] are the version and variant digits of a random UUID.
    const std::regex form(std::string("main/assets/papers/paper-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.") +
                          c.extension);
    EXPECT_TRUE(std::regex_match(*relative, form)) << c.name << " -> " << *relative;
    EXPECT_EQ(read_text_file(resolve_app_path(*relative)), bytes);
    stored.insert(*relative);
  }
  EXPECT_EQ(stored.size(), std::size(cases)) << "every upload gets its own name";
  EXPECT_EQ(entries_of(paths.assets_papers_path).size(), std::size(cases)) << "no temporary file is left";
  EXPECT_FALSE(fs::exists(root_ / "etc"));
}

// A refusal is std::nullopt, not an Error. ".pdf" is a name without an extension, "report.pdf.exe"
// counts as exe, and "a.pdf/" ends in a separator and so names no file.
TEST_F(PaperUpload, RefusesOtherTypesAndMissingNamesWritingNothing) {
  const AppPaths paths = ensure_app_folders();
  const std::optional<std::string> refused[] = {
      "notes.txt", "README", std::nullopt, "", ".pdf", "report.", "report.pdf.exe", "image.gif", "papers/", "a.pdf/",
  };
  for (const auto& name : refused) {
    EXPECT_EQ(save_uploaded_paper_file(name, "bytes"), std::nullopt) << name.value_or("(no name)");
  }
  EXPECT_TRUE(entries_of(paths.assets_papers_path).empty());
}

// Unlike a refused type, a failed write throws, so a caller can tell bad input from a disk
// problem.
TEST_F(PaperUpload, AFailedWriteIsAnErrorAndLeavesNoFile) {
  // The papers folder is made at start; without it the write fails.
  const AppPaths paths = get_app_paths();
  fs::create_directories(paths.assets_dir_path);
  EXPECT_THROW(save_uploaded_paper_file("report.pdf", "bytes"), Error);
  // Empty also means that the call did not create the papers folder itself.
  EXPECT_TRUE(entries_of(paths.assets_dir_path).empty());
}

using DeleteFile = AppFolder;

TEST_F(DeleteFile, RemovesAFileInsideTheApplicationFolder) {
  const AppPaths paths = ensure_app_folders();
  const fs::path paper = paths.assets_papers_path / "paper-1.pdf";
  write_text_file(paper, "x");
  delete_file(paper);
  EXPECT_FALSE(fs::exists(paper));
}

// Holds both for a missing file and for a missing folder above it.
TEST_F(DeleteFile, AFileAlreadyMissingCountsAsRemoved) {
  const AppPaths paths = ensure_app_folders();
  EXPECT_NO_THROW(delete_file(paths.assets_papers_path / "gone.pdf"));
  EXPECT_NO_THROW(delete_file(paths.assets_papers_path / "no-folder" / "gone.pdf"));
}

// Each attempt must throw, even where there is nothing to delete: four steps up from papers lead
// to the data folder, which has no outside.txt, and that must not pass as a file already missing.
// The path through "escape" lies inside as text, so the links in its folders have to be followed
// before the check. The last two are folders inside, which are refused as well.
TEST_F(DeleteFile, NeverTouchesAFileOutsideTheApplicationFolder) {
  const AppPaths paths = ensure_app_folders();
  const fs::path outside = root_ / "outside.txt";
  write_text_file(outside, "keep");
  fs::create_directory_symlink(root_.path(), paths.assets_papers_path / "escape");
  const fs::path attempts[] = {
      outside,
      paths.assets_papers_path / ".." / ".." / ".." / ".." / "outside.txt",
      paths.assets_papers_path / "escape" / "outside.txt",
      fs::path("outside.txt"),
      paths.app_dir,
      paths.assets_papers_path,
  };
  for (const auto& attempt : attempts) EXPECT_THROW(delete_file(attempt), Error) << attempt;
  EXPECT_EQ(read_text_file(outside), "keep");
  EXPECT_TRUE(fs::is_directory(paths.assets_papers_path));
}

// Here the link is the last part of the path, and that part must not be followed: otherwise the
// call would refuse the path or reach the outside file.
TEST_F(DeleteFile, RemovesALinkInsideButNotTheFileItPointsTo) {
  const AppPaths paths = ensure_app_folders();
  const fs::path outside = root_ / "outside.txt";
  write_text_file(outside, "keep");
  const fs::path link = paths.assets_papers_path / "link.pdf";
  fs::create_symlink(outside, link);
  delete_file(link);
  // Asks about the link itself; a plain exists would also be false for a link left behind with its
  // target gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_EQ(read_text_file(outside), "keep");
}

// Pictures written by the test with stb's encoder.
void write_png(const fs::path& path, int width, int height, int channels, const std::vector<unsigned char>& pixels) {
  // The last argument is the length of a row in bytes, without padding: 20 pixels of 4 channels
  // make 80. pixels must hold height such rows. A failure here ends only this function, not the
  // calling test.
  ASSERT_NE(stbi_write_png(path.c_str(), width, height, channels, pixels.data(), width * channels), 0);
}

// pixel holds the bytes of one pixel, and its length must equal the channels passed to write_png:
// 20 by 10 with four bytes gives 800.
std::vector<unsigned char> solid(int width, int height, std::vector<unsigned char> pixel) {
  std::vector<unsigned char> pixels;
  for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), pixel.begin(), pixel.end());
  return pixels;
}

struct Decoded {
  int width = 0, height = 0;
  // Three bytes per pixel, row by row; stays empty when decoding fails.
  std::vector<unsigned char> rgb;
};

Decoded decode_jpeg_file(const fs::path& path) {
  const std::string bytes = read_text_file(path);
  EXPECT_GE(bytes.size(), 3u);
  // Needed because stb recognises formats by content and would decode a PNG under this name just
  // as well.
  EXPECT_EQ(bytes.substr(0, 3), std::string("\xff\xd8\xff")) << "a JPEG stream";
  Decoded decoded;
  int channels = 0;
  // The final 3 asks for RGB whatever the file holds, so a gray picture also arrives with three
  // bytes per pixel; channels receives the file's own count and is not used.
  unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                static_cast<int>(bytes.size()), &decoded.width, &decoded.height,
                                                &channels, 3);
  if (pixels != nullptr) {
    decoded.rgb.assign(pixels, pixels + decoded.width * decoded.height * 3);
    // stb allocated the buffer, so it is freed here once its bytes have been copied.
    stbi_image_free(pixels);
  }
  return decoded;
}

class JpegSaving : public ::testing::Test {
 protected:
  TempDir folder_;
};

TEST_F(JpegSaving, WritesTheDestinationWithTheJpgExtensionInsteadOfPng) {
  const fs::path source = folder_ / "scan.png";
  // Fully transparent red: the alpha is dropped, the colour under it kept.
  write_png(source, 20, 10, 4, solid(20, 10, {230, 20, 20, 0}));
  // Callers have to use the returned path, as it can differ from the one they passed.
  const fs::path written = save_image_as_jpeg(source, folder_ / "out.png", 90);
  EXPECT_EQ(written, folder_ / "out.jpg");
  EXPECT_FALSE(fs::exists(folder_ / "out.png"));
  const Decoded decoded = decode_jpeg_file(written);
  ASSERT_EQ(decoded.width, 20);
  ASSERT_EQ(decoded.height, 10);
  // JPEG is lossy, hence the tolerance of 12. Blending the transparent pixels onto black or white
  // would miss by far more.
  EXPECT_NEAR(decoded.rgb[0], 230, 12);
  EXPECT_NEAR(decoded.rgb[1], 20, 12);
  EXPECT_NEAR(decoded.rgb[2], 20, 12);
  EXPECT_EQ(entries_of(folder_.path()).size(), 2u) << "no temporary file is left";
}

// Also covers a one-channel picture and a destination without an extension, which gets .jpg added.
TEST_F(JpegSaving, ChoosesTheDecoderByExtensionInAnyLetterCase) {
  write_png(folder_ / "gray.PNG", 8, 8, 1, solid(8, 8, {128}));
  const fs::path png_out = save_image_as_jpeg(folder_ / "gray.PNG", folder_ / "gray-out", 25);
  EXPECT_EQ(png_out, folder_ / "gray-out.jpg");
  EXPECT_EQ(decode_jpeg_file(png_out).width, 8);

  // A real JPEG (our own output) read back through the JPEG decoder under the "jpeg" extension.
  fs::copy_file(png_out, folder_ / "again.JPEG");
  const fs::path again = save_image_as_jpeg(folder_ / "again.JPEG", folder_ / "again-out.jpg", 50);
  EXPECT_EQ(decode_jpeg_file(again).height, 8);
}

// The extension alone picks the decoder: the content is a valid PNG, but it goes to the JPEG
// decoder and fails.
TEST_F(JpegSaving, APngNamedJpgFailsToDecodeAndWritesNothing) {
  write_png(folder_ / "disguised.jpg", 4, 4, 3, solid(4, 4, {1, 2, 3}));
  EXPECT_THROW(save_image_as_jpeg(folder_ / "disguised.jpg", folder_ / "out.jpg", 25), Error);
  EXPECT_EQ(entries_of(folder_.path()), std::vector<fs::path>{"disguised.jpg"});
}

// The sources fail at different points: broken.png and empty.png hold no decodable picture,
// notes.txt and noextension have no accepted extension, and missing.png is never created. The good
// picture with a missing destination folder fails at writing.
TEST_F(JpegSaving, FailuresLeaveAnExistingDestinationUntouched) {
  write_text_file(folder_ / "out.jpg", "previous");
  write_png(folder_ / "picture.png", 4, 4, 3, solid(4, 4, {1, 2, 3}));
  // The eight bytes are the PNG signature, so the file starts like a PNG and breaks only after it.
  write_text_file(folder_ / "broken.png", std::string("\x89PNG\r\n\x1a\n", 8) + "truncated");
  write_text_file(folder_ / "empty.png", "");
  write_text_file(folder_ / "notes.txt", "text");
  write_text_file(folder_ / "noextension", "text");
  for (const char* source : {"broken.png", "empty.png", "notes.txt", "noextension", "missing.png"}) {
    EXPECT_THROW(save_image_as_jpeg(folder_ / source, folder_ / "out.jpg", 25), Error) << source;
  }
  EXPECT_THROW(save_image_as_jpeg(folder_ / "picture.png", folder_ / "no-such-folder" / "out.jpg", 25), Error);
  EXPECT_EQ(read_text_file(folder_ / "out.jpg"), "previous");
  // The five files written above plus out.jpg.
  EXPECT_EQ(entries_of(folder_.path()).size(), 6u) << "no temporary file is left";
}

TEST_F(JpegSaving, ReplacesAnExistingDestination) {
  write_text_file(folder_ / "out.jpg", "previous");
  write_png(folder_ / "picture.png", 6, 3, 3, solid(6, 3, {10, 200, 10}));
  save_image_as_jpeg(folder_ / "picture.png", folder_ / "out.jpg", 25);
  // "previous" is no JPEG, so a width of 6 can come only from the new picture.
  EXPECT_EQ(decode_jpeg_file(folder_ / "out.jpg").width, 6);
}

}  // namespace
}  // namespace quillon
