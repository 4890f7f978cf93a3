// The drawn chrome in a headless frame, driven like an operator would:
// window controls and the dock toggle, the rail's tabs, the collapsed
// agent strip, the settings modal, and what the frame publishes for the
// window shell's hit test.
#include "main/frame/frame_view.hpp"

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include "main/hosts/palette_host.hpp"
#include "theme/apply_theme.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

using testing::RecordingWindowShell;
using testing::ViewDriver;

class FrameView : public ::testing::Test {
 protected:
  FrameView() {
    Settings settings;
    settings.tab = SidebarTab::Files;
    app_.settings = std::make_shared<SettingsStore>(settings, [](const Settings&) {});
    app_.sidebar_tab = settings.tab;
    app_.theme_registry.themes = builtin_themes();
    app_.active_theme = app_.theme_registry.themes.front();
    ctx_.fonts = &driver_.fonts();
    ctx_.shell = &shell_;
    draw_ = [this] {
      ctx_.now = ImGui::GetTime();
      app_ui(app_, ctx_);
    };
  }

  const Settings& settings() {
    snapshot_ = app_.settings->snapshot();
    return *snapshot_;
  }

  ViewDriver driver_;
  App app_;
  RecordingWindowShell shell_;
  FrameContext ctx_;
  ViewDriver::Draw draw_;
  std::shared_ptr<const Settings> snapshot_;
};

TEST_F(FrameView, PublishesTheChromeBandsForTheHitTest) {
  driver_.frames(2, draw_);
  EXPECT_TRUE(shell_.regions.enabled);
  EXPECT_EQ(shell_.regions.title, (Rect{0, 0, 1200, 36}));
  EXPECT_EQ(shell_.regions.screen, (Rect{0, 0, 1200, 800}));
  // The three window controls, the dock toggle, the Review Queue and
  // Command Center buttons and the switcher's two pills take their own
  // clicks.
  ASSERT_EQ(shell_.regions.buttons.size(), 8u);
  const auto close = driver_.find("Close window");
  ASSERT_TRUE(close);
  EXPECT_FLOAT_EQ(close->rect.x1, 1200);
  EXPECT_FLOAT_EQ(close->rect.width(), 34);
  EXPECT_FLOAT_EQ(close->rect.height(), 28);
  EXPECT_EQ(chrome_hit_test(shell_.regions, 200, 18), HitAnswer::Draggable);
  EXPECT_EQ(chrome_hit_test(shell_.regions, 600, 18), HitAnswer::Normal) << "the command pill";
  EXPECT_EQ(chrome_hit_test(shell_.regions, close->rect.x0 + 5, 18), HitAnswer::Normal);
  // Nine tabs in the rail.
  for (const RailTab& tab : rail_tabs()) EXPECT_TRUE(driver_.find(to_string(tab.tab))) << to_string(tab.tab);
  EXPECT_TRUE(driver_.find("Branch chip"));
  EXPECT_TRUE(driver_.find("Phone chip"));
}

// The smallest window: every rail tab is drawn inside the rail, the main
// area keeps its width beside the sidebar and the agent column, and the
// sidebar's width comes back once the window grows.
TEST_F(FrameView, TheSmallestWindowKeepsEveryControlInReachAndWidthsRecover) {
  ImGui::GetIO().DisplaySize = ImVec2(720, 540);
  driver_.frames(3, draw_);
  const float rail_bottom = 540 - kStatusBarHeight;
  for (const RailTab& tab : rail_tabs()) {
    const auto found = driver_.find(to_string(tab.tab));
    ASSERT_TRUE(found) << to_string(tab.tab);
    EXPECT_LE(found->rect.y1, rail_bottom) << to_string(tab.tab);
  }
  const auto sidebar_edge = driver_.find("Sidebar edge");
  const auto agent_edge = driver_.find("Agent column edge");
  ASSERT_TRUE(sidebar_edge && agent_edge);
  EXPECT_GE(agent_edge->rect.x0 - sidebar_edge->rect.x1, kMainAreaMinWidth - 1.0f);
  EXPECT_GE(720 - agent_edge->rect.x0, kAgentColumnMinWidth - 1.0f);
  // The switcher sits between the brand and the controls, clear of both.
  const auto project_pill = driver_.find("Project pill");
  const auto command_pill = driver_.find("Command pill: No workspace");
  const auto dock = driver_.find("Dock toggle");
  ASSERT_TRUE(project_pill && command_pill && dock);
  EXPECT_GE(project_pill->rect.x0, 100.0f) << "over the Mossvane title";
  EXPECT_LE(command_pill->rect.x1, dock->rect.x0);

  ImGui::GetIO().DisplaySize = ImVec2(1200, 800);
  driver_.frames(3, draw_);
  EXPECT_NEAR(driver_.find("Sidebar edge")->rect.x1, kRailWidth + kSidebarDefaultWidth, 1.0f);
}

