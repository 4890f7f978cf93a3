/*
 * Pins down how the settings record travels between memory, its JSON file and the secret store.
 * Most tests write raw JSON into a sandboxed configuration folder, load it and check the repaired
 * record, or save a record and inspect the text left behind. A load ends in one of three ways: the
 * record as read and repaired, the defaults because there is no file, or the defaults with a
 * problem text because the file is unusable. The relay key takes a separate path through a
 * RelayKeySync object, which loads and saves share. The last test covers a reader that takes only
 * the sandbox mode and leaves the file alone.
 */
#include "settings/settings.hpp"

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include <gtest/gtest.h>

#include "config_sandbox.hpp"
#include "secrets/secrets.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// The file's keys in the order every save writes them.
const char* const kKeyOrder[] = {"last_workspace",
                                 "theme",
                                 "vexil_size",
                                 "vexil_collapsed",
                                 "remote_public_url",
                                 "remote_ntfy_topic",
                                 "phone_companion_enabled",
                                 "remote_relay_url",
                                 "remote_relay_room",
                                 "remote_relay_key",
                                 "phone_transport",
                                 "phone_home_name",
                                 "tab",
                                 "recents",
                                 "vexil_muted",
                                 "reduced_effects",
                                 "scanlines",
                                 "scroll_speed",
                                 "chat_font",
                                 "chat_font_size",
                                 "chat_focus_mode",
                                 "agent_model",
                                 "permission_mode",
                                 "agent_panel_visible",
                                 "agent_panel_ratio",
                                 "mission_auto_continue",
                                 "agent_handles_campaigns",
                                 "agent_publishes_team_memory",
                                 "busy_send_mode",
                                 "manual_agent_pick",
                                 "worktree_isolation",
                                 "mission_concurrency",
                                 "ask_timeout_secs",
                                 "console_intro_seen",
                                 "onboarding_done",
                                 "last_seen_version",
                                 "changelog_url",
                                 "grok_usage_url",
                                 "gh_cli_install_url",
                                 "auto_memory_tidy",
                                 "auto_prune_build_cache",
                                 "show_commit_avatars",
                                 "commit_avatar_base_url",
                                 "sandbox_enabled",
                                 "sandbox_mode",
                                 "sandbox_grant_dirs",
                                 "sandbox_grant_env",
                                 "command_approval",
                                 "edit_review",
                                 "review_first_edit",
                                 "quality_gate",
                                 "ci_auto_fix",
                                 "auto_draft_pr_on_campaign_finish",
                                 "disabled_extensions",
                                 "editor",
                                 "terminal_font_size",
                                 "terminal_attached",
                                 "terminal_dock_width",
                                 "terminal_dock_height",
                                 "terminal_dock_anchor_y",
                                 "terminal_fab_pos",
                                 "performance_attached",
                                 "performance_dock_anchor_y",
                                 "performance_fab_pos",
                                 "debug_attached",
                                 "debug_dock_anchor_y",
                                 "debug_fab_pos",
                                 "learning_attached",
                                 "learning_dock_anchor_y",
                                 "learning_fab_pos",
                                 "console_dockable_enabled",
                                 "performance_dockable_enabled",
                                 "debug_dockable_enabled",
                                 "learning_dockable_enabled",
                                 "dockable_tabs_compact",
                                 "dockable_tabs_extended_default_migrated",
                                 "dockable_console_only_default_migrated",
                                 "completed_tour_ids",
                                 "terminal_default_shell",
                                 "copilot_cli_path",
                                 "oauth_xai_auth_base_url",
                                 "oauth_xai_client_id",
                                 "oauth_chatgpt_auth_base_url",
                                 "oauth_chatgpt_client_id",
                                 "oauth_xai_callback_port",
                                 "oauth_chatgpt_callback_port"};

// Gives each test its own configuration folder and secret store. `write` and `read` handle the raw
// text of the file, so a test can set up content that a save would never produce and see exactly
// what a save produced.
class SettingsFileTest : public ::testing::Test {
 protected:
  fs::path file() const { return sandbox_.file("settings.json"); }
  void write(const std::string& text) const { sandbox_.tmp().write("xdg/mossvane/settings.json", text); }
  std::string read() const { return sandbox_.tmp().read("xdg/mossvane/settings.json"); }
  // Load and save share `relay_`, as they would within one process. Tests that need a process with
  // no earlier knowledge of the key create their own RelayKeySync.
  SettingsLoad load() { return load_settings_at(file(), relay_); }
  // Loads a file whose content is `text` with the migration flags set so
  // the load itself never saves.
  Settings load_json(const std::string& members) {
    // `members` is pasted in as raw JSON after the two flags. Without the flags the load would run
    // the dockable migration and save, which would change the dockable values and rewrite the file
    // a test wants to inspect afterwards.
    write(
        "{\"dockable_tabs_extended_default_migrated\": true, \"dockable_console_only_default_migrated\": "
        "true" +
        std::string(members.empty() ? "" : ", ") + members + "}");
    return load().settings;
  }
  Status save(const Settings& s) { return save_settings_at(file(), s, relay_); }

