// The command list as the host builds it from the application: the fixed
// commands, the settings pages, views, tours, themes, recents and extensions.
#include "main/hosts/palette_host.hpp"

#include <gtest/gtest.h>

#include "main/app.hpp"

namespace mossvane {
namespace {

using Kind = PaletteAction::Kind;

// Each pair is a command's title and category, and an empty category is allowed. The action is a
// default one, there only so that the command has something to carry.
LoadedExtension extension(std::string id, std::vector<std::pair<std::string, std::string>> commands) {
  LoadedExtension ext;
  ext.manifest.id = std::move(id);
  for (auto& [title, category] : commands) {
    CommandContribution c;
    c.title = title;
    c.category = category;
    c.action = OpenUrlAction{};
    ext.manifest.commands.push_back(std::move(c));
  }
  return ext;
}

// Builds the list from a throwaway application whose store saves nowhere. The actions are returned
// by value, so they outlive it.
std::vector<PaletteAction> commands_of(const Settings& settings, std::vector<ThemeSpec> themes,
                                       std::vector<LoadedExtension> extensions = {}) {
  App app;
  app.settings = std::make_shared<SettingsStore>(settings, [](const Settings&) {});
  app.theme_registry.themes = std::move(themes);
  app.extension_list.extensions = std::move(extensions);
  return build_palette_commands(app);
}

std::vector<std::string> labels(const std::vector<PaletteAction>& list, std::size_t from, std::size_t count) {
  std::vector<std::string> out;
  // Stops at the end of the list, so a list that is too short shows up as a mismatch of labels
  // instead of a read past the end.
  for (std::size_t i = from; i < from + count && i < list.size(); ++i)
    out.push_back(palette_action_label(list[i]));
  return out;
}

TEST(PaletteCommands, WithoutRecentsOrExtensionsTheListIsTheFixedPartsInTheirOrder) {
  const std::vector<ThemeSpec> themes = builtin_themes();
  const std::vector<PaletteAction> list = commands_of(Settings{}, themes);
  // The parts fix the indexes used below: 20 fixed commands at 0 to 19, 9 settings pages at 20 to
  // 28, 9 views at 29 to 37, 3 tours at 38 to 40, and themes from 41. The assertion ends the test
  // on a wrong size, before those entries are read directly.
  ASSERT_EQ(list.size(), 20 + 9 + 9 + 3 + themes.size());
  EXPECT_EQ(labels(list, 0, 4),
            (std::vector<std::string>{"Projects: Home", "Open Folder\xE2\x80\xA6",
                                      "Clone Repository\xE2\x80\xA6", "Open Past Conversation\xE2\x80\xA6"}));
  EXPECT_EQ(labels(list, 16, 4),
            (std::vector<std::string>{"Check for Updates\xE2\x80\xA6", "Copy Diagnostics",
                                      "Export Data\xE2\x80\xA6", "Import Data\xE2\x80\xA6"}));
  EXPECT_EQ(labels(list, 20, 9),
            (std::vector<std::string>{"Settings: General", "Settings: Account & Cloud", "Settings: Phone",
                                      "Settings: Agents & Missions", "Settings: Safety", "Settings: Editor",
                                      "Settings: Data & Backup", "Settings: Help", "Settings: About"}));
  // The last of the nine pages, 20 + 8 = 28; the action carries the page as its enum value.
  EXPECT_EQ(list[28].code, static_cast<std::uint8_t>(SettingsPage::About));
  EXPECT_EQ(labels(list, 29, 9),
            (std::vector<std::string>{"View: Explorer", "View: Search", "View: Source Control",
                                      "View: Memory", "View: Artifacts", "View: Skills", "View: Agents",
                                      "View: Missions", "View: Extensions"}));
  EXPECT_EQ(labels(list, 38, 3),
            (std::vector<std::string>{"Tour: Connect a model", "Tour: Find your way around",
                                      "Tour: Meet the project brain"}));
  // Tours are told apart by id, which differs from the title shown in the label.
  EXPECT_EQ(list[38].id, "connect-model");
  EXPECT_EQ(list[40].id, "memory-basics");
  for (std::size_t i = 0; i < themes.size(); ++i) {
    EXPECT_EQ(list[41 + i].kind, Kind::SelectTheme);
    EXPECT_EQ(list[41 + i].id, themes[i].slug);
    EXPECT_EQ(palette_action_label(list[41 + i]), "Theme: " + themes[i].label);
  }
  EXPECT_EQ(palette_action_category(list[41]), "Preferences");
}

TEST(PaletteCommands, RecentsFollowTheThemesNamedByTheirLastComponent) {
  Settings settings;
  // The root path has no last component, so its label has to fall back to the whole path.
  settings.recents = {"/home/ada/app", "/"};
  const std::vector<ThemeSpec> themes = builtin_themes();
  const std::vector<PaletteAction> list = commands_of(settings, themes);
  // 41 is the 20 + 9 + 9 + 3 entries that come before the themes.
  const std::size_t first = 41 + themes.size();
  ASSERT_EQ(list.size(), first + 2);
  EXPECT_EQ(labels(list, first, 2), (std::vector<std::string>{"Open Recent: app", "Open Recent: /"}));
  EXPECT_EQ(list[first].path, std::filesystem::path("/home/ada/app"));
  EXPECT_EQ(palette_action_category(list[first]), "File");
}

TEST(PaletteCommands, ExtensionCommandsComeLastInLoadAndManifestOrderSkippingDisabledOnes) {
  const std::vector<LoadedExtension> extensions = {
      extension("alpha", {{"Brew", ""}, {"Stir", "Lab"}}),
      extension("zeta", {{"Sweep", "Tidy"}}),
  };
  Settings settings;
  // Disabling goes by extension id and drops all of its commands: of the three given, the two from
  // alpha remain.
  settings.disabled_extensions = {"zeta"};
  // With no themes and no recents, the extension commands start right at index 41.
  std::vector<PaletteAction> list = commands_of(settings, {}, extensions);
  ASSERT_EQ(list.size(), 41u + 2);
  EXPECT_EQ(list[41].kind, Kind::ExtensionCommand);
  EXPECT_EQ(list[41].id, "alpha");
  EXPECT_EQ(palette_action_label(list[41]), "Brew");
  // Brew was given an empty category, which is shown as the general one; Stir keeps its own.
  EXPECT_EQ(palette_action_category(list[41]), "Extension");
  EXPECT_EQ(palette_action_category(list[42]), "Lab");
  ASSERT_TRUE(list[42].extension_action.has_value());

  // The same extensions with nothing disabled: zeta's command returns after alpha's two, making 41
  // + 3 entries, so it was the setting alone that hid it.
  settings.disabled_extensions.clear();
  list = commands_of(settings, {}, extensions);
  ASSERT_EQ(list.size(), 41u + 3);
  EXPECT_EQ(palette_action_label(list.back()), "Sweep");
  EXPECT_EQ(list.back().id, "zeta");
}

}  // namespace
}  // namespace mossvane