TEST_F(FrameView, TheStatusBarShowsTheSnapshotAndThePreparation) {
  app_.workspace_view.preparing = true;
  auto status = std::make_shared<GitStatusSnapshot>();
  status->is_repo = true;
  status->branch = "topic";
  status->unstaged.resize(2);
  status->untracked.resize(1);
  status->ahead = 1;
  app_.workspace_view.scm.status = status;
  driver_.frames(2, draw_);
  const auto preparing = driver_.find("Preparing project");
  ASSERT_TRUE(preparing);
  EXPECT_FLOAT_EQ(preparing->rect.width(), 132);
  EXPECT_TRUE(driver_.find("branch:topic"));
  EXPECT_TRUE(driver_.find("changed files:3"));
  const auto branch = driver_.find("Branch chip");
  ASSERT_TRUE(branch);
  EXPECT_GT(preparing->rect.x0, branch->rect.x1) << "after the branch chip";

  app_.workspace_view.preparing = false;
  driver_.frames(1, draw_);
  EXPECT_FALSE(driver_.find("Preparing project"));
}

// The chip names the hottest span while it takes a millisecond or more;
// when it drops under, the label narrows to the frame rate alone. The chip
// keeps the widest width it has had against the clock, so a pointer on it
// stays on it.
TEST_F(FrameView, ThePerformanceChipStaysUnderThePointerWhileItsLabelNarrows) {
  app_.frame.frame_times = {0.1f};
  PerfSpanStat span;
  span.name = "agent.transcript";
  span.count = 20;
  span.p95_ms = 25.0f;
  app_.perf_panel.snapshot.spans = {span};
  driver_.frames(2, draw_);
  const auto wide = driver_.find("Performance chip");
  ASSERT_TRUE(wide);

  app_.perf_panel.snapshot.spans.front().p95_ms = 0.4f;
  driver_.frames(2, draw_);
  const auto narrow = driver_.find("Performance chip");
  ASSERT_TRUE(narrow);
  EXPECT_FLOAT_EQ(narrow->rect.x1, wide->rect.x1) << "against the clock";
  EXPECT_LE(narrow->rect.x0, wide->rect.x0) << "it kept its width";
  bool toggled = false;
  app_.draw_hooks.toggle_performance_panel = [&toggled](App&) { toggled = true; };
  driver_.click_at(ImVec2((wide->rect.x0 + wide->rect.x1) / 2, (wide->rect.y0 + wide->rect.y1) / 2), draw_);
  EXPECT_TRUE(toggled) << "a click where the wide label's middle stood";
}

TEST_F(FrameView, WindowControlsGiveTheirCommands) {
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.click("Minimise window", draw_));
  EXPECT_EQ(shell_.minimises, 1);
  ASSERT_TRUE(driver_.click("Maximise window", draw_));
  EXPECT_EQ(shell_.maximise_calls, std::vector<bool>{true});
  EXPECT_GT(app_.frame.window_settle_until, 0.0);
  // Maximised, the control turns into restore from the next frame.
  driver_.frame(draw_);
  EXPECT_FALSE(driver_.find("Maximise window"));
  ASSERT_TRUE(driver_.click("Restore window", draw_));
  EXPECT_EQ(shell_.maximise_calls, (std::vector<bool>{true, false}));
  ASSERT_TRUE(driver_.click("Close window", draw_));
  EXPECT_EQ(shell_.closes, 1);
}

TEST_F(FrameView, DoubleClickOnTheBareTitleBarMaximises) {
  driver_.frames(2, draw_);
  shell_.pending_double_click = true;  // taken by the hit test before ImGui saw it
  driver_.frame(draw_);
  EXPECT_EQ(shell_.maximise_calls, std::vector<bool>{true});
  // Dragging the bare bar of a maximised window only restores it.
  ImGuiIO& io = ImGui::GetIO();
  driver_.move_to(ImVec2(200, 18));
  driver_.frame(draw_);
  io.MouseDown[0] = true;
  driver_.frame(draw_);
  driver_.move_to(ImVec2(240, 40));
  driver_.frame(draw_);
  io.MouseDown[0] = false;
  driver_.frame(draw_);
  EXPECT_EQ(shell_.maximise_calls, (std::vector<bool>{true, false}));
  EXPECT_EQ(shell_.moves, 0);
}

