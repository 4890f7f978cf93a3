// The extension tools on the agent seam in the real drawing pass, from
// manifests in a workspace's extensions folder, driven as an operator
// would: a handle opens its panel with the view's rows, a row's
// refresh-view reloads that view's bound block through its fixture, the
// header's Lock, Dock and Close, a floating button dragged back onto the
// seam, two tools of one extension kept apart, and the Extensions tab's
// view row opening a tool. The animations run on a clock the test steps.
#include "main/hosts/extension_dock_view.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "dockable_overlay/dockable_frame.hpp"
#include "eventually.hpp"
#include "extensions/mcp_results.hpp"
#include "main/frame/console_dock_view.hpp"
#include "main/frame/dock_frame.hpp"
#include "main/hosts/extension_host.hpp"
#include "main/hosts/extension_views_host.hpp"
#include "main/hosts/extensions_tab_binding.hpp"
#include "main/frame/frame_view.hpp"
#include "main/start/services_test_support.hpp"
#include "temp_dir.hpp"
#include "theme/apply_theme.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

using testing::RecordingWindowShell;
using testing::TempDir;
using testing::ViewDriver;

// Time starts at 80 seconds and moves only through advance, so an animation's progress depends on
// the number of frames drawn and not on the machine's speed. The load and store in advance are two
// steps, which suits a single thread moving the clock.
class StepClock final : public InterfaceClock {
 public:
  double now_seconds() const override { return now_.load(); }
  void advance(double seconds) { now_.store(now_.load() + seconds); }

 private:
  std::atomic<double> now_{80.0};
};

// Two tools of one extension. Radar has a bound list that waits for an action and a fixed list
// whose Refresh row triggers it; sonar has one fixed row. Their placements are spelled dockable
// and dock, and the tests expect a seam handle for both. Sonar's title differs from its id, which
// shows that the button's label comes from the title.
constexpr const char* kKit = R"({
  "id": "kit",
  "name": "Kit",
  "views": [
    {"id": "radar", "title": "Radar", "icon": "bolt", "placement": "dockable", "blocks": [
      {"type": "list", "title": "Builds", "source": "mcp.result", "refresh": "on-action",
       "mcp": {"server": "fixture", "tool": "builds"}},
      {"type": "list", "title": "Tasks", "items": [
        {"title": "Refresh", "action": {"type": "refresh-view"}},
        {"title": "Alpha"}]}]},
    {"id": "sonar", "title": "git status", "placement": "dock", "blocks": [
      {"type": "list", "title": "Items", "items": [{"title": "Echo"}]}]}
  ]
})";

class ExtensionDockView : public ::testing::Test {
 protected:
  ExtensionDockView() {
    Settings settings;
    settings.tab = SidebarTab::Files;
    // The callback given to the store does nothing, so changed settings are not written anywhere.
    app_.settings = std::make_shared<SettingsStore>(settings, [](const Settings&) {});
    app_.theme_registry.themes = builtin_themes();
    app_.active_theme = app_.theme_registry.themes.front();
    app_.workspace_view.workspace_path = dir_.path();
    // The global folder lies in a second temporary directory, so extensions installed on the
    // machine cannot slip into the test.
    app_.extension_list.global_dir = home_ / "extensions";
    install_dock_hooks(app_);
    install_console_dock_view(app_);
    install_extension_views_host(app_);
    install_extension_dock_view(app_);
    // The dockables keep a pointer to this fixture's clock, which the destructor has to take back.
    set_dockable_services(&clock_, nullptr);
    ctx_.fonts = &driver_.fonts();
    ctx_.shell = &shell_;
    // Each run moves the clock by a sixtieth of a second, so the 30 frames used below give an
    // animation half a second to settle.
    draw_ = [this] {
      clock_.advance(1.0 / 60.0);
      ctx_.now = ImGui::GetTime();
      app_ui(app_, ctx_);
    };
  }
  // Jobs are stopped while the application they work for still exists. The clock is withdrawn
  // next, since clock_ is declared after app_ and so is destroyed before it.
  ~ExtensionDockView() override {
    testing::stop_jobs(app_);
    set_dockable_services(nullptr, nullptr);
  }

  // Writes the manifest into the workspace's own extensions folder and loads the list again, so
  // tools are present as soon as this returns.
  void install(const std::string& folder, const std::string& manifest) {
    dir_.write(".mossvane/extensions/" + folder + "/extension.json", manifest);
    load_extensions(app_);
  }

