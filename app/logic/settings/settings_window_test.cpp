/*
 * Checks the settings window's rules and job-backed lists through its state, with nothing drawn.
 * The plain tests call a rule and compare the fields or values it leaves. The allowlist, portrait
 * and trust tests start work on PanelTestJobs and then wait on a job count or busy flag while
 * draining results into the state, so assertions about results must follow that wait. They also
 * open a ConfigSandbox first, since what they store lives in the configuration folder.
 */
#include "settings/settings_window.hpp"

#include <chrono>
#include <filesystem>
#include <thread>

#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include "config_sandbox.hpp"
#include "eventually.hpp"
#include "lsp/workspace_trust.hpp"
#include "mcp/config.hpp"
#include "run/delegation.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "settings/portrait_choice.hpp"
#include "temp_dir.hpp"
#include "tools/hooks/hooks.hpp"
#include "tools/shell/command_risk.hpp"
#include "widgets/portraits.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

const Rect kSettingsScreen{0, 0, 1200, 800};

TEST(SettingsWindow, PagesAreListedInOrderAndFoundByTitle) {
  std::vector<std::string> titles;
  for (const SettingsPageInfo& p : settings_pages()) titles.emplace_back(p.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"General", "Account & Cloud", "Phone", "Agents & Missions",
                                              "Safety", "Editor", "Data & Backup", "Help", "About"}));
  EXPECT_EQ(settings_page_named("Data & Backup"), SettingsPage::DataAndBackup);
  EXPECT_FALSE(settings_page_named("data & backup"));
}

// The Help page's examples are files the program reads as they are shown.
TEST(SettingsWindow, TheHelpPagesExampleFilesReadBack) {
  // Both loaders get the folder that holds .mossvane, not the file, so the examples must be
  // written under exactly these names to be read.
  testing::TempDir dir;
  dir.write(".mossvane/hooks.json", kHooksFileExample);
  const Result<HooksConfig> hooks = load_hooks_config(dir.path());
  ASSERT_TRUE(hooks) << hooks.error().text();
  ASSERT_EQ(hooks->hooks.size(), 1u);
  EXPECT_EQ(hooks->hooks[0].event, HookEvent::PostToolUse);
  EXPECT_EQ(hooks->hooks[0].command, "make lint");

  dir.write(".mossvane/mcp.json", kMcpFileExample);
  const Result<std::vector<McpServerConfig>> servers = load_mcp_config(dir.path());
  ASSERT_TRUE(servers) << servers.error().text();
  ASSERT_EQ(servers->size(), 2u);
  EXPECT_EQ((*servers)[0].transport, McpTransport::Stdio);
  EXPECT_EQ((*servers)[0].command, "npx");
  EXPECT_EQ((*servers)[1].transport, McpTransport::Http);
  EXPECT_EQ((*servers)[1].url, "https://mcp.example.com/mcp");
}

TEST(SettingsWindow, DraggingIsClampedAndOnlyTheCrossForgetsThePlace) {
  SettingsWindowState state;
  open_settings(state, SettingsPage::Safety);
  EXPECT_TRUE(state.open);
  // Centred by its own size (680 × 540 on a 1200 × 800 screen).
  EXPECT_EQ(settings_window_size(kSettingsScreen), (Point{680, 540}));
  EXPECT_EQ(settings_window_position(state, kSettingsScreen), (Point{260, 130}));
  // A zero drag must leave the place unset; storing the centred corner here would pin the window
  // there when the screen later changes size.
  settings_window_dragged(state, Point{0, 0}, kSettingsScreen);
  EXPECT_FALSE(state.remembered_position);
  settings_window_dragged(state, Point{5000, 5000}, kSettingsScreen);
  // The far limit is the screen less the window: 1200 - 680 = 520 and 800 - 540 = 260.
  EXPECT_EQ(state.remembered_position, (Point{520, 260}));

  close_settings(state, SettingsCloseBy::Escape);
  open_settings(state);
  EXPECT_EQ(state.page, SettingsPage::Safety);
  EXPECT_EQ(settings_window_position(state, kSettingsScreen), (Point{520, 260}));
  close_settings(state, SettingsCloseBy::CloseButton);
  EXPECT_TRUE(state.remembered_position);
  // The window is already closed here; the title cross still has to clear the place.
  close_settings(state, SettingsCloseBy::TitleCross);
  EXPECT_FALSE(state.open);
  EXPECT_EQ(settings_window_position(state, kSettingsScreen), (Point{260, 130}));
}

