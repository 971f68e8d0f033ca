/*
 * Exercises the window side of the program without opening a window. The option readers get JSON
 * and either return the values or throw Error; the plugin commands are routed with no window layer
 * given and must still answer; the built module is loaded with dlopen and asked for its layer
 * through its entry function. The tests share no state, so each can run alone.
 */
#include <dlfcn.h>

#include <filesystem>
#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/plugins/dialog.hpp"
#include "platform/plugins/webview.hpp"
#include "platform/window_layer.hpp"
#include "utils/error.hpp"

namespace quillon::platform {
namespace {

using nlohmann::json;

TEST(PrintWindowOptions, OnlyThePrintWindowAtAPrintPageIsOpened) {
  const auto options = read_print_window_options(json::parse(
      R"({"options": {"label": "print", "url": "/print/prescriptions", "title": "Prescriptions",
                      "width": 559, "height": 794, "focus": true, "center": true}})"));
  EXPECT_EQ(options.label, "print");
  EXPECT_EQ(options.url, "/print/prescriptions");
  EXPECT_EQ(options.title, "Prescriptions");
  EXPECT_EQ(options.width, 559);
  EXPECT_EQ(options.height, 794);
  EXPECT_TRUE(options.centered);
  EXPECT_FALSE(options.maximized);

  // Only label and url are given here, so the size has to come from the reader itself.
  const auto defaults = read_print_window_options(json::parse(R"({"options": {"label": "print", "url": "/print/report"}})"));
  EXPECT_EQ(defaults.width, 559);
  EXPECT_EQ(defaults.height, 794);

  EXPECT_TRUE(read_window_focus(json::parse(R"({"options": {"label": "print", "focus": true}})")));
  EXPECT_FALSE(read_window_focus(json::parse(R"({"options": {"label": "print", "focus": false}})")));
  // A missing focus counts as false, while one of the wrong type throws.
  EXPECT_FALSE(read_window_focus(json::parse(R"({"options": {"label": "print"}})")));
  EXPECT_THROW(read_window_focus(json::parse(R"({"options": {"focus": "yes"}})")), Error);

  // The label must be exactly print and the url a path below /print/ without a host. A leading //
  // would name another host, and /print/../settings has the right prefix but resolves to
  // /settings. A missing url is refused although a missing width has a default, and a width of the
  // wrong type throws instead of falling back to that default.
  for (const char* refused : {
           R"({"options": {"label": "main", "url": "/print/report"}})",
           R"({"options": {"label": "other", "url": "/print/report"}})",
           R"({"options": {"label": "print", "url": "https://example.test/print/report"}})",
           R"({"options": {"label": "print", "url": "//example.test/print/"}})",
           R"({"options": {"label": "print", "url": "/settings"}})",
           R"({"options": {"label": "print", "url": "/print/../settings"}})",
           R"({"options": {"label": "print", "url": "/print/report?x=1#token=stolen"}})",
           R"({"options": {"label": "print"}})",
           R"({"options": {"label": 7, "url": "/print/report"}})",
           R"({"options": {"label": "print", "url": "/print/report", "width": "wide"}})",
       }) {
    EXPECT_THROW(read_print_window_options(json::parse(refused)), Error) << refused;
  }
}

TEST(OpenDialogOptions, FiltersAndSwitchesAreReadAndExtensionsMatchAnyCase) {
  const auto options = read_open_dialog_options(json::parse(
      R"({"options": {"multiple": false, "directory": false,
                      "filters": [{"name": "PrintPaperTemplate", "extensions": ["pdf", "png", "jpg", "jpeg"]}]}})"));
  ASSERT_EQ(options.filters.size(), 1u);
  EXPECT_EQ(options.filters[0].name, "PrintPaperTemplate");
  EXPECT_EQ(options.filters[0].extensions, (std::vector<std::string>{"pdf", "png", "jpg", "jpeg"}));
  EXPECT_FALSE(options.multiple);

  // Even the options object may be missing: that gives no filters and leaves the directory switch
  // off.
  const auto none = read_open_dialog_options(json::object());
  EXPECT_TRUE(none.filters.empty());
  EXPECT_FALSE(none.directory);

  EXPECT_THROW(read_open_dialog_options(json::parse(R"({"options": {"filters": "txt"}})")), Error);
  EXPECT_THROW(read_open_dialog_options(json::parse(R"({"options": {"multiple": "yes"}})")), Error);

  // A letter becomes a bracket with both its cases and a digit stays as it is, so the pattern for
  // mp4 also matches CLIP.MP4. The star is put in brackets, where a glob takes it as a plain
  // character, so it does not match every extension.
  EXPECT_EQ(extension_pattern("txt"), "*.[tT][xX][tT]");
  EXPECT_EQ(extension_pattern("mp4"), "*.[mM][pP]4");
  EXPECT_EQ(extension_pattern("*"), "*.[*]");
}

TEST(WindowPlugins, WithoutWindowsTheCommandsFailAndThePageUsesItsOwnMeans) {
  PluginRegistry registry(Acl("/tmp/app", "online.example.test"));
  register_dialog_plugin(registry);
  register_webview_plugins(registry, {.page_url = [](const std::string&, std::string_view) { return std::string(); },
                                      .app_dir = "/tmp/app"});
  for (const char* key : {"plugin:dialog|open", "plugin:webview|create_webview_window", "plugin:webview|print",
                          "plugin:window|close"}) {
    // A promise can be set only once, so each command gets its own. Waiting on the future works
    // whether the callback runs inside route or later on another thread; a command that never
    // answered would hang the test here.
    std::promise<CommandAnswer> answer;
    registry.route(key, "main", json::parse(R"({"options": {"label": "print", "url": "/print/report"}})"),
                   [&](CommandAnswer given) { answer.set_value(std::move(given)); });
    const CommandAnswer given = answer.get_future().get();
    EXPECT_FALSE(given.resolved) << key;
  }
}

// The module built beside the program loads with every symbol resolved (its own libraries, nothing
// of the program's), hands out its layer for this build's boundary and refuses another version.
TEST(WindowModule, LoadsBesideTheProgramAndAnswersOnlyItsOwnVersion) {
  const auto file = std::filesystem::path(QUILLON_PROGRAM_PATH).parent_path() / kWindowModuleFile;
  // RTLD_NOW resolves the module's undefined symbols during dlopen, so a missing one fails here
  // with the text of dlerror and not at its first call. RTLD_LOCAL keeps the module's own symbols
  // out of the lookup for libraries loaded later.
  void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << ::dlerror();
  const auto entry = reinterpret_cast<WindowLayerEntry>(::dlsym(module, kWindowLayerEntry));
  ASSERT_NE(entry, nullptr);
  const WindowHost host{[](logging::Level, std::string_view, std::string_view) {},
                        [](const std::string&) { return false; }, [](const std::string&) { return false; }};
  // The wrong version comes with a good host and the missing host with the right version, so each
  // null has a single cause.
  EXPECT_EQ(entry(kWindowLayerVersion + 1, &host), nullptr);
  EXPECT_EQ(entry(kWindowLayerVersion, nullptr), nullptr);
  EXPECT_NE(entry(kWindowLayerVersion, &host), nullptr);
}

}  // namespace
}  // namespace quillon::platform