  // Finds the live state by view id, so a test can read or change it in place. An unknown id
  // records a failure and hands out a static dummy, since a reference has to be returned.
  ExtDockableState& tool(const std::string& view) {
    for (ExtDockableState& d : app_.extension_dockables)
      if (d.view_id == view) return d;
    ADD_FAILURE() << "no tool for " << view;
    static ExtDockableState none;
    return none;
  }

  static ImVec2 centre(const ProbedItem& item) {
    return ImVec2((item.rect.x0 + item.rect.x1) * 0.5f, (item.rect.y0 + item.rect.y1) * 0.5f);
  }

  void drag(ImVec2 from, ImVec2 to) { driver_.drag(from, to, draw_); }

  // Read from the drawn frame, so at least one frame must come first. The left, top and bottom
  // come from the column's edge and the right is fixed at 1200. Without an edge the test is marked
  // failed and an empty rectangle returned.
  Rect seam() {
    const auto edge = driver_.find("Agent column edge");
    EXPECT_TRUE(edge);
    return edge ? Rect{edge->rect.x0, edge->rect.y0, 1200, edge->rect.y1} : Rect{};
  }

  TempDir dir_;
  TempDir home_;
  ViewDriver driver_;
  App app_;
  RecordingWindowShell shell_;
  FrameContext ctx_;
  StepClock clock_;
  ViewDriver::Draw draw_;
};

TEST_F(ExtensionDockView, AHandleOpensItsPanelWithTheViewsRowsAndAnotherToolGivesWay) {
  install("kit", kKit);
  driver_.frames(2, draw_);
  const auto handle = driver_.find("ext dock handle:kit/radar");
  ASSERT_TRUE(handle) << "no handle on the seam";
  const Rect s = seam();
  // The first handle's centre sits at 16 percent of the seam: on a seam from 100 to 600 that is
  // 100 + 0.16 * 500 = 180.
  EXPECT_NEAR(centre(*handle).y, s.y0 + 0.16f * s.height(), 0.5f);
  EXPECT_FLOAT_EQ(handle->rect.x1, s.x0 + 1) << "hanging just left of the seam line";
  EXPECT_FALSE(driver_.find("ext dock panel:kit/radar"));

  ASSERT_TRUE(driver_.click("ext dock handle:kit/radar", draw_));
  // Lets the opening animation finish, since the panel's final position is measured next.
  driver_.frames(30, draw_);
  const auto panel = driver_.find("ext dock panel:kit/radar");
  ASSERT_TRUE(panel);
  EXPECT_FLOAT_EQ(panel->rect.x1, s.x0 - 38) << "the docked panel stands 38 points left of the seam";
  EXPECT_TRUE(driver_.find("ext row:Alpha"));
  EXPECT_TRUE(driver_.find("ext row:Refresh"));
  EXPECT_FALSE(driver_.find("ext row:Echo")) << "the other tool's view stays closed";

  // Opening the second tool closes the first one (neither is locked).
  ASSERT_TRUE(driver_.click("ext dock handle:kit/sonar", draw_));
  driver_.frames(30, draw_);
  EXPECT_TRUE(tool("sonar").open);
  EXPECT_FALSE(tool("radar").open);
  EXPECT_TRUE(driver_.find("ext row:Echo"));
  EXPECT_FALSE(driver_.find("ext row:Alpha"));
}

// The expected heights fit a first handle at 0.16 and steps of 0.08: the fourth comes to 0.16 + 3
// * 0.08 = 0.40. The seventh would come to 0.64 and is held at 0.50.
TEST_F(ExtensionDockView, TheFourthHandleHangsAtFortyPercentAndTheSeventhAtHalfTheSeam) {
  std::string views;
  for (int i = 0; i < 7; ++i) {
    // Builds seven views, v0 to v6, with a comma before each but the first. They have no blocks,
    // as only their handles matter here.
    views += std::string(views.empty() ? "" : ",") + R"({"id": "v)" + std::to_string(i) +
             R"(", "title": "View )" + std::to_string(i) + R"(", "placement": "dockable"})";
  }
  install("many", R"({"id": "many", "name": "Many", "views": [)" + views + "]}");
  driver_.frames(2, draw_);
  const Rect s = seam();
  const auto fourth = driver_.find("ext dock handle:many/v3");
  const auto seventh = driver_.find("ext dock handle:many/v6");
  ASSERT_TRUE(fourth && seventh);
  EXPECT_NEAR(centre(*fourth).y, s.y0 + 0.40f * s.height(), 0.5f);
  EXPECT_NEAR(centre(*seventh).y, s.y0 + 0.50f * s.height(), 0.5f);
}

