// The Progress and Activity dialog bodies in a headless frame, from a
// workspace's real brain files: the tiles and achievement cards, the Close
// button, the Activity sections from a telemetry file (bars and a day's
// hover text) and from an empty one (the empty texts).
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include "main/dialogs/dashboard_parts.hpp"
#include "main/dialogs/progress_dialog.hpp"
#include "main/dialogs/usage_dialog.hpp"
#include "sessions/change_log.hpp"
#include "temp_dir.hpp"
#include "theme/apply_theme.hpp"
#include "view_driver.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

// Jobs run at once on the calling thread: the result is there next frame.
DashboardJobs inline_jobs() {
  // Returning true tells the caller that the job was accepted; by then it has already run to its
  // end.
  return [](std::function<void()> job) {
    job();
    return true;
  };
}

// Draws one dialog body at a time in a plain host window, with a temporary folder as the workspace
// whose brain files each test fills before the first frame.
class DashboardsView : public ::testing::Test {
 protected:
  DashboardsView() {
    const ThemeSpec theme = builtin_themes().front();
    apply_theme(theme);
    colours_ = chrome_colours(theme);
  }
  // `body` inside a host window, as one frame's drawing.
  ViewDriver::Draw host(std::function<void()> body) {
    // The body is moved into the returned closure, but what the body itself captured by reference
    // must outlive every frame drawn with it.
    return [this, body = std::move(body)] {
      set_widget_theme(colours_, WidgetFonts{driver_.fonts().text, driver_.fonts().mono});
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      // Wider than the 900-point dialog, so the window does not squeeze the tile rows measured
      // below.
      ImGui::SetNextWindowSize(ImVec2(1200, 800));
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
      body();
      ImGui::End();
    };
  }
  void frame(const std::function<void()>& body) { driver_.frame(host(body)); }
  // Appends one committed feature to the workspace's change log, enough to unlock achievements.
  void feature() {
    ChangeRecord r;
    r.id = new_change_record_id();
    r.type = ChangeType::Feat;
    r.outcome = std::string(kChangeOutcomeCommitted);
    r.at = "2025-03-01T00:00:00.000Z";
    append_change_record(tmp_.path(), r);
  }

  ViewDriver driver_;
  ChromeColours colours_;
  testing::TempDir tmp_;
};

TEST_F(DashboardsView, ProgressShowsTilesCardsAndCloses) {
  feature();
  ProgressCache cache;
  bool closed = false;
  // The dialog call stands first so that it is drawn on every frame; with `closed` first, the
  // short circuit would skip it once closed. The `||` keeps a press from being overwritten by a
  // later frame.
  const auto draw = [&] { closed = show_progress_dialog(tmp_.path(), cache, inline_jobs()) || closed; };
  // The first frame starts the load, which finishes inside it; the second draws the result.
  frame(draw);
  frame(draw);
  for (const char* tile : {"Changes shipped", "Features", "Fixes", "Missions done", "Memories learned",
                           "Brain level", "Day streak", "Peak reliability"}) {
    EXPECT_TRUE(driver_.find(std::string("Tile: ") + tile)) << tile;
  }
  // The single feature unlocks two achievements, the two named next.
  EXPECT_TRUE(driver_.find("2/10 unlocked"));
  EXPECT_TRUE(driver_.find("First Blood"));
  EXPECT_TRUE(driver_.find("Shipwright I"));
  EXPECT_TRUE(driver_.find(glyph_text(0xE184) + "  Maxed")) << "First Blood has every tier";
  EXPECT_TRUE(driver_.find("1 / 10")) << "Shipwright's way to tier II";
  // A 900-point dialog holds six tiles (136 points each) to a row, 8 apart.
  const auto first = driver_.find("Tile: Changes shipped");
  const auto sixth = driver_.find("Tile: Brain level");
  const auto seventh = driver_.find("Tile: Day streak");
  ASSERT_TRUE(first && sixth && seventh);
  EXPECT_FLOAT_EQ(first->rect.width(), 120.0f);
  EXPECT_FLOAT_EQ(sixth->rect.y0, first->rect.y0);
  // One tile and its gap make a step of 120 + 8 = 128, and the sixth tile is five steps from the
  // first: 640.
  EXPECT_FLOAT_EQ(sixth->rect.x0 - first->rect.x0, 5 * 128.0f);
  // The seventh tile wraps, returning to the first column in a lower row.
  EXPECT_FLOAT_EQ(seventh->rect.x0, first->rect.x0);
  EXPECT_GT(seventh->rect.y0, first->rect.y1);
  EXPECT_FALSE(closed);
  // The click plays frames of its own, so it needs the drawing wrapped in the same host window.
  ASSERT_TRUE(driver_.click("Close", host(draw)));
  EXPECT_TRUE(closed);
}