  testing::ConfigSandbox sandbox_;
  RelayKeySync relay_;
};

// A fresh installation starts with both migration flags set, so it has nothing to migrate, and
// with onboarding not done. A file that lacks these keys reads differently: there onboarding
// counts as done, and the migrations still have to run.
TEST(SettingsDefaults, FreshInstallationValues) {
  Settings d = default_settings();
  EXPECT_FALSE(d.onboarding_done);
  EXPECT_TRUE(d.dockable_tabs_extended_default_migrated);
  EXPECT_TRUE(d.dockable_console_only_default_migrated);
  EXPECT_EQ(d.theme, "hacker");
  EXPECT_EQ(d.agent_model, "grok-build");
  EXPECT_EQ(d.terminal_default_shell, "zsh");
  EXPECT_EQ(d.copilot_cli_path, "copilot");
  EXPECT_EQ(d.tab, SidebarTab::SourceControl);
  EXPECT_EQ(d.permission_mode, PermissionMode::AcceptEdits);
  EXPECT_EQ(d.sandbox_mode, SandboxMode::Advisory);
  EXPECT_EQ(d.mission_concurrency, 1u);
  EXPECT_EQ(d.editor.indent_width, 4);
  EXPECT_TRUE(d.editor.lsp.clangd);
  EXPECT_FALSE(d.last_workspace.has_value());
}

// The spelling style differs between enums: `SourceControl` is stored capitalised, `compact` and
// `os` in lower case. Parsing is case-sensitive, so `sourcecontrol` and `Advisory` are refused,
// and in a file such a value costs the whole record.
TEST(SettingsEnums, StoredSpellingsRoundTripAndNothingElseParses) {
  EXPECT_EQ(to_string(SidebarTab::SourceControl), "SourceControl");
  EXPECT_EQ(to_string(VexilSize::Compact), "compact");
  EXPECT_EQ(to_string(PhoneTransport::CloudRelay), "CloudRelay");
  EXPECT_EQ(to_string(ChatFont::Monospace), "monospace");
  EXPECT_EQ(to_string(BusySendMode::Steer), "steer");
  EXPECT_EQ(to_string(SandboxMode::Os), "os");
  EXPECT_EQ(to_string(CompletionTrigger::ManualOnly), "ManualOnly");
  EXPECT_EQ(to_string(FormatterChoice::Prettier), "Prettier");
  EXPECT_EQ(parse_sidebar_tab("Extensions"), SidebarTab::Extensions);
  EXPECT_FALSE(parse_sidebar_tab("sourcecontrol"));
  EXPECT_FALSE(parse_permission_mode("accept-edits"));
  EXPECT_FALSE(parse_sandbox_mode("Advisory"));
  EXPECT_EQ(parse_indent_style("Tabs"), IndentStyle::Tabs);
}

// A missing file is a normal first start, so no problem is reported, and the load does not create
// the file.
TEST_F(SettingsFileTest, NoFileGivesTheDefaultsAndWritesNothing) {
  SettingsLoad r = load();
  EXPECT_EQ(r.settings, default_settings());
  EXPECT_FALSE(r.problem);
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SettingsFileTest, APipeInPlaceOfTheFileGivesTheDefaultsWithoutWaitingAndIsKeptAside) {
  // mkfifo needs the parent folder to exist; writing a file and removing it leaves that folder in
  // place. Opening a pipe for reading normally blocks until a writer appears, so a load that
  // simply opened the path would hang this test.
  write("{}");
  fs::remove(file());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  SettingsLoad r = load();
  EXPECT_EQ(r.settings, default_settings());
  ASSERT_TRUE(r.problem);
  EXPECT_NE(r.problem->find("not a regular file"), std::string::npos) << *r.problem;
  // The save keeps what it could not read, as with any unreadable file.
  EXPECT_TRUE(save(default_settings()));
  // `+=` appends to the file name itself and gives `settings.json.bad`, whereas `/=` would name an
  // entry inside a folder. The pipe has been moved there, and a regular file now stands in its
  // place.
  EXPECT_TRUE(fs::is_fifo(fs::path(file()) += ".bad"));
  EXPECT_TRUE(fs::is_regular_file(file()));
}

// Having no path is not an error in either direction: the load gives the defaults and the save
// reports success although there is nowhere to write.
TEST_F(SettingsFileTest, NoConfigFolderGivesTheDefaults) {
  SettingsLoad r = load_settings_at(std::nullopt, relay_);
  EXPECT_EQ(r.settings, default_settings());
  EXPECT_TRUE(save_settings_at(std::nullopt, r.settings, relay_));
}