TEST_F(ExtensionDockView, ARowsRefreshViewReloadsTheDockablesOwnBindings) {
  install("kit", kKit);
  dir_.write(".mossvane/extensions/kit/fixture.json", R"([{"title": "nightly"}, {"title": "weekly"}])");
  // Opened through its state, not by a click, so no action has been run when the bound block is
  // first checked.
  tool("radar").open = true;
  driver_.frames(30, draw_);
  ASSERT_TRUE(driver_.find("ext row:Refresh"));
  EXPECT_FALSE(app_.extension_views.running_binding) << "an on-action block waits for an action";
  EXPECT_FALSE(driver_.find("ext row:nightly"));

  ASSERT_TRUE(driver_.click("ext row:Refresh", draw_));
  // The key is built from the Builds block, the first block of the first view. Index 0 is right
  // for the extension because this test installs just one.
  const ExtBlockState key = new_ext_list_state(
      "kit", "radar", std::get<ViewList>(app_.extension_list.extensions[0].manifest.views[0].blocks[0]));
  // The worker reads the fixture; the pump stores what it sent.
  (void)testing::eventually([&] { return app_.extension_views.results.count(key) > 0; },
                            [&] { app_.pump_hooks.extension_mcp(app_); });
  ASSERT_TRUE(app_.extension_views.results.count(key)) << "the view's block was not reloaded";
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("ext row:nightly"));
  EXPECT_TRUE(driver_.find("ext row:weekly"));
  EXPECT_TRUE(tool("radar").open) << "a click inside the panel keeps it open";
}

TEST_F(ExtensionDockView, LockDockAndCloseDoWhatTheySay) {
  install("kit", kKit);
  driver_.frames(2, draw_);
  const Rect s = seam();
  ASSERT_TRUE(driver_.click("ext dock handle:kit/radar", draw_));
  driver_.frames(30, draw_);

  // The escaped bytes are the UTF-8 form of a dash; the probe name has to match the button's text
  // byte for byte.
  ASSERT_TRUE(driver_.click("Lock open \xE2\x80\x94 keep Radar expanded when clicking away", draw_));
  EXPECT_TRUE(tool("radar").locked_open);
  // A click well away from the panel, which would dismiss it if it were not locked.
  driver_.click_at(ImVec2(60, 420), draw_);
  EXPECT_TRUE(tool("radar").open) << "a locked panel stays open";
  ASSERT_TRUE(driver_.click("Unlock \xE2\x80\x94 click outside Radar to dismiss", draw_));
  EXPECT_FALSE(tool("radar").locked_open);

  // The handle's height, taken from the seam measured earlier, because the handle disappears once
  // the tool is undocked.
  const float anchor = s.y0 + 0.16f * s.height();
  ASSERT_TRUE(driver_.click("Undock Radar into a movable FAB", draw_));
  driver_.frames(30, draw_);
  ExtDockableState& radar = tool("radar");
  EXPECT_FALSE(radar.attached);
  EXPECT_TRUE(radar.open);
  ASSERT_TRUE(radar.fab_pos);
  // The handle is 28 points wide: with the seam at 900 the button's x is 900 - 28 - 66 = 806.
  EXPECT_FLOAT_EQ(radar.fab_pos->x, s.x0 - 28 - 66) << "66 points left of the handle";
  EXPECT_NEAR(radar.fab_pos->y, anchor - 15, 0.5f);
  EXPECT_TRUE(driver_.find("ext dock fab:kit/radar"));
  // The label is the first three letters of the title in capitals, so Radar gives RAD.
  EXPECT_TRUE(driver_.find("ext dock fab label:kit/radar:RAD"));
  EXPECT_FALSE(driver_.find("ext dock handle:kit/radar"));
  EXPECT_TRUE(driver_.find("ext row:Alpha")) << "the popper shows once detached";

  // Docking again keeps the tool open and swaps the floating button for the handle.
  ASSERT_TRUE(driver_.click("Dock Radar to the AI agent panel", draw_));
  driver_.frames(30, draw_);
  EXPECT_TRUE(tool("radar").attached);
  EXPECT_TRUE(tool("radar").open);
  EXPECT_TRUE(driver_.find("ext dock handle:kit/radar"));
  EXPECT_FALSE(driver_.find("ext dock fab:kit/radar"));

  ASSERT_TRUE(driver_.click("Close Radar", draw_));
  EXPECT_FALSE(tool("radar").open);
  driver_.frames(30, draw_);
  EXPECT_FALSE(driver_.find("ext dock panel:kit/radar"));
  EXPECT_TRUE(driver_.find("ext dock handle:kit/radar")) << "the handle stays";
}

