/*
 * Follows temporary files and one temporary folder through the ways they can end: dropped, moved
 * into place over an old file, kept under their own name, or handed to another object. Each
 * block's closing brace runs the destructor, so the checks after it see what is left on disk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "utils/error.hpp"
#include "utils/helpers/temporary_file.hpp"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// Counts direct children only, hidden ones included, so a leftover part file would show.
std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Whatever way the writing ends, the folder holds the finished file under its own name or
// nothing at all.
TEST(TemporaryFile, IsGoneUnlessKeptAndAppearsWholeUnderItsName) {
  testing::TempDir dir;
  {
    TemporaryFile dropped(dir.path(), ".copy.part-");
    dropped.write("half");
    EXPECT_TRUE(fs::exists(dropped.path()));
    EXPECT_EQ((fs::status(dropped.path()).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_EQ(entries_in(dir.path()), 0u);

  testing::write_text_file(dir.path() / "report.pdf", "old");
  {
    TemporaryFile replacing(dir.path(), ".report.pdf.part-");
    replacing.write("new ");
    // Text put straight into the stream must land between the two write() calls, in call order.
    std::fputs("and streamed", replacing.stream());
    replacing.write(" bytes");
    replacing.keep_as(dir.path() / "report.pdf");
  }
  EXPECT_EQ(testing::read_text_file(dir.path() / "report.pdf"), "new and streamed bytes");
  EXPECT_EQ(entries_in(dir.path()), 1u);

  fs::path kept;
  {
    TemporaryFile file(dir.path(), "body-");
    file.write("kept");
    EXPECT_EQ(file.size(), 4u);
    kept = file.keep();
  }
  EXPECT_EQ(testing::read_text_file(kept), "kept");

  fs::path moved_from;
  {
    TemporaryFile folder = TemporaryFile::folder(dir.path(), ".restore-");
    testing::write_text_file(folder.path() / "inner" / "database.db", "x");
    TemporaryFile moved(std::move(folder));
    moved_from = moved.path();
  }
  // The object moved to owns the folder and removes it with its content.
  EXPECT_FALSE(fs::exists(moved_from));
  EXPECT_THROW(TemporaryFile(dir.path() / "missing", "body-"), Error);
}

}  // namespace
}  // namespace quillon
