// Layout geometry of the window frame: the sidebar and agent column width
// rules in narrow and wide windows, when the agent ratio is stored, the
// resize zones and the hit-test answers, the effects pause and the frame
// times.
#include "main/frame/frame_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mossvane {
namespace {

TEST(FrameLayout, SidebarAndAgentColumnLimitsFollowTheWindowWidth) {
  struct Row {
    float width;
    float sidebar_max;
    float agent_max;
  };
  const Row rows[] = {
      {400, 120, 380},                      // narrower than 740: both keep their minimums
      {739, 379, 380},                      // the sidebar follows clamp(W - 360, 120, 520) here
      {800, 440, 440},   {1200, 520, 840},  // wide: the sidebar caps at 520
      {2000, 520, 1000},
  };
  for (const Row& r : rows) {
    EXPECT_FLOAT_EQ(sidebar_max_width(r.width), r.sidebar_max) << r.width;
    EXPECT_FLOAT_EQ(agent_column_max_width(r.width), r.agent_max) << r.width;
  }
  EXPECT_FLOAT_EQ(shown_sidebar_width(600, 1200, kCollapsedAgentWidth), 520);
  EXPECT_FLOAT_EQ(shown_sidebar_width(50, 1200, kCollapsedAgentWidth), 120);
  EXPECT_FLOAT_EQ(shown_sidebar_width(std::nanf(""), 1200, kCollapsedAgentWidth), 300);
}

// At the smallest window (720 points, 674 right of the rail) the sidebar
// gives way so the main area keeps its width beside the agent column; the
// operator's width comes back as the window grows.
TEST(FrameLayout, ANarrowWindowShrinksTheShownSidebarButNotThePreferredWidth) {
  struct Row {
    float preferred, body, reserve, shown;
  };
  const Row rows[] = {
      {300, 674, kAgentColumnMinWidth, 134},   // 674 - 380 - 160
      {300, 674, kCollapsedAgentWidth, 300},   // the collapsed strip leaves room
      {300, 560, kAgentColumnMinWidth, 120},   // never below the minimum
      {300, 1154, kAgentColumnMinWidth, 300},  // the 1200-point window: as preferred
      {600, 1154, kAgentColumnMinWidth, 520},  // the usual cap
      {std::nanf(""), 1154, kAgentColumnMinWidth, 300},
  };
  for (const Row& r : rows) {
    EXPECT_FLOAT_EQ(shown_sidebar_width(r.preferred, r.body, r.reserve), r.shown) << r.body;
  }
  // Shown, the sidebar, the agent column and the main area fit the body.
  const float body = 674;
  const float sidebar = shown_sidebar_width(300, body, kAgentColumnMinWidth);
  AgentColumnBook book;
  const float agent = agent_column_frame(book, body - sidebar, 0.38f, std::nullopt).width;
  EXPECT_GE(body - sidebar - agent, kMainAreaMinWidth);
}

TEST(FrameLayout, AgentTargetUsesTheClampedRatioAndFallsBackWhenNotFinite) {
  EXPECT_FLOAT_EQ(agent_column_target_width(2000, 0.38f), 760);
  EXPECT_FLOAT_EQ(agent_column_target_width(2000, 0.9f), 1000);  // 0.65 × 2000 = 1300, capped
  EXPECT_FLOAT_EQ(agent_column_target_width(2000, 0.01f), 380);  // 0.15 × 2000 = 300, raised
  EXPECT_FLOAT_EQ(agent_column_target_width(2000, std::numeric_limits<float>::quiet_NaN()), 760);
  EXPECT_FLOAT_EQ(agent_column_target_width(2000, std::numeric_limits<float>::infinity()), 760);
  EXPECT_FLOAT_EQ(clamp_agent_ratio(-std::numeric_limits<float>::infinity()), 0.38f);
  // A window width that is not a positive normal number counts as 1200.
  EXPECT_FLOAT_EQ(agent_column_target_width(0, 0.5f), 380);
}

TEST(FrameLayout, AgentColumnFollowsResizesAndStoresTheRatioOnlyAtDragEnd) {
  AgentColumnBook book;
  AgentColumnFrame f = agent_column_frame(book, 2000, 0.38f, std::nullopt);
  EXPECT_FLOAT_EQ(f.width, 760);
  EXPECT_FALSE(f.ratio_to_store);

  // A resize keeps the column at the stored ratio of the new width.
  f = agent_column_frame(book, 1800, 0.38f, std::nullopt);
  EXPECT_FLOAT_EQ(f.width, 684);

  // While dragging the width follows the drag; nothing is stored yet.
  f = agent_column_frame(book, 1800, 0.38f, 900.0f);
  EXPECT_FLOAT_EQ(f.width, 900);
  EXPECT_FALSE(f.ratio_to_store);
  f = agent_column_frame(book, 1800, 0.38f, 901.0f);
  EXPECT_FALSE(f.ratio_to_store);

  // The drag ends: 901 / 1800.
  f = agent_column_frame(book, 1800, 0.38f, std::nullopt);
  ASSERT_TRUE(f.ratio_to_store);
  EXPECT_NEAR(*f.ratio_to_store, 901.0f / 1800.0f, 1e-6);
  EXPECT_FLOAT_EQ(f.width, 901);

  // A drag that moves the ratio by no more than 0.002 stores nothing.
  const float stored = 901.0f / 1800.0f;
  (void)agent_column_frame(book, 1800, stored, 903.0f);
  f = agent_column_frame(book, 1800, stored, std::nullopt);
  EXPECT_FALSE(f.ratio_to_store);

  // A drag past the limit is held at the maximum.
  f = agent_column_frame(book, 1800, stored, 5000.0f);
  EXPECT_FLOAT_EQ(f.width, 1000);
}

TEST(FrameLayout, AgentColumnStoresAFiniteRatioWhenTheSettingIsNotFinite) {
  AgentColumnBook book;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  (void)agent_column_frame(book, 2000, nan, std::nullopt);
  (void)agent_column_frame(book, 2000, nan, 800.0f);
  const AgentColumnFrame f = agent_column_frame(book, 2000, nan, std::nullopt);
  ASSERT_TRUE(f.ratio_to_store);
  EXPECT_FLOAT_EQ(*f.ratio_to_store, 0.4f);
}

TEST(FrameLayout, BandsAndResizeZones) {
  const Rect screen{0, 0, 1200, 800};
  const FrameBands b = frame_bands(screen, false);
  EXPECT_EQ(b.title, (Rect{0, 0, 1200, 36}));
  EXPECT_EQ(b.status, (Rect{0, 774, 1200, 800}));
  EXPECT_EQ(b.rail, (Rect{0, 36, 46, 774}));
  EXPECT_EQ(b.body, (Rect{46, 36, 1200, 774}));
  EXPECT_TRUE(frame_bands(screen, true).title.empty());

  const auto zones = resize_zones(screen);
  EXPECT_EQ(zones[0].rect, (Rect{0, 6, 6, 794}));
  EXPECT_EQ(zones[3].rect, (Rect{6, 794, 1194, 800}));
  EXPECT_EQ(zones[7].rect, (Rect{1194, 794, 1200, 800}));
  EXPECT_EQ(zones[5].direction, ResizeDirection::NorthEast);
}

TEST(FrameLayout, HitTestDragsTheBareTitleBarAndResizesAtTheEdges) {
  ChromeRegions r;
  r.enabled = true;
  r.screen = Rect{0, 0, 1200, 800};
  r.title = Rect{0, 0, 1200, 36};
  r.buttons = {Rect{1166, 4, 1200, 32}};
  struct Row {
    float x, y;
    HitAnswer answer;
  };
  const Row rows[] = {
      {300, 20, HitAnswer::Draggable},         {1180, 20, HitAnswer::Normal},
      {300, 300, HitAnswer::Normal},           {2, 300, HitAnswer::ResizeWest},
      {1198, 300, HitAnswer::ResizeEast},      {300, 2, HitAnswer::ResizeNorth},
      {300, 798, HitAnswer::ResizeSouth},      {1, 1, HitAnswer::ResizeNorthWest},
      {1199, 1, HitAnswer::ResizeNorthEast},   {1, 799, HitAnswer::ResizeSouthWest},
      {1199, 799, HitAnswer::ResizeSouthEast},
  };
  for (const Row& row : rows)
    EXPECT_EQ(chrome_hit_test(r, row.x, row.y), row.answer) << row.x << "," << row.y;
  r.maximized = true;  // neither moves nor resizes from the chrome
  EXPECT_EQ(chrome_hit_test(r, 300, 20), HitAnswer::Normal);
  EXPECT_EQ(chrome_hit_test(r, 2, 300), HitAnswer::Normal);
  r.maximized = false;
  r.enabled = false;  // native chrome
  EXPECT_EQ(chrome_hit_test(r, 300, 20), HitAnswer::Normal);
}

TEST(FrameLayout, GeometryChangesOnlyAgainstAKnownEarlierValue) {
  WindowGeometry kept;
  WindowGeometry now{Rect{0, 0, 1200, 800}, 1.0f, false};
  EXPECT_FALSE(geometry_changed(kept, now));  // the first frame knows nothing earlier
  EXPECT_FALSE(geometry_changed(kept, now));
  now.pixels_per_point = 1.0005f;
  EXPECT_FALSE(geometry_changed(kept, now));
  now.pixels_per_point = 1.5f;
  EXPECT_TRUE(geometry_changed(kept, now));
  now.maximized = true;
  EXPECT_TRUE(geometry_changed(kept, now));
  now.inner = Rect{0, 0, 1300, 800};
  EXPECT_TRUE(geometry_changed(kept, now));
  now.maximized.reset();
  EXPECT_FALSE(geometry_changed(kept, WindowGeometry{Rect{0, 0, 1300, 800}, 1.5f, std::nullopt}));
}

TEST(FrameLayout, FrameTimesKeepTheLast120ValidDurations) {
  std::deque<float> times;
  record_frame_time(times, 0.0f);
  record_frame_time(times, -1.0f);
  record_frame_time(times, std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(times.empty());
  EXPECT_FLOAT_EQ(frame_rate(times).fps, 0);
  for (int i = 0; i < 130; ++i) record_frame_time(times, i < 10 ? 1.0f : 0.01f);
  EXPECT_EQ(times.size(), 120u);
  const FrameRate rate = frame_rate(times);
  EXPECT_NEAR(rate.fps, 100.0f, 0.01f);
  EXPECT_NEAR(rate.max_ms, 10.0f, 0.001f);
}

TEST(FrameLayout, OperatorInputAndScanlines) {
  EXPECT_FALSE(frame_has_operator_input(FrameInput{}));
  FrameInput held;
  held.buttons[4] = true;
  EXPECT_TRUE(frame_has_operator_input(held));
  FrameInput wheel;
  wheel.wheel_x = -0.5f;
  EXPECT_TRUE(frame_has_operator_input(wheel));
  FrameInput event;
  event.any_event = true;
  EXPECT_TRUE(frame_has_operator_input(event));
  const std::vector<float> rows = scanline_rows(10, 20);
  EXPECT_EQ(rows, (std::vector<float>{10, 13, 16, 19}));
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

TEST(FrameLayout, EffectsPauseAfterResizeScrollAndMaximise) {
  WindowGeometry kept;
  double until = 0;
  const WindowGeometry a{Rect{0, 0, 1200, 800}, 1.0f, false};
  const WindowGeometry b{Rect{0, 0, 1300, 800}, 1.0f, false};
  EXPECT_FALSE(update_effects_pause(kept, until, a, 10.0, false, false, 0).paused);
  EXPECT_TRUE(update_effects_pause(kept, until, b, 11.0, false, false, 0).paused);
  EXPECT_TRUE(update_effects_pause(kept, until, b, 11.3, false, false, 0).paused);
  EXPECT_FALSE(update_effects_pause(kept, until, b, 11.4, false, false, 0).paused);
  const EffectsPause scrolled = update_effects_pause(kept, until, b, 12.0, false, true, 0);
  EXPECT_TRUE(scrolled.paused);
  EXPECT_EQ(scrolled.repaint_after_ms, 220);
  EXPECT_FALSE(update_effects_pause(kept, until, b, 12.25, false, false, 0).paused);
  EXPECT_TRUE(update_effects_pause(kept, until, b, 13.0, false, false, 13.5).paused);
  // Reduced effects: always paused, and a scroll asks for no repaint.
  const EffectsPause reduced = update_effects_pause(kept, until, b, 20.0, true, true, 0);
  EXPECT_TRUE(reduced.paused);
  EXPECT_FALSE(reduced.repaint_after_ms);
}

// The switcher's pair never runs past the strip it is given: 120 points
// of pill while there is room for them, less in a strip narrower than
// that (a small window whose status buttons grew), never below nothing.
TEST(FrameLayout, TheSwitcherPairFitsTheStripItIsGiven) {
  struct Case {
    float available;
    float pill;
  };
  for (const Case& c :
       {Case{1000, 440}, Case{400, 346}, Case{174, 120}, Case{150, 96}, Case{54, 0}, Case{20, 0}}) {
    EXPECT_FLOAT_EQ(switcher_pill_width(c.available), c.pill) << c.available;
    if (c.available >= 54) {
      EXPECT_LE(switcher_pair_width(c.available), c.available) << c.available;
    }
  }
}

}  // namespace
}  // namespace mossvane
