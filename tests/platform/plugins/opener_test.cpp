/*
 * Checks which files and links the opener commands hand to the desktop, and that the rest is
 * refused before anything starts. Most tests register the plugins with a launcher that records its
 * targets, then compare that record with the answer of the call. A folder tree on disk supplies a
 * valid paper beside links and neighbours that lead out of the application folder. The last test
 * uses the real launcher, which is chosen by environment variables, with small shell scripts in
 * place of the desktop's handler.
 */
#include "platform/plugins/opener.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/plugin_caller.hpp"
#include "support/temp_dir.hpp"
#include "support/timing.hpp"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;
using testing::call_plugin;

// The Acl needs an online host; no link opened in these tests points to it.
constexpr std::string_view kOnlineHost = "online.example.test";

// What the opener asked the desktop to open, in order.
struct RecordingLauncher {
  std::vector<std::string> opened;
  // What the launcher reports back. The target is recorded in either case, so a failed start still
  // shows up in `opened`.
  bool starts = true;
  // The returned function keeps a pointer to this recorder, so the recorder must stay in place and
  // outlive the registry that uses it. The tests declare it before the registry for that reason.
  SystemLauncher launcher() {
    return [this](const std::string& target) {
      opened.push_back(target);
      return starts;
    };
  }
};

// An application folder with one stored paper, a file beside the folder and links that lead out.
struct Folders {
  // Declared first because the paths below are built from it, and members are initialised in order
  // of declaration.
  testing::TempDir dir;
  fs::path app = dir / "com.tellaro.quillon";
  fs::path paper = app / "main" / "assets" / "papers" / "paper-1.jpg";
  fs::path outside = dir / "outside" / "secret.txt";

  // The files outside are really created, so that a refusal is due to where they lie and not to
  // their absence.
  Folders() {
    fs::create_directories(paper.parent_path());
    fs::create_directories(outside.parent_path());
    fs::create_directories(dir / "com.tellaro.quillon-other");
    std::ofstream(paper) << "jpeg";
    std::ofstream(outside) << "secret";
    std::ofstream(dir / "com.tellaro.quillon-other" / "paper.jpg") << "jpeg";
    // One link leads straight to a file, the other to a folder. In the second case the last part
    // of the path is an ordinary file, so checking that part alone for a link would not notice the
    // way out.
    fs::create_symlink(outside, app / "main" / "assets" / "link-out.jpg");
    fs::create_symlink(dir / "outside", app / "main" / "assets" / "folder-out");
  }
};

TEST(OpenerPlugin, OpensAStoredPaperWithTheDesktopApplication) {
  Folders folders;
  RecordingLauncher launcher;
  PluginRegistry registry(Acl(folders.app, std::string(kOnlineHost)));
  register_opener_plugins(registry, launcher.launcher());

  // The paper view works from both windows; success answers null.
  for (const char* window : {"main", "print"}) {
    const auto answer = call_plugin(registry, "plugin:opener|open_path", {{"path", folders.paper.string()}}, window);
    EXPECT_TRUE(answer.resolved) << window << ": " << answer.value;
    EXPECT_TRUE(answer.value.is_null());
  }
  // A path that reaches the paper through "." and ".." of the folder opens the checked file.
  const std::string roundabout = (folders.app / "main" / "." / "assets" / ".." / "assets" / "papers" / "paper-1.jpg").string();
  EXPECT_TRUE(call_plugin(registry, "plugin:opener|open_path", {{"path", roundabout}}).resolved);
  // The launcher gets the resolved path and not the spelling of the caller. Two windows and the
  // roundabout path therefore leave three equal entries.
  const std::string real = fs::canonical(folders.paper).string();
  EXPECT_EQ(launcher.opened, (std::vector<std::string>{real, real, real}));
}