// The whole window stays on the screen wherever it was dragged, and on a
// screen too small for it its corner is the screen's.
TEST(SettingsWindow, TheWindowStaysOnTheScreen) {
  struct Case {
    Rect screen;
    Point drag;
    Point corner;
  };
  // Each case drags from the centred corner of a new state: 260 + 30 = 290 and 130 - 20 = 110,
  // while 260 + 900 stops at 520. On the 700 × 500 screen the height is cut to 484, so the drag
  // from (10, 8) ends at (20, 16). The last screen does not start at zero: its lowest corner is
  // 850 - 540 = 310, so limits must come from the screen's own edges.
  for (const Case& c : std::vector<Case>{{kSettingsScreen, {-5000, -5000}, {0, 0}},
                                         {kSettingsScreen, {30, -20}, {290, 110}},
                                         {kSettingsScreen, {900, 0}, {520, 130}},
                                         {Rect{0, 0, 700, 500}, {10, 10}, {20, 16}},
                                         {Rect{100, 50, 1300, 850}, {-5000, 5000}, {100, 310}}}) {
    SettingsWindowState state;
    open_settings(state);
    settings_window_dragged(state, c.drag, c.screen);
    const Point at = settings_window_position(state, c.screen);
    EXPECT_EQ(at, c.corner) << c.drag.x << "," << c.drag.y;
    // The screen moved under a remembered place: the window comes back on.
    EXPECT_GE(settings_window_position(state, Rect{0, 0, 900, 700}).x, 0.0f);
    // 680 is the window's width, so a remembered x of 520 has to come back to at most 220 on this
    // narrower screen.
    EXPECT_LE(settings_window_position(state, Rect{0, 0, 900, 700}).x + 680, 900.0f);
  }
}

