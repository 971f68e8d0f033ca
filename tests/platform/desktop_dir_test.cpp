/*
 * Checks how desktop_dir() picks a folder: first the XDG_DESKTOP_DIR variable, then the line of
 * that name in user-dirs.dirs, then Desktop in the home folder. Those tests point HOME and the XDG
 * variables into a temporary folder, so the settings of the user running them don't matter. The
 * last test hands text and a home path straight to the parser, without files or environment.
 */
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "helpers/scoped_env.hpp"
#include "platform/paths.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;
using quillon::testing::ScopedEnv;
using quillon::testing::TempDir;
using quillon::testing::write_text_file;

// What a translated desktop writes: the file that xdg-user-dirs-update keeps for the user.
constexpr std::string_view kArabicUserDirs =
    "# This file is written by xdg-user-dirs-update\n"
    "# If you want to change or add directories, just edit the line you're\n"
    "# interested in. All local changes will be retained on the next run.\n"
    "XDG_DESKTOP_DIR=\"$HOME/سطح المكتب\"\n"
    "XDG_DOWNLOAD_DIR=\"$HOME/التنزيلات\"\n"
    "XDG_DOCUMENTS_DIR=\"$HOME/المستندات\"\n";

TEST(DesktopDir, IsTheFolderTheDesktopRecordsInTheUserDirsFile) {
  TempDir root;
  const fs::path home = root / "home";
  ScopedEnv home_env("HOME", home.string());
  // The variable is taken before the file, so one inherited from the running session would decide
  // the result.
  ScopedEnv desktop_env("XDG_DESKTOP_DIR", std::nullopt);
  {
    // The file in $XDG_CONFIG_HOME.
    ScopedEnv config_env("XDG_CONFIG_HOME", (root / "config").string());
    write_text_file(root / "config" / "user-dirs.dirs", kArabicUserDirs);
    // Nothing here creates this folder, so the answer rests on the text alone: $HOME is replaced,
    // and the blank and the Arabic letters come through unchanged.
    EXPECT_EQ(desktop_dir(), home / "سطح المكتب");
  }
  for (const std::optional<std::string>& config : {std::optional<std::string>{}, std::optional<std::string>{"relative"}}) {
    // Without an absolute XDG_CONFIG_HOME, the file in ~/.config; ~/Desktop while there is none.
    ScopedEnv config_env("XDG_CONFIG_HOME", config);
    // No file exists yet in either round. The call after the write must give Bureau, so an answer
    // remembered from this call would fail there.
    EXPECT_EQ(desktop_dir(), home / "Desktop");
    write_text_file(home / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
    EXPECT_EQ(desktop_dir(), home / "Bureau");
    // Without this, the round with the relative path would find Bureau where it expects Desktop.
    fs::remove(home / ".config" / "user-dirs.dirs");
  }
}

TEST(DesktopDir, AnExplicitXdgDesktopDirComesBeforeTheFile) {
  TempDir root;
  ScopedEnv home_env("HOME", (root / "home").string());
  ScopedEnv config_env("XDG_CONFIG_HOME", (root / "config").string());
  // The file is valid and names another folder, so only the variable can give the expected result.
  write_text_file(root / "config" / "user-dirs.dirs", kArabicUserDirs);
  ScopedEnv desktop_env("XDG_DESKTOP_DIR", (root / "elsewhere").string());
  EXPECT_EQ(desktop_dir(), root / "elsewhere");
}

TEST(DesktopDir, FallsBackToDesktopInHomeWhenTheFileNamesNoUsableFolder) {
  TempDir root;
  const fs::path home = root / "home";
  ScopedEnv home_env("HOME", home.string());
  ScopedEnv desktop_env("XDG_DESKTOP_DIR", std::nullopt);
  ScopedEnv config_env("XDG_CONFIG_HOME", (root / "config").string());
  // An unquoted value is not accepted, and the download line, though well formed, must not stand
  // in for the desktop one.
  write_text_file(root / "config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=Desktop\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
  EXPECT_EQ(desktop_dir(), home / "Desktop");
}

struct UserDirsCase {
  const char* what;
  std::string text;
  // Empty when the text names no usable folder.
  std::optional<fs::path> desktop;
};

TEST(UserDirsFile, ReadsTheDesktopLineAsTheShellWould) {
  const fs::path home = "/home/doctor";
  // $HOME counts only as a whole name: $HOMEWORK/Desktop gives nothing rather than a path below
  // the home folder.
  const UserDirsCase cases[] = {
      {"below the home folder", "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n", home / "Escritorio"},
      {"an absolute folder", "XDG_DESKTOP_DIR=\"/srv/clinic/desk\"\n", fs::path("/srv/clinic/desk")},
      {"blanks around the sign", "  XDG_DESKTOP_DIR = \"$HOME/Skrivebord\"", home / "Skrivebord"},
      {"trailing separators", "XDG_DESKTOP_DIR=\"$HOME/Pulpit//\"\n", home / "Pulpit"},
      {"the home folder itself", "XDG_DESKTOP_DIR=\"$HOME/\"\n", home},
      {"the home folder, bare", "XDG_DESKTOP_DIR=\"$HOME\"\n", home},
      {"shell escapes", "XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\" \\$1\"\n", home / "My \"Desk\" $1"},
      {"a Windows line end", "XDG_DESKTOP_DIR=\"$HOME/Área de trabalho\"\r\n", home / "Área de trabalho"},
      {"the last line wins", "XDG_DESKTOP_DIR=\"$HOME/One\"\nXDG_DESKTOP_DIR=\"$HOME/Two\"\n", home / "Two"},
      {"a bad later line keeps the earlier", "XDG_DESKTOP_DIR=\"$HOME/One\"\nXDG_DESKTOP_DIR=Two\n", home / "One"},
      {"no quotes", "XDG_DESKTOP_DIR=$HOME/Desktop\n", std::nullopt},
      {"no closing quote", "XDG_DESKTOP_DIR=\"$HOME/Desktop\n", std::nullopt},
      {"a relative folder", "XDG_DESKTOP_DIR=\"Desktop\"\n", std::nullopt},
      {"another variable", "XDG_DESKTOP_DIR=\"$HOMEWORK/Desktop\"\n", std::nullopt},
      {"a commented line", "# XDG_DESKTOP_DIR=\"$HOME/Old\"\n", std::nullopt},
      {"another folder's line", "XDG_DESKTOP_DIRS=\"$HOME/Wrong\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", std::nullopt},
      {"an empty file", "", std::nullopt},
  };
  for (const auto& [what, text, desktop] : cases) {
    // Compares optionals, so a refused row must give no value at all; an empty path would not
    // pass.
    EXPECT_EQ(detail::desktop_dir_from_user_dirs(text, home), desktop) << what;
  }
}

}  // namespace
}  // namespace quillon::platform