TEST_F(SettingsFileTest, EmptyObjectCountsAsOnboardedAndRunsTheDockableMigrationOnce) {
  Settings before = default_settings();
  // Every key is absent, so each field takes the default meant for existing files. That is not the
  // same as default_settings(): onboarding_done comes out true here and false there.
  write("{}");
  SettingsLoad r = load();
  const Settings& s = r.settings;
  EXPECT_TRUE(s.onboarding_done);
  EXPECT_TRUE(s.dockable_tabs_extended_default_migrated);
  EXPECT_TRUE(s.dockable_console_only_default_migrated);
  EXPECT_FALSE(s.dockable_tabs_compact);
  EXPECT_TRUE(s.console_dockable_enabled);
  EXPECT_FALSE(s.performance_dockable_enabled);
  // Saved at once with every key.
  Json saved = parse_json(read()).value();
  // The file held no keys before the load, so a full set of them proves that the migration saved
  // the record by itself.
  EXPECT_EQ(saved.size(), kSettingsFieldCount);
  EXPECT_EQ(saved["onboarding_done"], true);
  EXPECT_EQ(saved["dockable_console_only_default_migrated"], true);
  // The second start has nothing left to migrate.
  std::string text = read();
  // The flags are stored as true by now, so a second load neither changes the record nor rewrites
  // the file; the text has to match byte for byte.
  EXPECT_EQ(load().settings, s);
  EXPECT_EQ(read(), text);
}

TEST_F(SettingsFileTest, MigrationTurnsOffCompactTabsAndExtraDockables) {
  // Only the first of the two flags is set. The half that turns off compact tabs is therefore
  // skipped and the stored true survives, while the console-only half runs: it turns the console
  // on and the performance and learning panels off, whatever the file said.
  write(R"({"dockable_tabs_compact": true, "performance_dockable_enabled": true,
            "learning_dockable_enabled": true, "console_dockable_enabled": false,
            "dockable_tabs_extended_default_migrated": true})");
  Settings s = load().settings;
  EXPECT_TRUE(s.dockable_tabs_compact);  // that half had run already
  EXPECT_TRUE(s.console_dockable_enabled);
  EXPECT_FALSE(s.performance_dockable_enabled);
  EXPECT_FALSE(s.learning_dockable_enabled);
}

// `name` becomes the suffix of the generated test name, so it has to be unique and free of spaces
// or punctuation. `members` is raw JSON holding the single bad key.
struct WholeRecordCase {
  const char* name;
  const char* members;
};

class SettingsWholeRecordTest : public SettingsFileTest,
                                public ::testing::WithParamInterface<WholeRecordCase> {};

// One bad key makes the whole record the default one, never just that key.
TEST_P(SettingsWholeRecordTest, OneBadKeyFallsBackToTheDefaultRecord) {
  // The valid theme is there to tell the two outcomes apart. If only the bad key were reset the
  // theme would be "dark"; "hacker" shows that the good key was dropped along with it.
  Settings s = load_json(std::string(R"("theme": "dark", )") + GetParam().members);
  EXPECT_EQ(s.theme, "hacker");
  EXPECT_EQ(s, default_settings());
  // load_json returns only the settings, so the file is written and loaded again to see the
  // problem text. This text has no migration flags, and the load has to report the problem all the
  // same.
  write(std::string(R"({"theme": "dark", )") + GetParam().members + "}");
  EXPECT_TRUE(load().problem);
}