TEST(OpenerPlugin, RefusesEveryPathOutsideTheApplicationFolder) {
  Folders folders;
  RecordingLauncher launcher;
  PluginRegistry registry(Acl(folders.app, std::string(kOnlineHost)));
  register_opener_plugins(registry, launcher.launcher());

  const std::vector<nlohmann::json> refused = {
      {{"path", folders.outside.string()}},
      {{"path", "/etc/passwd"}},
      {{"path", (folders.app / "main" / ".." / ".." / "outside" / "secret.txt").string()}},
      {{"path", (folders.app / "main" / "assets" / "link-out.jpg").string()}},
      {{"path", (folders.app / "main" / "assets" / "folder-out" / "secret.txt").string()}},
      // A sibling whose name begins with the folder's name is another folder.
      {{"path", (folders.dir / "com.tellaro.quillon-other" / "paper.jpg").string()}},
      {{"path", "main/assets/papers/paper-1.jpg"}},
      {{"path", ""}},
      {{"path", folders.app.string()}},
      // Inside, but nothing to open: no file, or a folder.
      {{"path", (folders.app / "main" / "assets" / "papers" / "paper-2.jpg").string()}},
      {{"path", (folders.app / "main" / "assets").string()}},
      // Another program than the desktop's default is never started.
      {{"path", folders.paper.string()}, {"with", "/bin/sh"}},
      {{"path", 7}},
      nlohmann::json::object(),
  };
  // Bad arguments and forbidden paths alike must fail with a text, which the interface can show as
  // the reason.
  for (const auto& arguments : refused) {
    const auto answer = call_plugin(registry, "plugin:opener|open_path", arguments);
    EXPECT_FALSE(answer.resolved) << arguments;
    EXPECT_TRUE(answer.value.is_string()) << arguments;
  }
  // The message repeats the path as it was given.
  EXPECT_EQ(call_plugin(registry, "plugin:opener|open_path", {{"path", folders.outside.string()}}).value,
            "Not allowed to open path " + folders.outside.string());
  // Covers the whole loop and the call above: a refusal comes before the launcher is asked.
  EXPECT_TRUE(launcher.opened.empty());
}

TEST(OpenerPlugin, OpensOnlyWebMailAndTelephoneLinks) {
  Folders folders;
  RecordingLauncher launcher;
  PluginRegistry registry(Acl(folders.app, std::string(kOnlineHost)));
  register_opener_plugins(registry, launcher.launcher());
  struct Case {
    std::string_view key;
    std::string_view member;
    std::string_view link;
    bool opened;
  };
  // The two commands name their argument differently: "path" for the shell command, "url" for the
  // opener one. An allowed scheme is not enough, as the link with spaces and a shell command
  // shows, and "--help" could be taken for an option by the program that receives it.
  const Case cases[] = {
      {"plugin:shell|open", "path", "https://wa.me/9647701234567", true},
      {"plugin:shell|open", "path", "mailto:clinic@example.test", true},
      {"plugin:shell|open", "path", "tel:+9647701234567", true},
      {"plugin:opener|open_url", "url", "http://example.test/page", true},
      {"plugin:shell|open", "path", "file:///etc/passwd", false},
      {"plugin:shell|open", "path", "javascript:alert(1)", false},
      {"plugin:shell|open", "path", "--help", false},
      {"plugin:shell|open", "path", "/etc/passwd", false},
      {"plugin:shell|open", "path", "https://wa.me/1 ; rm -rf /", false},
      {"plugin:opener|open_url", "url", "smb://server/share", false},
      {"plugin:opener|open_url", "url", "", false},
  };
  for (const auto& c : cases) {
    // Each case is compared with its own launches only.
    launcher.opened.clear();
    const auto answer = call_plugin(registry, std::string(c.key), {{std::string(c.member), std::string(c.link)}});
    EXPECT_EQ(answer.resolved, c.opened) << c.key << " " << c.link << ": " << answer.value;
    // An accepted link reaches the launcher unchanged; a refused one does not reach it.
    EXPECT_EQ(launcher.opened, c.opened ? std::vector<std::string>{std::string(c.link)} : std::vector<std::string>{})
        << c.link;
  }
  launcher.opened.clear();
  // The link is fine by itself; naming a program makes the call fail.
  EXPECT_FALSE(call_plugin(registry, "plugin:shell|open", {{"path", "https://wa.me/1"}, {"with", "firefox"}}).resolved);
  EXPECT_TRUE(launcher.opened.empty());
}