TEST_F(FrameView, DockToggleAndCollapsedStripShowAndHideTheAgentColumn) {
  driver_.frames(2, draw_);
  EXPECT_FALSE(driver_.find("Show the AI agent panel"));
  ASSERT_TRUE(driver_.click("Dock toggle", draw_));
  EXPECT_FALSE(settings().agent_panel_visible);
  driver_.frame(draw_);
  ASSERT_TRUE(driver_.find("Show the AI agent panel"));
  const Rect strip_button = driver_.find("Show the AI agent panel")->rect;
  EXPECT_GE(strip_button.x0, 1200 - kCollapsedAgentWidth);
  EXPECT_LE(strip_button.x1, 1200);
  ASSERT_TRUE(driver_.click("Show the AI agent panel", draw_));
  EXPECT_TRUE(settings().agent_panel_visible);
  // Alt+A, taken by the window shell, does the same.
  app_.frame.pending_shortcuts.push_back(WindowShortcut::ToggleAgent);
  driver_.frame(draw_);
  EXPECT_FALSE(settings().agent_panel_visible);
  EXPECT_TRUE(app_.frame.pending_shortcuts.empty());
}

TEST_F(FrameView, DraggingTheAgentEdgeStoresTheRatioWhenTheDragEnds) {
  driver_.frames(2, draw_);
  const auto edge = driver_.find("Agent column edge");
  ASSERT_TRUE(edge);
  const float column_before = 1200 - edge->rect.x0;
  ImGuiIO& io = ImGui::GetIO();
  const float grab_x = edge->rect.x0 + 3;
  driver_.move_to(ImVec2(grab_x, 400));
  driver_.frame(draw_);
  io.MouseDown[0] = true;
  driver_.frame(draw_);
  for (int step = 1; step <= 4; ++step) {
    driver_.move_to(ImVec2(grab_x - 25.0f * step, 400));
    driver_.frame(draw_);
    EXPECT_FLOAT_EQ(settings().agent_panel_ratio, 0.38f) << "stored during the drag";
  }
  io.MouseDown[0] = false;
  driver_.frames(2, draw_);
  const float body = 1200 - kRailWidth - app_.frame.sidebar_width;
  EXPECT_NEAR(settings().agent_panel_ratio, (column_before + 100.0f) / body, 0.002f);
  EXPECT_NEAR(1200 - driver_.find("Agent column edge")->rect.x0, column_before + 100.0f, 1.0f);
}

TEST_F(FrameView, ClickingTheOpenTabTwiceCollapsesAndReopensTheSidebar) {
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.click("Search", draw_));
  EXPECT_EQ(app_.sidebar_tab, SidebarTab::Search);
  EXPECT_TRUE(app_.frame.strip.sidebar_visible);
  EXPECT_EQ(settings().tab, SidebarTab::Search);  // kept in the settings the same frame
  ASSERT_TRUE(driver_.click("Search", draw_));
  EXPECT_FALSE(app_.frame.strip.sidebar_visible);
  ASSERT_TRUE(driver_.click("Search", draw_));
  EXPECT_TRUE(app_.frame.strip.sidebar_visible);
  EXPECT_EQ(app_.sidebar_tab, SidebarTab::Search);
}

TEST_F(FrameView, ExtensionViewButtonsSelectAndCollapse) {
  app_.draw_hooks.enabled_extension_views = [](App&) {
    return std::vector<RailExtensionView>{{"notes", "main", "Notes", "note"}};
  };
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.click("notes/main", draw_));
  EXPECT_EQ(app_.frame.strip.selected_view, (ExtensionViewId{"notes", "main"}));
  EXPECT_TRUE(app_.frame.strip.sidebar_visible);
  ASSERT_TRUE(driver_.click("notes/main", draw_));
  EXPECT_FALSE(app_.frame.strip.sidebar_visible);
  // A built-in tab takes over from the view and shows the sidebar.
  ASSERT_TRUE(driver_.click("Files", draw_));
  EXPECT_FALSE(app_.frame.strip.selected_view);
  EXPECT_TRUE(app_.frame.strip.sidebar_visible);
  EXPECT_EQ(app_.sidebar_tab, SidebarTab::Files);
}

