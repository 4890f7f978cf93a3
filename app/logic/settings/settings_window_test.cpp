#include "settings/settings_window.hpp"

#include <chrono>
#include <filesystem>
#include <thread>

#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include "config_sandbox.hpp"
#include "main/app.hpp"
#include "main/frame_logic.hpp"
#include "run/delegation.hpp"
#include "settings/maintenance.hpp"
#include "settings/portrait_choice.hpp"
#include "temp_dir.hpp"
#include "tools/shell/command_risk.hpp"
#include "widgets/portraits.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

const Rect kScreen{0, 0, 1200, 800};

TEST(SettingsWindow, PagesAreListedInOrderAndFoundByTitle) {
  std::vector<std::string> titles;
  for (const SettingsPageInfo& p : settings_pages()) titles.emplace_back(p.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"General", "Account & Cloud", "Phone", "Agents & Missions",
                                              "Safety", "Editor", "Data & Backup", "Help", "About"}));
  EXPECT_EQ(settings_page_named("Data & Backup"), SettingsPage::DataAndBackup);
  EXPECT_FALSE(settings_page_named("data & backup"));
}

TEST(SettingsWindow, DraggingIsClampedAndOnlyTheCrossForgetsThePlace) {
  App app;
  open_settings(app, SettingsPage::Safety);
  EXPECT_TRUE(app.frame.settings_window_open);
  EXPECT_EQ(settings_window_position(app.settings_window, kScreen), (Point{390, 220}));
  settings_window_dragged(app.settings_window, Point{0, 0}, kScreen);
  EXPECT_FALSE(app.settings_window.remembered_position);
  settings_window_dragged(app.settings_window, Point{5000, 5000}, kScreen);
  EXPECT_EQ(app.settings_window.remembered_position, (Point{1080, 740}));

  close_settings(app, SettingsCloseBy::Escape);
  open_settings(app);
  EXPECT_EQ(app.settings_window.page, SettingsPage::Safety);
  EXPECT_EQ(settings_window_position(app.settings_window, kScreen), (Point{1080, 740}));
  close_settings(app, SettingsCloseBy::CloseButton);
  EXPECT_TRUE(app.settings_window.remembered_position);
  close_settings(app, SettingsCloseBy::TitleCross);
  EXPECT_FALSE(app.frame.settings_window_open);
  EXPECT_EQ(settings_window_position(app.settings_window, kScreen), (Point{390, 220}));
}

TEST(SettingsWindow, ValueRules) {
  EXPECT_FALSE(setting_row_is_wide(359.5f));
  EXPECT_TRUE(setting_row_is_wide(360));
  EXPECT_EQ(setting_row_label_width(200), 160);
  EXPECT_EQ(setting_row_label_width(500), 290);

  struct FontCase {
    float in;
    float out;
  };
  for (const FontCase c :
       {FontCase{9.0f, 10.0f}, {25.0f, 18.0f}, {13.5f, 13.5f}, {NAN, 12.0f}, {INFINITY, 12.0f}})
    EXPECT_EQ(sanitize_chat_font_size(c.in), c.out) << c.in;
  EXPECT_EQ(clamp_indent_width(0), 1);
  EXPECT_EQ(clamp_indent_width(12), 8);
  EXPECT_EQ(clamp_indent_width(4), 4);

  // The slider ends at the machine's parallelism; a stored 0 shows 1.
  EXPECT_EQ(mission_concurrency_max(), worker_parallelism());
  EXPECT_EQ(worker_parallelism_from(2), 2u);
  EXPECT_EQ(mission_concurrency_shown(0, 2), 1u);
  EXPECT_EQ(mission_concurrency_shown(6, 2), 2u);
  EXPECT_EQ(mission_concurrency_shown(2, 8), 2u);

  EXPECT_EQ(ask_timeout_after_toggle(true), 120u);
  EXPECT_EQ(ask_timeout_after_toggle(false), 0u);

  std::vector<std::string> grants{"/opt/a"};
  EXPECT_FALSE(add_sandbox_grant(grants, "/opt/a"));
  EXPECT_TRUE(add_sandbox_grant(grants, "/opt/a/"));
  EXPECT_EQ(grants, (std::vector<std::string>{"/opt/a", "/opt/a/"}));

  Settings s = default_settings();
  ASSERT_TRUE(s.review_first_edit);
  set_edit_review(s, true);
  EXPECT_TRUE(s.edit_review);
  EXPECT_FALSE(s.review_first_edit);
  set_edit_review(s, false);
  EXPECT_FALSE(s.edit_review);
  EXPECT_FALSE(s.review_first_edit);
}