// The numeric cases sit just outside what the field's type can hold: 4294967296 is one more than
// the largest 32-bit unsigned value, and 300 is above the 8-bit limit of 255. Others have the
// right shape but the wrong type, such as 1 for a bool. Nested records are just as strict as the
// top level, and a list given in place of the lsp record may not have more elements than that
// record has fields.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsWholeRecordTest,
    ::testing::Values(WholeRecordCase{"lower_case_tab", R"("tab": "sourcecontrol")"},
                      WholeRecordCase{"number_as_string", R"("chat_font_size": "12")"},
                      WholeRecordCase{"null_string", R"("remote_public_url": null)"},
                      WholeRecordCase{"fab_pos_three_numbers", R"("terminal_fab_pos": [1, 2, 3])"},
                      WholeRecordCase{"fab_pos_string_element", R"("debug_fab_pos": [1, "2"])"},
                      WholeRecordCase{"negative_unsigned", R"("mission_concurrency": -1)"},
                      WholeRecordCase{"fractional_unsigned", R"("mission_concurrency": 1.5)"},
                      WholeRecordCase{"u32_overflow", R"("ask_timeout_secs": 4294967296)"},
                      WholeRecordCase{"u8_overflow_nested", R"("editor": {"indent_width": 300})"},
                      WholeRecordCase{"nested_bool_wrong", R"("editor": {"lsp": {"go": "yes"}})"},
                      WholeRecordCase{"bool_as_number", R"("scanlines": 1)"},
                      WholeRecordCase{"recents_non_string", R"("recents": ["/a", 5])"},
                      WholeRecordCase{"unknown_enum", R"("permission_mode": "Auto")"},
                      WholeRecordCase{"editor_not_record", R"("editor": "vim")"},
                      WholeRecordCase{"surplus_lsp_element",
                                      R"("editor": {"lsp": [true,true,true,true,true,true]})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFileTest, TopLevelThatIsNoRecordGivesTheDefaults) {
  // The first three texts are valid JSON but not a record. The last two do not parse at all, and
  // the final one is not even UTF-8. All five end the same way, with the defaults and a problem.
  for (const char* text : {"\"x\"", "42", "null", "{not json", "\xff\xfe"}) {
    write(text);
    SettingsLoad r = load();
    EXPECT_EQ(r.settings, default_settings()) << text;
    EXPECT_TRUE(r.problem) << text;
  }
}

TEST_F(SettingsFileTest, NullWorkspaceAndUnknownKeysAreAccepted) {
  // Null is accepted for last_workspace because that field is optional; for a plain string such as
  // remote_public_url it fails the record. The unknown key is skipped while reading, and since a
  // save writes only known fields, it is gone from the file afterwards.
  Settings s = load_json(R"("last_workspace": null, "theme": "dark", "no_such_key": [1, {"x": 2}])");
  EXPECT_FALSE(s.last_workspace);
  EXPECT_EQ(s.theme, "dark");
  ASSERT_TRUE(save(s));
  EXPECT_EQ(read().find("no_such_key"), std::string::npos);
}

TEST_F(SettingsFileTest, AKeyGivenTwiceTakesTheLaterValue) {
  Settings s = load_json(R"("theme": "one", "theme": "two")");
  EXPECT_EQ(s.theme, "two");
}

TEST_F(SettingsFileTest, PositionalArrayReadsFieldsInDeclarationOrder) {
  // The four elements fill the first four keys of the stored order: last_workspace, theme,
  // vexil_size and vexil_collapsed. Moving a field in that order would therefore change what such
  // a file means.
  write(R"(["/srv/ws", "dark", "compact", true])");
  Settings s = load().settings;
  EXPECT_EQ(s.last_workspace, fs::path("/srv/ws"));
  EXPECT_EQ(s.theme, "dark");
  EXPECT_EQ(s.vexil_size, VexilSize::Compact);
  EXPECT_TRUE(s.vexil_collapsed);
  EXPECT_TRUE(s.onboarding_done);  // missing trailing elements: file defaults

  Json too_long = Json::array();
  // The loop includes kSettingsFieldCount itself, so the list ends up one element longer than the
  // record.
  for (std::size_t i = 0; i <= kSettingsFieldCount; ++i) too_long.push_back(nullptr);
  EXPECT_FALSE(deserialize_settings(too_long));
}

// `members` goes through load_json, and `expected` is the value agent_publishes_team_memory should
// have after the repair.
struct MemoryRepairCase {
  const char* members;
  bool expected;
};

// A false under either key wins: a former false overrides a new true, and a former true does not
// lift a new false. A former value that is not a bool is ignored, which leaves the default of
// true.
TEST_F(SettingsFileTest, FormerMemoryKeyCarriesAnExplicitNoOver) {
  const MemoryRepairCase cases[] = {
      {R"("agent_handles_memory": false)", false},
      {R"("agent_handles_memory": false, "agent_publishes_team_memory": true)", false},
      {R"("agent_handles_memory": true, "agent_publishes_team_memory": false)", false},
      {R"("agent_handles_memory": true)", true},
      {R"("agent_handles_memory": "maybe")", true},
      // A bool former key repairs a broken new one instead of failing the record.
      {R"("agent_handles_memory": true, "agent_publishes_team_memory": "x")", true},
  };
  for (const auto& c : cases) {
    Settings s = load_json(c.members);
    EXPECT_EQ(s.agent_publishes_team_memory, c.expected) << c.members;
    // This tells a record that was read from a fallback one. The flag is absent from the file and
    // so reads as true, whereas the default record has false.
    EXPECT_EQ(s.onboarding_done, true) << c.members;  // the record itself was read
  }
  // The former key stays in the file until the next save.
  load_json(R"("agent_handles_memory": false)");
  EXPECT_NE(read().find("agent_handles_memory"), std::string::npos);
}

TEST_F(SettingsFileTest, FormerPanelWidthBecomesARatio) {
  struct Case {
    const char* members;
    float ratio;
  };
  // The first row fits a division by 1200: 600 / 1200 = 0.5. On that scale 60 would give 0.05 and
  // 5000 about 4.17, so they land on the limits 0.15 and 0.65. A ratio already in the file beats
  // the old width, and a width that is not a number is ignored, leaving the default of 0.38.
  const Case cases[] = {
      {R"("agent_panel_width": 600)", 0.5f},
      {R"("agent_panel_width": 60)", 0.15f},
      {R"("agent_panel_width": 5000)", 0.65f},
      {R"("agent_panel_width": 600, "agent_panel_ratio": 0.3)", 0.3f},
      {R"("agent_panel_width": "600")", 0.38f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(load_json(c.members).agent_panel_ratio, c.ratio) << c.members;
  // Also when the rest of the record is unusable.
  Settings s = load_json(R"("agent_panel_width": 600, "tab": "nope")");
  // The unknown tab throws the record away, yet the ratio is 0.5 and not the default 0.38. The
  // width is thus taken from the raw file and applied to the fallback record too.
  EXPECT_FLOAT_EQ(s.agent_panel_ratio, 0.5f);
  EXPECT_EQ(s.tab, SidebarTab::SourceControl);
}

TEST_F(SettingsFileTest, NumbersAreClampedOrReplaced) {
  struct Case {
    const char* members;
    // A pointer to member lets one table cover different float fields; each row loads its own file
    // and then reads just the field it names.
    float Settings::*field;
    float expected;
  };
  // A finite value out of range moves to the nearest limit, so a chat font size of 40 becomes 18
  // and one of 1 becomes 10. The dock height has a special case: a negative value gives 0, while
  // 50 is raised to the minimum of 140. The value 1e39 exceeds the largest float, about 3.4e38,
  // and is replaced by the default instead of being clamped. scroll_speed at 1000 and
  // learning_dock_anchor_y at 3 pass through unchanged, so not every number has a limit.
  const Case cases[] = {
      {R"("chat_font_size": 40)", &Settings::chat_font_size, 18.0f},
      {R"("chat_font_size": 1)", &Settings::chat_font_size, 10.0f},
      {R"("terminal_font_size": 100)", &Settings::terminal_font_size, 28.0f},
      {R"("terminal_dock_height": -5)", &Settings::terminal_dock_height, 0.0f},
      {R"("terminal_dock_height": 50)", &Settings::terminal_dock_height, 140.0f},
      {R"("terminal_dock_height": 5000)", &Settings::terminal_dock_height, 1200.0f},
      {R"("terminal_dock_width": 10)", &Settings::terminal_dock_width, 280.0f},
      {R"("terminal_dock_anchor_y": 2)", &Settings::terminal_dock_anchor_y, 0.95f},
      {R"("debug_dock_anchor_y": -1)", &Settings::debug_dock_anchor_y, 0.05f},
      {R"("agent_panel_ratio": 1e39)", &Settings::agent_panel_ratio, 0.38f},
      {R"("scroll_speed": 1000)", &Settings::scroll_speed, 1000.0f},
      {R"("learning_dock_anchor_y": 3)", &Settings::learning_dock_anchor_y, 3.0f},
      // Beyond single precision: could not be written back, so the default.
      {R"("scroll_speed": 1e39)", &Settings::scroll_speed, 100.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(load_json(c.members).*c.field, c.expected) << c.members;
}

TEST_F(SettingsFileTest, PerformanceAnchorLeavesTheConsoleAnchor) {
  // With both anchors at 0.9 the performance anchor is moved to 0.72 and the console keeps its
  // place. A distance of 0.1 is enough for both to stay as stored.
  Settings both = load_json(R"("terminal_dock_anchor_y": 0.9, "performance_dock_anchor_y": 0.9)");
  EXPECT_FLOAT_EQ(both.performance_dock_anchor_y, 0.72f);
  Settings apart = load_json(R"("terminal_dock_anchor_y": 0.8, "performance_dock_anchor_y": 0.9)");
  EXPECT_FLOAT_EQ(apart.performance_dock_anchor_y, 0.9f);
}

TEST_F(SettingsFileTest, FloatingButtonWithInfiniteCoordinateResets) {
  // As a float, 1e39 is infinite. One such coordinate is enough to drop the whole position,
  // whichever of the two it is, but it does not fail the record: the debug button in the same file
  // keeps its place.
  Settings s = load_json(
      R"("terminal_fab_pos": [1e39, 4], "debug_fab_pos": [10.5, 20], "learning_fab_pos": [1, 1e39])");
  EXPECT_FALSE(s.terminal_fab_pos);
  ASSERT_TRUE(s.debug_fab_pos);
  EXPECT_EQ((*s.debug_fab_pos)[0], 10.5f);
  EXPECT_FALSE(s.learning_fab_pos);
}

TEST_F(SettingsFileTest, SandboxAndModelRepairs) {
  // The old switch matters only when it is on: together with "off" it gives the advisory sandbox,
  // while a switch set to false leaves "off" as it is.
  EXPECT_EQ(load_json(R"("sandbox_mode": "off", "sandbox_enabled": true)").sandbox_mode,
            SandboxMode::Advisory);
  EXPECT_EQ(load_json(R"("sandbox_mode": "off", "sandbox_enabled": false)").sandbox_mode, SandboxMode::Off);
  // Only the exact stored name gets the "-fast" suffix. The comparison is case-sensitive, so the
  // capitalised spelling stays as the user wrote it.
  EXPECT_EQ(load_json(R"("agent_model": "grok-composer-2.5")").agent_model, "grok-composer-2.5-fast");
  EXPECT_EQ(load_json(R"("agent_model": "Grok-Composer-2.5")").agent_model, "Grok-Composer-2.5");
}

TEST_F(SettingsFileTest, WrittenFileKeepsDeclarationOrderAndLayout) {
  Settings s = default_settings();
  ASSERT_TRUE(save(s));
  std::string text = read();
  // The layout is part of what is tested: two spaces per level, and no line break after the
  // closing brace.
  EXPECT_EQ(text.substr(0, 4), "{\n  ");
  EXPECT_EQ(text.back(), '}');
  // Floats are written in their short form. Widened to a double, 0.38f would print as
  // 0.3799999952..., and 100 keeps its ".0" so that it still reads as a fraction.
  EXPECT_NE(text.find("\n  \"agent_panel_ratio\": 0.38,\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"scroll_speed\": 100.0,\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"recents\": [],\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"editor\": {\n    \"fuzzy_completion\": false,\n"), std::string::npos);
  EXPECT_NE(text.find("\n    \"lsp\": {\n      \"rust\": true,\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"tab\": \"SourceControl\",\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"vexil_size\": \"full\",\n"), std::string::npos);
  Json j = parse_json(text).value();
  // This has to be an ASSERT, because the loop below indexes kKeyOrder by position and would run
  // past its end if the file held more keys. The comparison also relies on Json iterating in file
  // order and not sorted by key.
  ASSERT_EQ(j.size(), std::size(kKeyOrder));
  std::size_t i = 0;
  for (auto it = j.begin(); it != j.end(); ++it, ++i) EXPECT_EQ(it.key(), kKeyOrder[i]);
  const char* editor_keys[] = {"fuzzy_completion",   "auto_pairs",
                               "indent_width",       "indent_style",
                               "completion_trigger", "lsp",
                               "format_on_save",     "format_on_paste",
                               "format_on_type",     "organize_imports_on_save",
                               "formatter",          "semantic_highlight",
                               "inlay_hints"};
  i = 0;
  for (auto it = j["editor"].begin(); it != j["editor"].end(); ++it, ++i) EXPECT_EQ(it.key(), editor_keys[i]);
}

TEST_F(SettingsFileTest, SaveThenLoadGivesTheSameRecord) {
  // The comparison at the end is exact, so each number here must lie inside the range that loading
  // allows: 13.7 within 10 to 18 for the chat font, 0.41 within 0.15 to 0.65 for the panel ratio,
  // 333.3 within 140 to 1200 for the dock height. A value outside would be clamped and the test
  // would fail without any fault in saving.
  Settings s = default_settings();
  s.onboarding_done = true;
  s.last_workspace = "/home/op/project";
  s.theme = "amber";
  s.vexil_size = VexilSize::Compact;
  s.phone_transport = PhoneTransport::CloudRelay;
  s.tab = SidebarTab::Missions;
  s.recents = {"/a", "/b c/d", "/caf\xc3\xa9"};
  s.scroll_speed = 37.3f;
  s.chat_font = ChatFont::Monospace;
  s.chat_font_size = 13.7f;
  s.permission_mode = PermissionMode::Plan;
  s.agent_panel_ratio = 0.41f;
  s.busy_send_mode = BusySendMode::Steer;
  // The largest 64-bit value cannot pass through a double, which is exact only up to 2^53, so it
  // shows that integers are written and read as integers.
  s.mission_concurrency = std::numeric_limits<std::uint64_t>::max();
  s.ask_timeout_secs = 4294967295u;
  s.sandbox_mode = SandboxMode::Os;
  s.sandbox_grant_dirs = {"/opt/x"};
  s.disabled_extensions = {"ext.one", "ext.two"};
  s.editor.indent_width = 255;
  s.editor.indent_style = IndentStyle::Tabs;
  s.editor.completion_trigger = CompletionTrigger::ManualOnly;
  s.editor.formatter = FormatterChoice::Prettier;
  s.editor.lsp.go = false;
  s.terminal_dock_height = 333.3f;
  s.terminal_fab_pos = FabPos{12.5f, 700.25f};
  // 0.1f has no exact decimal equivalent of that length, so equality holds only if the printed
  // digits lead back to the same float.
  s.learning_fab_pos = FabPos{-3.0f, 0.1f};
  s.learning_dock_anchor_y = 0.123f;
  s.completed_tour_ids = {"intro"};
  s.terminal_default_shell = "bash";
  ASSERT_TRUE(save(s));
  EXPECT_EQ(load().settings, s);
}

TEST_F(SettingsFileTest, OAuthClientKeysRoundTripAndRefuseOutOfRangePorts) {
  Settings s = default_settings();
  s.oauth_xai_auth_base_url = "http://127.0.0.1:4100";
  s.oauth_xai_client_id = "b1a00492-073a-47ea-816f-4c329264a828";
  s.oauth_chatgpt_auth_base_url = "http://127.0.0.1:4200";
  s.oauth_chatgpt_client_id = "app_test";
  // 0 and 65535 are the two ends of the port range, and both must be kept as they are.
  s.oauth_xai_callback_port = 0;
  s.oauth_chatgpt_callback_port = 65535;
  ASSERT_TRUE(save(s));
  const std::string text = read();
  // This is the last key of the record, so no comma follows the number and the closing brace comes
  // straight after it.
  EXPECT_NE(text.find("\"oauth_chatgpt_callback_port\": 65535\n}"), std::string::npos) << text;
  EXPECT_EQ(load().settings, s);

  // A file without the keys takes the built-in servers and ports.
  write("{\"oauth_xai_client_id\": \"only-this\"}");
  const Settings loaded = load().settings;
  EXPECT_EQ(loaded.oauth_xai_client_id, "only-this");
  EXPECT_EQ(loaded.oauth_xai_auth_base_url, "https://auth.x.ai");
  EXPECT_EQ(loaded.oauth_xai_callback_port, 56121);
  EXPECT_EQ(loaded.oauth_chatgpt_callback_port, 1455);
  // A port that does not fit fails the record like any other bad value.
  write("{\"oauth_xai_callback_port\": 70000}");
  const SettingsLoad bad = load();
  // 70000 is above 65535, so it is neither cut down to 16 bits nor clamped. The record falls back,
  // and the port checked next is the one from the defaults.
  EXPECT_TRUE(bad.problem);
  EXPECT_EQ(bad.settings.oauth_xai_callback_port, 56121);
}

TEST_F(SettingsFileTest, NonUtf8PathLeavesTheFileUnchanged) {
  Settings s = default_settings();
  ASSERT_TRUE(save(s));
  std::string before = read();
  // The new theme is valid and would show up in the file if the save had written anything before
  // it met the bad path.
  s.theme = "changed";
  // The byte 0xff cannot occur in UTF-8, but a Linux file name may contain it. JSON text has to be
  // UTF-8, so the save fails as a whole instead of storing an altered path.
  s.recents = {fs::path("/bad\xff")};
  Status st = save(s);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(read(), before);
  s.recents.clear();
  // The bytes c0 af are an overlong encoding of a slash, which UTF-8 forbids. The literal is split
  // because a hex escape takes in every hex digit that follows: "\xafbad" would be read as one
  // oversized escape.
  s.last_workspace = fs::path(
      "/also\xc0\xaf"
      "bad");
  EXPECT_FALSE(save(s));
  EXPECT_EQ(read(), before);
}

TEST_F(SettingsFileTest, NonFiniteNumbersInMemoryNeverReachTheFile) {
  Settings s = default_settings();
  // JSON has no notation for infinity or NaN. The save still succeeds, and the next load gives the
  // defaults for the two numbers and no position for the button.
  s.scroll_speed = std::numeric_limits<float>::infinity();
  s.chat_font_size = std::numeric_limits<float>::quiet_NaN();
  s.debug_fab_pos = FabPos{std::numeric_limits<float>::quiet_NaN(), 1.0f};
  ASSERT_TRUE(save(s));
  // scroll_speed is the key directly before chat_font, so this text would appear if the infinite
  // speed had been written as null.
  EXPECT_EQ(read().find("null,\n  \"chat_font\""), std::string::npos);
  SettingsLoad r = load();
  EXPECT_FALSE(r.problem);
  EXPECT_EQ(r.settings.scroll_speed, 100.0f);
  EXPECT_EQ(r.settings.chat_font_size, 12.0f);
  EXPECT_FALSE(r.settings.debug_fab_pos);
}

TEST_F(SettingsFileTest, RelayKeyLivesInTheSecretStoreNotTheFile) {
  Settings s = default_settings();
  s.remote_relay_key = "relay-secret-1";
  ASSERT_TRUE(save(s));
  // The key name stays in the file with an empty value, so the record keeps its full set of fields
  // while the secret goes to the store.
  EXPECT_EQ(parse_json(read()).value()["remote_relay_key"], "");
  EXPECT_EQ(read_secret("remote:relay-key"), "relay-secret-1");

  // A fresh process's load never asks the store (a keyring prompt would
  // hold the start-up); the key is read apart, on a job.
  RelayKeySync fresh;
  // Counted before the load, so the check below shows that the load itself made no read of the
  // store. The key therefore comes back empty even though the store has one.
  const std::size_t reads = sandbox_.store().read_count();
  Settings loaded = load_settings_at(file(), fresh).settings;
  EXPECT_EQ(loaded.remote_relay_key, "");
  EXPECT_EQ(sandbox_.store().read_count(), reads);
  EXPECT_EQ(read_relay_key(fresh), "relay-secret-1");

  // A key read back is not written again.
  std::size_t writes = sandbox_.store().write_count();
  // The load left this field empty, so the test fills in the key that read_relay_key returned.
  // `fresh` has seen that value in the store, and saving the same one must not cause another
  // write, even though the theme did change.
  loaded.remote_relay_key = "relay-secret-1";
  loaded.theme = "other";
  ASSERT_TRUE(save_settings_at(file(), loaded, fresh));
  EXPECT_EQ(sandbox_.store().write_count(), writes);
}

TEST_F(SettingsFileTest, ARelayKeyIsMadeOnlyWhenAskedForAndThenKept) {
  // Loading and saving a fresh profile makes no key.
  Settings s = load().settings;
  ASSERT_TRUE(save(s));
  EXPECT_EQ(sandbox_.store().write_count(), 0u);
  // An absent key is reported as absent: reading does not create one, only ensure_relay_key does.
  EXPECT_FALSE(read_relay_key(relay_));

  const std::string made = ensure_relay_key(relay_);
  EXPECT_EQ(made.size(), 36u) << made;
  EXPECT_EQ(read_secret("remote:relay-key"), made);
  EXPECT_EQ(sandbox_.store().write_count(), 1u);
  // Asked again (another process): the stored key, nothing written.
  RelayKeySync other;
  // `other` has not seen the key, so it has to find it in the store. Making a second key here
  // would leave two processes holding different ones.
  EXPECT_EQ(ensure_relay_key(other), made);
  EXPECT_EQ(sandbox_.store().write_count(), 1u);
}

TEST_F(SettingsFileTest, KeyOfAnEarlierFileMovesToTheStoreOnTheNextSave) {
  // The store already holds a different key, so the test shows which side wins: the save replaces
  // "stale" with the key from the file and then blanks it there.
  sandbox_.store().put(kSecretService, "remote:relay-key", "stale");
  Settings s = load_json(R"("remote_relay_key": "from-file")");
  EXPECT_EQ(s.remote_relay_key, "from-file");
  ASSERT_TRUE(save(s));
  EXPECT_EQ(read_secret("remote:relay-key"), "from-file");
  EXPECT_EQ(parse_json(read()).value()["remote_relay_key"], "");
}

TEST_F(SettingsFileTest, RefusedRelayKeyStillKeepsItOutOfTheFile) {
  sandbox_.store().set_refuse_writes(true);
  set_secrets_config_dir_source([] { return std::optional<fs::path>(); });  // no file fallback either
  Settings s = default_settings();
  s.remote_relay_key = "k";
  // A failed status does not mean here that the file was left alone. The record is still written,
  // with the key blanked, and the failure reports that the key was not stored. With an invalid
  // path, by contrast, nothing is written.
  EXPECT_FALSE(save(s));
  EXPECT_EQ(parse_json(read()).value()["remote_relay_key"], "");
}

TEST_F(SettingsFileTest, UnreadableFileIsKeptAsBadBeforeTheFirstSave) {
  const std::string original = R"({"theme": "mine", "tab": "sourcecontrol"})";
  write(original);
  SettingsLoad r = load();
  // The file also lacks the migration flags, yet the load does not migrate and save. Doing so
  // would replace the user's text with defaults before a copy exists.
  ASSERT_TRUE(r.problem);
  EXPECT_NE(r.problem->find("unknown variant `sourcecontrol`"), std::string::npos) << *r.problem;
  EXPECT_FALSE(fs::exists(sandbox_.file("settings.json.bad")));  // loading touches nothing
  // The first save finds a file it cannot read and moves it aside before writing, so the user can
  // still recover the old settings by hand.
  ASSERT_TRUE(save(r.settings));
  EXPECT_EQ(sandbox_.tmp().read("xdg/mossvane/settings.json.bad"), original);
  EXPECT_FALSE(load().problem);
  // A good file is simply replaced.
  Settings next = r.settings;
  next.theme = "x";
  // The file being replaced is now readable, so the `.bad` copy is not touched. If every save made
  // such a copy, this one would overwrite the user's original.
  ASSERT_TRUE(save(next));
  EXPECT_EQ(sandbox_.tmp().read("xdg/mossvane/settings.json.bad"), original);
  EXPECT_EQ(load().settings.theme, "x");
}

TEST_F(SettingsFileTest, ProcessWideFunctionsUseTheConfigurationFolder) {
  // This has to stop the test on failure: the next calls take no path, and without the redirected
  // folder they would work on the real settings file of whoever runs the tests.
  ASSERT_EQ(settings_file_path(), file());
  Settings s = default_settings();
  s.theme = "via-path";
  save_settings(s);
  EXPECT_EQ(load_settings().theme, "via-path");
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

// What `mcp-serve` reads of the operator's settings: only the sandbox, and
// without asking the secret store or writing the file.
TEST(SandboxSetting, ReadsTheModeTheFileSets) {
  testing::ConfigSandbox sandbox;
  const auto file = sandbox.file("settings.json");
  // An ofstream does not create missing folders, so without this the writes below would fail
  // silently.
  std::filesystem::create_directories(file.parent_path());
  struct Case {
    const char* text;  // null: no file
    SandboxMode mode;
  };
  // Whatever cannot be understood gives the advisory mode, never "off": a missing file, an unknown
  // mode name and broken JSON all end there. Only a file that clearly says "off", without the old
  // switch turned on, disables the sandbox.
  const Case cases[] = {
      {nullptr, SandboxMode::Advisory},
      {R"({"sandbox_mode":"os"})", SandboxMode::Os},
      {R"({"sandbox_mode":"off"})", SandboxMode::Off},
      // The old switch still turns an "off" into the advisory sandbox.
      {R"({"sandbox_mode":"off","sandbox_enabled":true})", SandboxMode::Advisory},
      {R"({"sandbox_mode":"jail"})", SandboxMode::Advisory},
      {"not json", SandboxMode::Advisory},
  };
  for (const Case& c : cases) {
    // Clears what the previous case wrote, so that a case without text really has no file;
    // removing a file that does not exist is no error.
    std::filesystem::remove(file);
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next line reads it.
    if (c.text) std::ofstream(file) << c.text;
    EXPECT_EQ(read_sandbox_setting(file), c.mode) << (c.text ? c.text : "no file");
    // None of these texts has the migration flags, so an ordinary load of the readable ones would
    // migrate and rewrite the file. The exact comparison shows that this reader does not.
    if (c.text) {
      std::ifstream in(file);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.text) << "the file is left as it was";
    }
  }
  EXPECT_EQ(read_sandbox_setting(std::nullopt), SandboxMode::Advisory);
}

}  // namespace
}  // namespace mossvane