// The query also records the page it was asked about, so the same call answers true once and then
// false until the page changes or the window closes.
TEST(SettingsWindow, PagesOpenAtTheirTop) {
  SettingsWindowState state;
  open_settings(state, SettingsPage::Help);
  EXPECT_TRUE(settings_page_starts_at_top(state, true));
  EXPECT_FALSE(settings_page_starts_at_top(state, false));
  state.page = SettingsPage::AgentsAndMissions;
  EXPECT_TRUE(settings_page_starts_at_top(state, false));
  EXPECT_FALSE(settings_page_starts_at_top(state, false));
  // Closed and opened again on the same page: from the top again.
  close_settings(state, SettingsCloseBy::Escape);
  open_settings(state);
  // The flag is false here, so the answer can come only from page_drawn having been cleared
  // between the two showings.
  EXPECT_TRUE(settings_page_starts_at_top(state, false));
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
  // Finite values are held to 10..18, but infinity gives 12 rather than 18: a value that is not
  // finite is replaced, not clamped.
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
  // Folders are compared as text, with no path clean-up, so a trailing slash makes a second entry.
  EXPECT_TRUE(add_sandbox_grant(grants, "/opt/a/"));
  EXPECT_EQ(grants, (std::vector<std::string>{"/opt/a", "/opt/a/"}));

  Settings s = default_settings();
  ASSERT_TRUE(s.review_first_edit);
  set_edit_review(s, true);
  EXPECT_TRUE(s.edit_review);
  EXPECT_FALSE(s.review_first_edit);
  // Turning it off again does not bring the first-edit review back; the two are not mirror images.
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
  // Ready reads as an install in progress and locks the button like the other running states,
  // while a failure keeps it usable for another try and carries the reason in its text.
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

TEST(SettingsWindow, AskingForHelpRequestsTheStarterQuestionAndCloses) {
  SettingsWindowState state;
  SettingsRequests requests;
  open_settings(state, SettingsPage::Help);
  ask_for_help(state, requests);
  EXPECT_EQ(requests.agent_prompt, kHelpStarterPrompt);
  EXPECT_FALSE(state.open);
}

TEST(CommandAllowlist, FollowsTheFileOnJobsAndDropsTheReadOfAnotherWorkspace) {
  testing::ConfigSandbox sandbox;  // the trust records live in the configuration
  testing::TempDir first;
  testing::TempDir second;
  ASSERT_TRUE(save_command_allowlist(first.path(), {"cargo test"}));
  ASSERT_TRUE(save_command_allowlist(second.path(), {"make", "npm test"}));
  SettingsWindowState state;
  testing::PanelTestJobs<SettingsWindowState> test_jobs;
  const PanelJobs<SettingsWindowState> jobs = test_jobs.jobs();
  // Waits until no allowlist job is out, draining finished results into the state. Asserting on
  // entries before this would depend on thread timing.
  auto settle = [&] {
    ASSERT_TRUE(testing::eventually([&] { return state.allowlist.jobs_out == 0; }, [&] { test_jobs.drain(state); }));
  };
  EXPECT_TRUE(shown_command_allowlist(state, jobs, first.path()).empty()) << "nothing read yet";
  // The workspace changes while the first read is out: its list never shows.
  EXPECT_TRUE(shown_command_allowlist(state, jobs, second.path()).empty());
  settle();
  // The change of workspace bumped the generation, so the first folder's list was dropped on
  // arrival. As one job was already out, no read of the second folder had started either, which is
  // why the next call is needed.
  EXPECT_TRUE(state.allowlist.entries.empty());
  (void)shown_command_allowlist(state, jobs, second.path());
  settle();
  EXPECT_EQ(shown_command_allowlist(state, jobs, second.path()),
            (std::vector<std::string>{"make", "npm test"}));

  // The call just above started another read. The removal bumps the generation, so that read
  // cannot put "make" back after it was dropped from the list.
  remove_command_allowlist_entry(state, jobs, 0);
  EXPECT_EQ(state.allowlist.entries, std::vector<std::string>{"npm test"});
  remove_command_allowlist_entry(state, jobs, 5);  // past the end: nothing
  settle();
  EXPECT_EQ(load_command_allowlist(second.path()), std::vector<std::string>{"npm test"});
  EXPECT_EQ(state.allowlist.entries, std::vector<std::string>{"npm test"});
  settle();
}

TEST(PortraitChoice, ImportsTheChosenImageAsAJobAndClearsBoth) {
  testing::ConfigSandbox sandbox;
  SettingsWindowState state;
  testing::PanelTestJobs<SettingsWindowState> test_jobs;
  testing::TempDir images;
  // A 1024 × 512 image: stored scaled to 256 × 128.
  std::vector<std::uint8_t> rgb(1024 * 512 * 3, 90);
  ASSERT_NE(stbi_write_png((images / "me.png").c_str(), 1024, 512, 3, rgb.data(), 1024 * 3), 0);
  // The callback takes the place of a file chooser. It captures images by reference and may run on
  // a job, so the folder has to outlive the wait below.
  start_portrait_choice(state, test_jobs.jobs(), "operator",
                        [&] { return std::optional<fs::path>(images / "me.png"); });
  EXPECT_TRUE(state.portrait_busy);
  ASSERT_TRUE(testing::eventually([&] { return !state.portrait_busy; }, [&] { test_jobs.drain(state); }));
  const fs::path stored = sandbox.config_dir() / "portraits" / "operator.png";
  const auto read_back = read_portrait_file("operator", stored.parent_path());
  ASSERT_TRUE(read_back);
  EXPECT_EQ(read_back->width, 256);
  EXPECT_EQ(read_back->height, 128);
  EXPECT_EQ(state.portrait_revision, 1u);

  clear_portraits(state);
  EXPECT_FALSE(fs::exists(stored));
  clear_portraits(state);  // nothing left: passes over quietly
  // One for the import and one for each clear; the second clear counts although it removed
  // nothing.
  EXPECT_EQ(state.portrait_revision, 3u);
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

TEST(SettingsWorkspaceTools, RevokeRemovesTheWorkspacesTrustRecord) {
  testing::ConfigSandbox sandbox;
  testing::TempDir dir;
  const std::filesystem::path ws = dir.path() / "ws";
  std::filesystem::create_directories(ws);
  // Writes the record the refresh must find, so the later false result proves a removal and not a
  // record that never existed.
  ASSERT_TRUE(lsp::trust_lsp_workspace_binaries(ws));
  SettingsWindowState state;
  testing::PanelTestJobs<SettingsWindowState> jobs;
  auto settle = [&] {
    (void)testing::eventually([&] { return !state.workspace_tools_running; }, [&] { jobs.drain(state); });
  };
  refresh_workspace_tools_trust(state, jobs.jobs(), ws);
  settle();
  ASSERT_TRUE(state.workspace_tools);
  EXPECT_TRUE(state.workspace_tools->trusted);
  revoke_workspace_tools(state, jobs.jobs());
  settle();
  // The state keeps its entry for the workspace with trusted turned off; the stored record is
  // checked apart from it.
  EXPECT_FALSE(state.workspace_tools->trusted);
  EXPECT_FALSE(lsp::lsp_workspace_binaries_trusted(ws));
}

}  // namespace
}  // namespace mossvane
