#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/events/events.hpp"
#include "core/handlers/commands.hpp"

namespace quillon {
namespace {

using records::BindingType;
using Kind = records::BindingType::Kind;

TEST(CommandTable, HoldsTheCommandsInCatalogueOrderWithTheirKeys) {
  std::vector<std::string> lines;
  for (const auto& entry : handlers::command_table()) {
    std::string line(entry.name);
    for (const auto key : entry.argument_keys()) line += " " + std::string(key);
    lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"app_data", "export_backup", "restore_backup filePath", "get_settings",
                                             "set_settings data",
                                             "set_settings_patient_fields data", "get_rx_settings",
                                             "set_rx_settings data", "upload_template path", "set_locale locale"}));
}

TEST(CommandTable, FindsANameExactly) {
  for (const auto& entry : handlers::command_table()) {
    EXPECT_EQ(handlers::find_command(entry.name), &entry);
  }
  using namespace std::string_view_literals;
  for (const auto name : {"App_data"sv, "app_data "sv, "app_data\n"sv, "appData"sv, "app"sv, ""sv, "set_locale\0x"sv}) {
    EXPECT_EQ(handlers::find_command(name), nullptr) << name;
  }
}

TEST(CommandTable, DescribesArgumentsAndRepliesWithTheirBindingTypes) {
  records::TypeRegistry registry;
  const auto descriptors = handlers::command_types(registry);
  ASSERT_EQ(descriptors.size(), handlers::command_table().size());

  const BindingType text_list = BindingType::list(BindingType::of(Kind::String));
  const auto find = [&](std::string_view name) -> const handlers::CommandDescriptor& {
    for (const auto& descriptor : descriptors) {
      if (descriptor.name == name) return descriptor;
    }
    throw std::runtime_error("no descriptor");
  };
  EXPECT_EQ(find("app_data").reply, BindingType::reference("AppData"));
  EXPECT_TRUE(find("app_data").arguments.empty());
  EXPECT_EQ(find("get_settings").reply, BindingType::reference("Settings", {text_list}));
  EXPECT_EQ(find("get_rx_settings").reply, BindingType::reference("RxSettings", {text_list}));
  const auto& set_locale = find("set_locale");
  ASSERT_EQ(set_locale.arguments.size(), 1u);
  EXPECT_EQ(set_locale.arguments[0].key, "locale");
  EXPECT_EQ(set_locale.arguments[0].type, BindingType::reference("Locale"));
  EXPECT_FALSE(set_locale.reply);
  EXPECT_FALSE(set_locale.failure);
  EXPECT_EQ(find("set_settings_patient_fields").arguments[0].type, text_list);
  EXPECT_EQ(find("upload_template").arguments[0].type, BindingType::of(Kind::String));

  std::set<std::string> names;
  for (const auto& [key, type] : registry.types()) names.insert(type.name);
  EXPECT_EQ(names, (std::set<std::string>{"AppData", "AppPaths", "ConnStatusEnum", "Locale", "RxSettings", "Settings"}));
  const auto* settings = registry.find("Settings");
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->generics, std::vector<std::string>{"T"});
  EXPECT_EQ(settings->module, "src/atoms/settings/models");
}

}  // namespace
}  // namespace quillon