TEST(SettingsWindow, UpdateStatusTextsAndButtonStates) {
  struct Case {
    UpdateStatus status;
    std::string text;
    bool check_enabled;
  };
  const Case cases[] = {
      {UpdateStatus{}, "", true},
      {UpdateStatus{UpdateState::Checking, {}}, "Checking\xE2\x80\xA6", false},
      {UpdateStatus{UpdateState::UpToDate, {}}, "Up to date.", true},
      {UpdateStatus{UpdateState::Available, {}}, "Update available.", true},
      {UpdateStatus{UpdateState::Downloading, {}}, "Downloading\xE2\x80\xA6", false},
      {UpdateStatus{UpdateState::Ready, {}}, "Installing\xE2\x80\xA6", false},
      {UpdateStatus::failed("no feed"), "Update failed: no feed", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(update_status_text(c.status), c.text);
    EXPECT_EQ(update_check_enabled(c.status), c.check_enabled) << c.text;
  }
}

TEST(SettingsWindow, AskingForHelpHandsTheStarterQuestionToTheAgent) {
  App app;
  app.settings = std::make_shared<SettingsStore>(default_settings(), [](const Settings&) {});
  app.settings->update([](Settings& s) { s.agent_panel_visible = false; });
  app.agent_panel.session.composer_text = "half-written";
  open_settings(app, SettingsPage::Help);
  ask_for_help(app);
  EXPECT_EQ(app.agent_panel.session.composer_text, kHelpStarterPrompt);
  EXPECT_TRUE(app.agent_panel.composer_focus_request);
  EXPECT_TRUE(app.settings->snapshot()->agent_panel_visible);
  EXPECT_FALSE(app.frame.settings_window_open);
}

class Purge : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.workspace_view.workspace_path = ws_.path();
    app_.agent_panel.session.session_id = "old-session";
    TranscriptItem item;
    item.text = "hello";
    app_.agent_panel.session.transcript.push_back(item);
  }
  void file(const std::string& name) { ws_.write(".mossvane/sessions/" + name, "{}"); }
  bool exists(const std::string& name) { return fs::exists(ws_ / ".mossvane" / "sessions" / name); }

  testing::TempDir ws_;
  App app_;
};

TEST_F(Purge, DeletesTranscriptsCountsThemAndResetsTheConversation) {
  struct Case {
    std::vector<std::string> files;
    std::size_t counted;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {{"a.json", "b.json", "index.json", "c.evicted.jsonl", "notes.txt"}, 3, {"notes.txt"}},
      {{".json", "json", "x.jsonl"}, 1, {"json", "x.jsonl"}},
      {{"index.json"}, 0, {}},
  };
  for (const Case& c : cases) {
    fs::remove_all(ws_ / ".mossvane");
    for (const std::string& f : c.files) file(f);
    ws_.write(".mossvane/sessions/sub/deep.json", "{}");
    auto purged = purge_transcript_files(ws_.path());
    ASSERT_TRUE(purged) << purged.error().text();
    EXPECT_EQ(*purged, c.counted) << c.files.front();
    for (const std::string& f : c.files) {
      const bool keep = std::find(c.kept.begin(), c.kept.end(), f) != c.kept.end();
      EXPECT_EQ(exists(f), keep) << f;
    }
    EXPECT_TRUE(exists("sub/deep.json"));
  }

  file("a.json");
  app_.settings_window.purge_confirming = true;
  run_transcript_purge(app_);
  EXPECT_EQ(app_.settings_window.purge_message, "Purged 1 transcript file(s).");
  EXPECT_FALSE(app_.settings_window.purge_confirming);
  EXPECT_TRUE(app_.agent_panel.session.transcript.empty());
  EXPECT_FALSE(app_.agent_panel.session.session_id);
}

TEST_F(Purge, AMissingFolderCountsZeroAndStillResets) {
  run_transcript_purge(app_);
  EXPECT_EQ(app_.settings_window.purge_message, "Purged 0 transcript file(s).");
  EXPECT_TRUE(app_.agent_panel.session.transcript.empty());
}