TEST_F(FrameView, BranchChipOpensSourceControl) {
  int cleared = 0;
  app_.draw_hooks.clear_change_review_selection = [&](App&) { ++cleared; };
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.click("Search", draw_));
  ASSERT_TRUE(driver_.click("Search", draw_));  // collapsed
  ASSERT_TRUE(driver_.click("Branch chip", draw_));
  EXPECT_EQ(app_.sidebar_tab, SidebarTab::SourceControl);
  EXPECT_TRUE(app_.frame.strip.sidebar_visible);
  EXPECT_EQ(app_.main_view, MainView::ChangeReview);
  EXPECT_EQ(settings().tab, SidebarTab::SourceControl);
  EXPECT_EQ(cleared, 1);
  // A second click keeps the sidebar shown (the chip is no tab toggle).
  ASSERT_TRUE(driver_.click("Branch chip", draw_));
  EXPECT_TRUE(app_.frame.strip.sidebar_visible);
  EXPECT_EQ(cleared, 2);
}

TEST_F(FrameView, TheSourceControlTabClearsTheChangeReviewSelection) {
  int cleared = 0;
  app_.draw_hooks.clear_change_review_selection = [&](App&) { ++cleared; };
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.click("Search", draw_));
  EXPECT_EQ(cleared, 0);
  ASSERT_TRUE(driver_.click("SourceControl", draw_));
  EXPECT_EQ(app_.sidebar_tab, SidebarTab::SourceControl);
  EXPECT_EQ(cleared, 1);
  ASSERT_TRUE(driver_.click("SourceControl", draw_));  // collapses: nothing to clear
  EXPECT_EQ(cleared, 1);
}

TEST_F(FrameView, SettingsModalOpensCentredAndClosesOnEscape) {
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.click("settings_button", draw_));
  EXPECT_TRUE(app_.settings_window.open);
  driver_.frame(draw_);
  const ImGuiWindow* window = ImGui::FindWindowByName("##settings_window");
  ASSERT_NE(window, nullptr);
  // Centred by its own size (680 x 540 in the 1200 x 800 window).
  EXPECT_EQ(window->Pos.x, 260);
  EXPECT_EQ(window->Pos.y, 130);
  driver_.press(ImGuiKey_Escape, draw_);
  EXPECT_FALSE(app_.settings_window.open);
  EXPECT_FALSE(app_.settings_window.remembered_position);
  // Its close cross closes it too.
  ASSERT_TRUE(driver_.click("settings_button", draw_));
  driver_.frame(draw_);
  ASSERT_TRUE(driver_.click("Close", draw_));
  EXPECT_FALSE(app_.settings_window.open);
}

TEST_F(FrameView, AThemeChangeReachesTheStyleAndTheChromeInTheNextFrame) {
  driver_.frames(2, draw_);
  const std::vector<ThemeSpec> themes = builtin_themes();
  const auto other = std::find_if(themes.begin(), themes.end(), [&](const ThemeSpec& t) {
    return t.background != app_.active_theme.background;
  });
  ASSERT_NE(other, themes.end());
  EXPECT_NE(ctx_.colours.panel_fill, chrome_colours(*other).panel_fill);

  app_.active_theme = *other;
  driver_.frame(draw_);
  EXPECT_EQ(ctx_.colours.panel_fill, chrome_colours(*other).panel_fill);
  ImGuiStyle expected;
  apply_theme(*other, &expected);
  const ImVec4 got = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  const ImVec4 want = expected.Colors[ImGuiCol_WindowBg];
  EXPECT_EQ((std::array<float, 4>{got.x, got.y, got.z, got.w}),
            (std::array<float, 4>{want.x, want.y, want.z, want.w}));
}

TEST_F(FrameView, EdgeZonesResizeAnUnmaximisedWindowOnly) {
  driver_.frames(2, draw_);
  (void)driver_.click_at(ImVec2(1198, 400), draw_);
  EXPECT_EQ(shell_.resizes, std::vector<ResizeDirection>{ResizeDirection::East});
  shell_.is_maximized = true;
  (void)driver_.click_at(ImVec2(2, 798), draw_);
  EXPECT_EQ(shell_.resizes.size(), 1u);
}