TEST_F(ExtensionDockView, AButtonDroppedOnTheSeamDocksAtTheDropHeightAndOpens) {
  install("kit", kKit);
  // Detached before any frame is drawn and without a stored position, so the first frames have to
  // give the button a place of its own.
  tool("sonar").attached = false;
  driver_.frames(2, draw_);
  const auto fab = driver_.find("ext dock fab:kit/sonar");
  ASSERT_TRUE(fab);
  EXPECT_TRUE(driver_.find("ext dock fab label:kit/sonar:GIT"));
  const Rect s = seam();
  const float drop_y = s.y0 + 0.3f * s.height();
  // The drop lands 20 points left of the seam line, not on it, and still counts as docking.
  drag(centre(*fab), ImVec2(s.x0 - 20, drop_y));
  driver_.frames(2, draw_);
  EXPECT_TRUE(tool("sonar").attached);
  EXPECT_TRUE(tool("sonar").open);
  // The drop height becomes the new anchor: 0.3 of the seam, with a small tolerance for the drag.
  EXPECT_NEAR(tool("sonar").attach_fraction, 0.3f, 0.01f);
  EXPECT_TRUE(tool("sonar").fab_pos) << "kept for a later undock";
  EXPECT_TRUE(driver_.find("ext dock handle:kit/sonar"));
  EXPECT_FALSE(driver_.find("ext dock fab:kit/sonar"));
}

TEST_F(ExtensionDockView, TwoToolsOfOneExtensionHoverAndDragApart) {
  install("kit", kKit);
  // Compact handles are 14 points wide at rest and 28 when hovered, which makes each tool's hover
  // state measurable.
  app_.settings->update([](Settings& s) { s.dockable_tabs_compact = true; });
  driver_.frames(2, draw_);
  auto radar = driver_.find("ext dock handle:kit/radar");
  auto sonar = driver_.find("ext dock handle:kit/sonar");
  ASSERT_TRUE(radar && sonar);
  EXPECT_FLOAT_EQ(radar->rect.x1 - radar->rect.x0, 14) << "thin until hovered";
  driver_.move_to(centre(*radar));
  driver_.frames(30, draw_);
  radar = driver_.find("ext dock handle:kit/radar");
  sonar = driver_.find("ext dock handle:kit/sonar");
  EXPECT_FLOAT_EQ(radar->rect.x1 - radar->rect.x0, 28) << "the hovered one grows";
  EXPECT_FLOAT_EQ(sonar->rect.x1 - sonar->rect.x0, 14) << "the other keeps its own animation";

  const Rect s = seam();
  const float before = tool("sonar").attach_fraction;
  // Drags straight down from the hovered handle to the bottom of the seam, keeping x the same so
  // that only the height changes.
  drag(centre(*radar), ImVec2(centre(*radar).x, s.y1));
  EXPECT_FLOAT_EQ(tool("radar").attach_fraction, 0.5f) << "a drag to the bottom stops at half the seam";
  // Both tools share an extension id, so state kept per extension would have moved sonar along
  // with radar.
  EXPECT_FLOAT_EQ(tool("sonar").attach_fraction, before);
  EXPECT_FALSE(tool("radar").open) << "a drag is no click";
}

TEST_F(ExtensionDockView, TheExtensionsTabsViewRowOpensTheTool) {
  install("kit", kKit);
  driver_.frames(2, draw_);
  // Another tool and the console are open beforehand, so the checks below show that opening sonar
  // closes both.
  tool("radar").open = true;
  app_.terminal.console_open = true;
  ExtensionManagerRequests open;
  open.open_view = std::make_pair(std::string("kit"), std::string("sonar"));
  // Passes the request on directly, as a click on the tab's row would leave it, so the Extensions
  // tab need not be drawn.
  carry_out_extensions_tab(app_, std::move(open));
  EXPECT_TRUE(tool("sonar").open);
  EXPECT_FALSE(tool("radar").open) << "the other tools give way";
  EXPECT_FALSE(app_.terminal.console_open);
  EXPECT_FALSE(app_.frame.strip.selected_view) << "a dockable view is not the sidebar's";
  driver_.frames(30, draw_);
  EXPECT_TRUE(driver_.find("ext row:Echo"));
}

}  // namespace
}  // namespace mossvane