TEST_F(Purge, RefusesDuringARunAndThroughALink) {
  file("a.json");
  app_.agent_panel.session.running = true;
  run_transcript_purge(app_);
  EXPECT_EQ(app_.settings_window.purge_message, "Stop the run on this project first.");
  EXPECT_TRUE(exists("a.json"));
  EXPECT_FALSE(app_.agent_panel.session.transcript.empty());
  app_.agent_panel.session.running = false;

  // A sessions folder that is a link to somewhere else is never emptied.
  testing::TempDir elsewhere;
  elsewhere.write("precious.json", "{}");
  fs::remove_all(ws_ / ".mossvane" / "sessions");
  fs::create_directory_symlink(elsewhere.path(), ws_ / ".mossvane" / "sessions");
  run_transcript_purge(app_);
  ASSERT_TRUE(app_.settings_window.purge_message);
  EXPECT_EQ(app_.settings_window.purge_message->rfind("Purge failed: ", 0), 0u);
  EXPECT_TRUE(fs::exists(elsewhere / "precious.json"));
  EXPECT_FALSE(app_.agent_panel.session.transcript.empty());
}

TEST(CommandAllowlist, FollowsTheFileOnJobsAndDropsTheReadOfAnotherWorkspace) {
  testing::ConfigSandbox sandbox;  // the trust records live in the configuration
  testing::TempDir first;
  testing::TempDir second;
  ASSERT_TRUE(save_command_allowlist(first.path(), {"cargo test"}));
  ASSERT_TRUE(save_command_allowlist(second.path(), {"make", "npm test"}));
  App app;
  auto settle = [&] {
    for (int i = 0; i < 400 && app.settings_window.allowlist.jobs_out > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      app_logic(app, 1.0, FrameLogicHooks{[](App&) {}});
    }
    ASSERT_EQ(app.settings_window.allowlist.jobs_out, 0);
  };
  EXPECT_TRUE(shown_command_allowlist(app, first.path()).empty()) << "nothing read yet";
  // The workspace changes while the first read is out: its list never shows.
  EXPECT_TRUE(shown_command_allowlist(app, second.path()).empty());
  settle();
  EXPECT_TRUE(app.settings_window.allowlist.entries.empty());
  (void)shown_command_allowlist(app, second.path());
  settle();
  EXPECT_EQ(shown_command_allowlist(app, second.path()), (std::vector<std::string>{"make", "npm test"}));

  remove_command_allowlist_entry(app, 0);
  EXPECT_EQ(app.settings_window.allowlist.entries, std::vector<std::string>{"npm test"});
  remove_command_allowlist_entry(app, 5);  // past the end: nothing
  settle();
  EXPECT_EQ(load_command_allowlist(second.path()), std::vector<std::string>{"npm test"});
  EXPECT_EQ(app.settings_window.allowlist.entries, std::vector<std::string>{"npm test"});
  settle();
}

TEST(PortraitChoice, ImportsTheChosenImageAsAJobAndClearsBoth) {
  testing::ConfigSandbox sandbox;
  App app;
  testing::TempDir images;
  // A 1024 × 512 image: stored scaled to 256 × 128.
  std::vector<std::uint8_t> rgb(1024 * 512 * 3, 90);
  ASSERT_NE(stbi_write_png((images / "me.png").c_str(), 1024, 512, 3, rgb.data(), 1024 * 3), 0);
  start_portrait_choice(app, "operator", [&] { return std::optional<fs::path>(images / "me.png"); });
  EXPECT_TRUE(app.settings_window.portrait_busy);
  for (int i = 0; i < 400 && app.settings_window.portrait_busy; ++i) {
    app_logic(app, 1.0, FrameLogicHooks{[](App&) {}});
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(app.settings_window.portrait_busy);
  const fs::path stored = sandbox.config_dir() / "portraits" / "operator.png";
  const auto read_back = read_portrait_file("operator", stored.parent_path());
  ASSERT_TRUE(read_back);
  EXPECT_EQ(read_back->width, 256);
  EXPECT_EQ(read_back->height, 128);
  EXPECT_EQ(app.settings_window.portrait_revision, 1u);

  clear_portraits(app);
  EXPECT_FALSE(fs::exists(stored));
  clear_portraits(app);  // nothing left: passes over quietly
  EXPECT_EQ(app.settings_window.portrait_revision, 3u);
}

}  // namespace
}  // namespace mossvane