TEST_F(FrameView, SidebarDebugPrintsOnlyWhenTheWidthChanges) {
  ctx_.sidebar_debug = true;
  driver_.frames(2, draw_);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(driver_.click("Search", draw_));
  driver_.frames(3, draw_);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed,
            "[sidebar-debug] width=300.0 min=120.0 max=520.0 available_before=1154.0 "
            "response_rect=[[46.0 36.0] - [346.0 774.0]]\n");
}

TEST_F(FrameView, NativeChromeDrawsNoTitleBar) {
  ctx_.native_chrome = true;
  driver_.frames(2, draw_);
  EXPECT_FALSE(driver_.find("Close window"));
  EXPECT_FALSE(shell_.regions.enabled);
  EXPECT_TRUE(driver_.find("Files"));
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

TEST_F(FrameView, TwoCtrlPInOneFrameOpenTheFinderOnceAndItsRowsAreDrawn) {
  install_palette_host(app_);
  std::vector<FileIndexEntry> entries = {make_file_index_entry("src/app_state.rs", "/repo")};
  app_.workspace_view.file_index.entries = make_file_index_list(entries);
  driver_.frames(2, draw_);
  app_.frame.pending_shortcuts = {WindowShortcut::PaletteFiles, WindowShortcut::PaletteFiles};
  driver_.frames(2, draw_);
  EXPECT_TRUE(app_.palette.open);
  EXPECT_TRUE(app_.palette.file_mode);
  EXPECT_TRUE(driver_.find("palette row: src/app_state.rs"));
  // In another frame the same shortcut closes it.
  app_.frame.pending_shortcuts = {WindowShortcut::PaletteFiles};
  driver_.frame(draw_);
  EXPECT_FALSE(app_.palette.open);
  // The commands pill opens command mode, and its own click does not close
  // it again.
  driver_.frame(draw_);
  std::optional<ProbedItem> pill;
  for (const ProbedItem& item : driver_.items()) {
    if (item.label.rfind("Command pill", 0) == 0) pill = item;
  }
  ASSERT_TRUE(pill);
  ASSERT_TRUE(driver_.click(pill->label, draw_));
  EXPECT_TRUE(app_.palette.open);
  EXPECT_FALSE(app_.palette.file_mode);
}

// The whole path in the window's frame: the shortcut opens the command
// list, typing filters it, Enter carries the pick out in that frame.
TEST_F(FrameView, CommandModeTypeAThemeAndEnterSelectsIt) {
  install_palette_host(app_);
  driver_.frames(2, draw_);
  app_.frame.pending_shortcuts = {WindowShortcut::PaletteCommands};
  driver_.frames(2, draw_);
  ASSERT_TRUE(app_.palette.open);
  EXPECT_TRUE(driver_.find("palette row: Projects: Home"));
  driver_.type("theme: vim", draw_);
  driver_.frame(draw_);
  EXPECT_FALSE(driver_.find("palette row: Projects: Home"));
  ASSERT_TRUE(driver_.find("palette row: Theme: Vim (gruvbox)"));
  ASSERT_TRUE(take_palette_key(app_.palette, InputKey::Enter, {}));
  driver_.frame(draw_);
  EXPECT_FALSE(app_.palette.open);
  EXPECT_EQ(settings().theme, "vim");
  EXPECT_EQ(app_.active_theme.slug, "vim");
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

TEST_F(FrameView, ThePanelsAgentRequestReachesTheAgentPanelOnce) {
  driver_.frames(1, draw_);
  app_.workspace_view.scm.pending_agent_request = ScmAgentRequest{"Review feedback", "please fix"};
  driver_.frame(draw_);
  EXPECT_FALSE(app_.workspace_view.scm.pending_agent_request) << "the slot is emptied by the drawing pass";
  const LiveSession& s = app_.agent_panel.session;
  if (s.running) {
    ASSERT_FALSE(s.queue.empty());
    EXPECT_EQ(s.queue.back().prompt, "please fix");
  } else {
    ASSERT_TRUE(s.pending_kickoff);
  }
  EXPECT_TRUE(settings().agent_panel_visible);

  // A read-only review keeps its plan flag on the way.
  ScmAgentRequest review{"Review with AI", "review only", true};
  app_.workspace_view.scm.pending_agent_request = review;
  driver_.frame(draw_);
  if (s.running) {
    ASSERT_FALSE(s.queue.empty());
    EXPECT_TRUE(s.queue.back().plan_request);
  } else {
    ASSERT_TRUE(s.pending_kickoff);
    EXPECT_TRUE(s.pending_kickoff->plan);
  }
}

}  // namespace
}  // namespace mossvane
