#include <fstream>
#include <iterator>
#include <map>

#include <gtest/gtest.h>

#include "helpers/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "utils/error.hpp"
#include "utils/helpers/fs.hpp"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using quillon::testing::ScopedEnv;
using quillon::testing::TempDir;

// A folder's content: every file with its bytes, every folder as "<name>/".
using Tree = std::map<std::string, std::string>;

Tree snapshot(const fs::path& folder) {
  Tree tree;
  if (!fs::exists(folder)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).generic_string();
    if (entry.is_directory()) {
      tree[name + "/"] = "";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      tree[name] = {std::istreambuf_iterator<char>(in), {}};
    }
  }
  return tree;
}

void plant(const fs::path& folder, const Tree& tree) {
  for (const auto& [name, bytes] : tree) {
    if (name.ends_with('/')) {
      fs::create_directories(folder / name);
    } else {
      fs::create_directories((folder / name).parent_path());
      std::ofstream(folder / name, std::ios::binary) << bytes;
    }
  }
}

const Tree kOldMain{
    {"assets/", ""},  {"assets/papers/", ""},     {"assets/papers/old.pdf", "old paper"},
    {".temp/", ""},   {"database/", ""},          {"database/database.v2.db", "old database"},
};
const Tree kStaged{
    {"assets/", ""},
    {"assets/papers/", ""},
    {"assets/papers/restored.pdf", "restored paper"},
    {"assets/template.pdf", "template"},
    {".temp/", ""},
    {"database/", ""},
    {"database/database.v2.db", "restored database"},
};

struct SimulatedCrash {};

class StagedRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    paths_ = ensure_app_folders();
    plant(paths_.main_dir, kOldMain);
    plant(paths_.restore_backup_dir, kStaged);
  }

  // One start of the program: the folders are ensured, then the swap runs, stopping (as a crash
  // would) after `crash_after` steps. Returns whether the start ran to its end.
  bool start(std::optional<int> crash_after) {
    ensure_app_folders();
    try {
      apply_staged_restore(paths_, [&](int step) {
        if (crash_after && step == *crash_after) throw SimulatedCrash{};
      });
      return true;
    } catch (const SimulatedCrash&) {
      return false;
    }
  }

  // Whatever point a crash hit, the staged content survives whole, in restore-backup or in main,
  // and the old content survives whole until the staged content is in main.
  void expect_nothing_lost(const std::string& when) {
    const Tree main = snapshot(paths_.main_dir);
    const bool staged_in_main = main == kStaged;
    EXPECT_TRUE(staged_in_main || snapshot(paths_.restore_backup_dir) == kStaged) << when;
    if (!staged_in_main) {
      EXPECT_TRUE(main == kOldMain || snapshot(old_main()) == kOldMain) << when;
    }
  }

  void expect_swapped(const std::string& when) {
    EXPECT_EQ(snapshot(paths_.main_dir), kStaged) << when;
    EXPECT_FALSE(fs::exists(paths_.restore_backup_dir)) << when;
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(paths_.app_dir), fs::directory_iterator{}),
              std::vector<fs::path>{paths_.main_dir})
        << when << ": nothing but main is left";
  }

  fs::path old_main() const { return paths_.app_dir / "main-old"; }

  TempDir root_;
  ScopedEnv data_home_{"XDG_DATA_HOME", (root_ / "data").string()};
  AppPaths paths_;
};

TEST_F(StagedRestore, ReplacesMainWithTheStagedFolder) {
  ASSERT_TRUE(start(std::nullopt));
  expect_swapped("one start");
}

TEST_F(StagedRestore, WithoutAStagedFolderMainStaysAsItIs) {
  fs::remove_all(paths_.restore_backup_dir);
  ASSERT_TRUE(start(std::nullopt));
  EXPECT_EQ(snapshot(paths_.main_dir), kOldMain);
}

TEST_F(StagedRestore, ACrashAfterAnyStepIsFinishedByTheNextStart) {
  // A crash after step k, then possibly a second crash after step j of the next start, then a
  // start that runs through.
  for (int first = 1; first <= 3; ++first) {
    for (int second = 0; second <= 3; ++second) {
      TearDown();
      fs::remove_all(paths_.app_dir);
      SetUp();
      const std::string when = "crash after step " + std::to_string(first) +
                               (second ? ", then after step " + std::to_string(second) : std::string());
      bool finished = start(first);
      expect_nothing_lost(when);
      if (!finished && second > 0) {
        finished = start(second);
        expect_nothing_lost(when);
      }
      if (!finished) {
        ASSERT_TRUE(start(std::nullopt)) << when;
      }
      expect_swapped(when);
    }
  }
}

TEST_F(StagedRestore, ACrashWhileRemovingTheOldMainIsFinishedByTheNextStart) {
  ASSERT_FALSE(start(2));  // the staged folder is main now; the old one waits aside
  fs::remove(old_main() / "database" / "database.v2.db");  // removal got this far
  ASSERT_TRUE(start(std::nullopt));
  expect_swapped("after a partial removal");
}

TEST_F(StagedRestore, WorksWhenMainIsMissing) {
  fs::remove_all(paths_.main_dir);
  apply_staged_restore(paths_);
  expect_swapped("main missing");
}

TEST_F(StagedRestore, RefusesToDropAMainThatHoldsFilesWhileTheOldMainWaitsAside) {
  ASSERT_FALSE(start(1));
  plant(paths_.main_dir, {{"database/database.v2.db", "written by someone"}});
  EXPECT_THROW(start(std::nullopt), Error);
  EXPECT_EQ(snapshot(paths_.main_dir / "database"),
            (Tree{{"database.v2.db", "written by someone"}}));
  EXPECT_EQ(snapshot(paths_.restore_backup_dir), kStaged);
  EXPECT_EQ(snapshot(old_main()), kOldMain);
}

}  // namespace
}  // namespace quillon