TEST(OpenerPlugin, AHandlerThatCannotStartFailsTheCall) {
  Folders folders;
  RecordingLauncher launcher;
  launcher.starts = false;
  PluginRegistry registry(Acl(folders.app, std::string(kOnlineHost)));
  register_opener_plugins(registry, launcher.launcher());
  // The path passes the check, so the error can only come from the launcher's false.
  const auto answer = call_plugin(registry, "plugin:opener|open_path", {{"path", folders.paper.string()}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.value, "The desktop's handler could not be started");
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
 public:
  void set(const char* name, const std::string& value) {
    remember(name);
    setenv(name, value.c_str(), 1);
  }
  void unset(const char* name) {
    remember(name);
    unsetenv(name);
  }
  // Newest first, as a name may be saved twice. QUILLON_OPEN_COMMAND is set and later unset, so
  // its second entry holds the recorder's path and its first the value from before the test, which
  // has to win.
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      // No saved value means that the variable did not exist, which differs from an empty one.
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }

 private:
  void remember(const char* name) {
    // The text behind this pointer may change with the next setenv, so `saved_` keeps a copy. This
    // must run before the variable is changed.
    const char* value = std::getenv(name);
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A program that writes its argument to `record`.
void write_recorder(const fs::path& program, const fs::path& record) {
  // The script writes to a ".part" file and renames it, so the record is complete as soon as it
  // exists. printf '%s' adds no line end, which keeps the comparison exact.
  std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record.string() << ".part'\nmv '"
                         << record.string() << ".part' '" << record.string() << "'\n";
  // Without the execute permission the script could not be started.
  fs::permissions(program, fs::perms::owner_all);
}

// The program runs beside the test, so its record appears some time after the launch. If it does
// not appear in time the result is an empty text, and the comparison of the caller fails.
std::string wait_for_record(const fs::path& record) {
  testing::eventually([&] { return fs::exists(record); });
  std::ifstream in(record);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(OpenerPlugin, TheTestRecorderReplacesTheDesktopHandlerOnlyUnderTestHooks) {
  testing::TempDir dir;
  fs::create_directories(dir / "bin");
  // A stand-in xdg-open first in PATH, so that no real desktop program starts here either.
  write_recorder(dir / "bin" / "xdg-open", dir / "desktop-opened");
  write_recorder(dir / "recorder", dir / "recorded");
  ScopedEnvironment environment;
  // The system folders stay in the path because the scripts need mv.
  environment.set("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
  environment.set("QUILLON_OPEN_COMMAND", (dir / "recorder").string());

  // The recorder remains configured here, which shows that its variable alone has no effect.
  environment.unset("QUILLON_TEST_HOOKS");
  // A new launcher is requested after every change, so that it is built from the current
  // environment.
  ASSERT_TRUE(system_launcher_from_environment()("/data/paper-1.jpg"));
  EXPECT_EQ(wait_for_record(dir / "desktop-opened"), "/data/paper-1.jpg");
  EXPECT_FALSE(fs::exists(dir / "recorded"));

  environment.set("QUILLON_TEST_HOOKS", "1");
  ASSERT_TRUE(system_launcher_from_environment()("/data/paper-2.jpg"));
  EXPECT_EQ(wait_for_record(dir / "recorded"), "/data/paper-2.jpg");

  // Under test hooks without a recorder nothing starts at all.
  fs::remove(dir / "desktop-opened");
  environment.unset("QUILLON_OPEN_COMMAND");
  // The launch still counts as successful, so the calling command would not report an error.
  EXPECT_TRUE(system_launcher_from_environment()("/data/paper-3.jpg"));
  // There is no event to wait for when nothing should happen; the pause gives a handler started by
  // mistake time to leave its record.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(dir / "desktop-opened"));
}

}  // namespace
}  // namespace quillon::platform