TEST_F(DashboardsView, ProgressWithoutAWorkspaceAsksForOne) {
  ProgressCache cache;
  frame([&] { (void)show_progress_dialog(std::nullopt, cache, inline_jobs()); });
  EXPECT_TRUE(driver_.find("Open a workspace to track your progress."));
}

TEST_F(DashboardsView, ActivityFromATelemetryFile) {
  RunTelemetry run;
  run.model = "claude-sonnet-4";
  run.tokens_in = 1000;
  run.tokens_out = 100;
  run.tokens_total = 1100;
  run.tool_calls = 4;
  // 61,000 milliseconds are 61 seconds, shown as "1m 1s" below.
  run.duration_ms = 61'000;
  append_run_telemetry(tmp_.path(), run);
  UsageCache cache;
  const auto draw = [&] { (void)show_usage_dialog(tmp_.path(), cache, inline_jobs()); };
  frame(draw);
  frame(draw);
  EXPECT_TRUE(driver_.find("Runs"));
  EXPECT_TRUE(driver_.find("1m 1s"));
  EXPECT_TRUE(driver_.find("1 day"));
  EXPECT_TRUE(driver_.find("last 14 days \xC2\xB7 by tool moves"));
  EXPECT_TRUE(driver_.find("claude-sonnet-4"));
  // Filled by the job in the first frame, so it can be dereferenced here; the dates are read from
  // the report so that the test holds on whatever day it runs.
  const RunTelemetryReport& report = *cache.value;
  const std::string today = report.days.back().date;
  const auto bar = driver_.find("usage-bar " + today);
  ASSERT_TRUE(bar) << "today's bar";
  EXPECT_FALSE(driver_.find("usage-bar " + report.days.front().date)) << "no bar for a day without runs";

  // Hovering today's column shows its four lines.
  const auto slot = driver_.find("usage-day " + today);
  ASSERT_TRUE(slot);
  // Aims at the centre of the day's slot instead of its bar, since the slot is the item that
  // reacts to hovering.
  driver_.move_to(ImVec2((slot->rect.x0 + slot->rect.x1) / 2, (slot->rect.y0 + slot->rect.y1) / 2));
  // ImGui copies the hovered id and each window's active state into their "previous" fields when a
  // frame begins, so the second frame makes the first one's hover and tooltip readable.
  frame(draw);
  frame(draw);
  EXPECT_EQ(ImGui::GetCurrentContext()->HoveredIdPreviousFrame, slot->id);
  ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
  ASSERT_NE(tooltip, nullptr);
  EXPECT_TRUE(tooltip->WasActive);
}

TEST_F(DashboardsView, ActivityFromAnEmptyFileShowsTheEmptyTexts) {
  // The file exists but holds no runs, so the report has its days yet nothing to draw in them.
  tmp_.write(".mossvane/brain/run-telemetry.jsonl", "");
  UsageCache cache;
  const auto draw = [&] { (void)show_usage_dialog(tmp_.path(), cache, inline_jobs()); };
  frame(draw);
  frame(draw);
  for (const char* text : {"No runs in the last 14 days", "No runs yet.", "No tool-result attribution yet.",
                           "-", "0s", "last 14 days \xC2\xB7 no activity"}) {
    EXPECT_TRUE(driver_.find(text)) << text;
  }
}

TEST_F(DashboardsView, ACellNeverGrowsPastItsWidth) {
  const std::string long_name = "a-model-name-far-longer-than-any-column-could-hold";
  frame([&] {
    // A known horizontal gap of 10 lets the next cell's place be worked out: 60 + 10 = 70 from the
    // first cell's left edge.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 4));
    fixed_width_text_cell(long_name, 60, colours_.text);
    ImGui::SameLine();
    fixed_width_label("next", 44, colours_.text);
    ImGui::PopStyleVar();
  });
  // The cell is found by its full name although what it paints is cut to 60 points.
  const auto cell = driver_.find(long_name);
  const auto next = driver_.find("next");
  ASSERT_TRUE(cell && next);
  EXPECT_FLOAT_EQ(cell->rect.width(), 60.0f);
  EXPECT_FLOAT_EQ(next->rect.width(), 44.0f);
  EXPECT_FLOAT_EQ(next->rect.x0, cell->rect.x1 + 10.0f);
  EXPECT_FLOAT_EQ(cell->rect.height(), ImGui::GetFrameHeight());
}

}  // namespace
}  // namespace mossvane
