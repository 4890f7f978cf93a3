#include "dockable_overlay/dock_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mossvane {
namespace {

const Rect kScreen{0, 0, 1920, 1080};

TEST(DockGeometry, BoxesLargerThanTheScreenArePinnedToTheTopLeftMargin) {
  const Rect small{10, 20, 60, 40};
  EXPECT_EQ(clamp_panel_origin(small, 500, 500, 300, 200), (Point{14, 24}));
  EXPECT_EQ(clamp_fab_position(small, 500, 500), (Point{18, 28}));
  // A box that fits is moved just inside the far margin.
  EXPECT_EQ(clamp_panel_origin(kScreen, 5000, -50, 100, 100), (Point{1816, 4}));
  EXPECT_EQ(clamp_fab_position(kScreen, 5000, 5000), (Point{1844, 1042}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(clamp_panel_origin(kScreen, nan, nan, 100, 100), (Point{4, 4}));
}

TEST(DockGeometry, ThePopperOpensOnTheFittingSideWithTheMostRoom) {
  const Rect fab{1920 - 56, 1080 - 56, 1920 - 8, 1080 - 8};  // 48 points, bottom-right
  EXPECT_EQ(choose_popper_side(fab, kScreen, 900, 520), PopperSide::Left);
  struct Case {
    Rect fab;
    float w, h;
    PopperSide side;
  };
  const Case cases[] = {
      // Equal room all round: the later of left and right wins, and
      // either beats above and below.
      {{936, 516, 984, 564}, 300, 200, PopperSide::Right},
      // Above and below as roomy as the sides: the sides still win.
      {{516, 516, 564, 564}, 300, 300, PopperSide::Right},
      // Top-left corner: right and below fit, right has more room.
      {{8, 8, 56, 56}, 300, 200, PopperSide::Right},
      // Nothing fits sideways on a tall narrow screen spot: below fits.
      {{1500, 8, 1548, 56}, 1700, 500, PopperSide::Below},
      // Nothing fits anywhere: the roomiest side still wins.
      {{100, 500, 148, 548}, 5000, 5000, PopperSide::Right},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_popper_side(c.fab, kScreen, c.w, c.h), c.side) << c.fab.x0 << "," << c.fab.y0;
  }
}

TEST(DockGeometry, APopperWithLittleRoomKeepsEightyPointsAndIsPushedOnScreen) {
  // 50 points of room on the left: 80 wide, then clamped 8 points in.
  const Rect fab{58, 500, 106, 548};
  const Rect left = popper_rect(fab, kScreen, PopperSide::Left, 400, 300);
  EXPECT_FLOAT_EQ(left.width(), 80.0f);
  EXPECT_FLOAT_EQ(left.x0, 8.0f);
  EXPECT_FLOAT_EQ(left.height(), 300.0f);
  EXPECT_FLOAT_EQ(left.y0, 524.0f - 0.55f * 300.0f);
  const Rect above = popper_rect(Rect{900, 58, 948, 106}, kScreen, PopperSide::Above, 400, 300);
  EXPECT_FLOAT_EQ(above.height(), 80.0f);
  EXPECT_FLOAT_EQ(above.y0, 8.0f);
  EXPECT_FLOAT_EQ(above.x0, 924.0f - 200.0f);
  // Room enough: 10 points from the button, the wanted size within the
  // screen's bounds (at least 200 × 140).
  const Rect right = popper_rect(Rect{100, 500, 148, 548}, kScreen, PopperSide::Right, 50, 50);
  EXPECT_EQ(right, (Rect{158, 524 - 0.55f * 140, 358, 524 - 0.55f * 140 + 140}));
}

TEST(DockGeometry, AFabDocksWithin56PointsOfTheSeamAnd28BeyondItsSpan) {
  const Rect seam{1400, 40, 1920, 1000};
  auto fab_centred = [](float cx, float cy) { return Rect{cx - 24, cy - 24, cx + 24, cy + 24}; };
  struct Case {
    float cx, cy;
    bool near;
  };
  const Case cases[] = {
      {1400 - 56, 500, true}, {1400 - 60, 500, false}, {1400 + 56, 500, true},
      {1400, 1000 + 28, true}, {1400, 1000 + 30, false}, {1400, 40 - 28, true},
      {1400, 40 - 30, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(near_agent_seam(fab_centred(c.cx, c.cy), seam), c.near) << c.cx << "," << c.cy;
  }
  EXPECT_FALSE(near_agent_seam(fab_centred(1400, 500), Rect{}));
  EXPECT_FALSE(near_agent_seam(Rect{}, seam));
}

TEST(DockGeometry, ADropAtTheVeryTopAttachesAtFivePercent) {
  const Rect seam{1400, 40, 1920, 1000};
  EXPECT_FLOAT_EQ(attach_fraction_at(seam, 40, 0.4f), 0.05f);
  EXPECT_FLOAT_EQ(attach_fraction_at(seam, -300, 0.4f), 0.05f);
  EXPECT_FLOAT_EQ(attach_fraction_at(seam, 5000, 0.4f), 0.95f);
  EXPECT_FLOAT_EQ(attach_fraction_at(seam, 520, 0.4f), 0.5f);
  EXPECT_FLOAT_EQ(attach_fraction_at(seam, std::numeric_limits<float>::quiet_NaN(), 0.4f), 0.4f);
  // A flat seam divides by one point rather than by nothing.
  EXPECT_FLOAT_EQ(attach_fraction_at(Rect{0, 100, 10, 100}, 100.5f, 0.4f), 0.5f);
}

TEST(DockGeometry, HandlesHangLeftOfTheSeamAndStayInsideItsSpan) {
  const Rect seam{700, 40, 1000, 700};
  EXPECT_EQ(seam_handle_origin(seam, 300, 28, 40), (Point{673, 280}));
  EXPECT_EQ(seam_handle_origin(seam, 0, 28, 40), (Point{673, 44}));
  EXPECT_EQ(seam_handle_origin(seam, 9000, 14, 40), (Point{687, 656}));
  EXPECT_FLOAT_EQ(seam_handle_centre_y(seam, 0.5f, 0.4f), 370.0f);
  EXPECT_FLOAT_EQ(seam_handle_centre_y(seam, std::numeric_limits<float>::infinity(), 0.4f), 40 + 0.4f * 660);
  EXPECT_FLOAT_EQ(compact_handle_width(0), 14.0f);
  EXPECT_FLOAT_EQ(compact_handle_width(1), 28.0f);
  EXPECT_FLOAT_EQ(seam_handle_rounding(0.4f), 6.0f);
}

TEST(DockGeometry, TheMainViewKeepsClearOfTheHandlesOnTheSeam) {
  const Rect seam{700, 40, 1000, 700};
  const Rect area{260, 40, 700, 700};
  const Rect view = beside_seam_handles(area, seam);
  EXPECT_EQ(view, (Rect{260, 40, 672, 700}));
  // Every handle, full or compact, stands right of the view.
  for (const float width : {kSeamHandleWidth, kSeamHandleCompactWidth}) {
    const Point o = seam_handle_origin(seam, 300, width, kSeamHandleHeight);
    EXPECT_GE(o.x, view.x1) << width;
  }
  // No agent panel, no handles: the whole area.
  EXPECT_EQ(beside_seam_handles(area, Rect{}), area);
  // An area narrower than the strip keeps no width rather than a negative one.
  EXPECT_EQ(beside_seam_handles(Rect{690, 40, 700, 700}, seam), (Rect{690, 40, 690, 700}));
}

// The window's minimum height leaves a seam of about 480 points: the
// console's default attach point (90 %) then falls on the settings handle.
TEST(DockGeometry, AnAttachHandleLowOnAShortSeamStopsAboveTheSettingsHandle) {
  struct Case {
    Rect seam;
    float fraction;
  };
  for (const Case& c : {Case{{700, 36, 1000, 514}, 0.9f}, Case{{700, 36, 1000, 514}, 0.95f},
                        Case{{700, 36, 1000, 773}, 0.9f}, Case{{700, 36, 1000, 120}, 0.9f}}) {
    const float settings_top = dockables_handle_centre_y(c.seam) - kSeamHandleHeight / 2;
    const Point o = attach_handle_origin(c.seam, seam_handle_centre_y(c.seam, c.fraction, 0.9f), 28, 40);
    if (c.seam.height() >= 2 * kSeamHandleHeight + 40) {
      EXPECT_LE(o.y + 40, settings_top - 4) << c.seam.y1 << " " << c.fraction;
    }
    EXPECT_GE(o.y, c.seam.y0 + 4) << c.seam.y1;
  }
  // High on the seam nothing moves.
  const Rect seam{700, 36, 1000, 514};
  EXPECT_EQ(attach_handle_origin(seam, 200, 28, 40), seam_handle_origin(seam, 200, 28, 40));
  EXPECT_FLOAT_EQ(dockables_handle_centre_y(seam), 484.0f);
}

TEST(DockGeometry, ADockedPanelHangsWithItsAttachPointAtSeventyTwoPercent) {
  const DockTop mid = dock_top_at_anchor(40, 700, 0.5f, 300);
  EXPECT_FLOAT_EQ(mid.anchor_y, 370.0f);
  EXPECT_FLOAT_EQ(mid.top, 370.0f - 216.0f);
  EXPECT_FLOAT_EQ(dock_top_at_anchor(40, 700, 0.05f, 300).top, 40.0f);
  EXPECT_FLOAT_EQ(dock_top_at_anchor(40, 700, 1.5f, 300).top, 400.0f);
  // Taller than the seam: pinned to its top.
  EXPECT_FLOAT_EQ(dock_top_at_anchor(40, 700, 0.9f, 1000).top, 40.0f);
}

TEST(DockGeometry, TailsPointAtTheButtonFromTheFacingEdge) {
  const Rect popper{100, 100, 400, 300};
  const Tail left = popper_tail(popper, Rect{410, 180, 458, 228}, PopperSide::Left, 12);
  EXPECT_FLOAT_EQ(left.tip.x, 412.0f);
  EXPECT_FLOAT_EQ(left.tip.y, 204.0f);
  EXPECT_FLOAT_EQ(left.base_b.y - left.base_a.y, 16.0f);
  // A button far below the popper's corner: the tail stays 16 inside.
  const Tail corner = popper_tail(popper, Rect{410, 900, 458, 948}, PopperSide::Left, 12);
  EXPECT_FLOAT_EQ(corner.tip.y, 284.0f);
  const Tail below = popper_tail(popper, Rect{200, 40, 248, 88}, PopperSide::Below, 10);
  EXPECT_FLOAT_EQ(below.tip.y, 93.0f);  // length − 3 beyond the top edge
  EXPECT_FLOAT_EQ(below.tip.x, 224.0f);
  const Tail right = tail_right(500, 250, 10);
  EXPECT_FLOAT_EQ(right.tip.x, 510.0f);
  EXPECT_FLOAT_EQ(right.base_a.x, 499.75f);
}

TEST(DockGeometry, GripStripsStraddleTheirEdges) {
  const Rect p{100, 100, 400, 300};
  EXPECT_EQ(grip_strip(p, GripEdge::Top), (Rect{110, 92, 390, 102}));
  EXPECT_EQ(grip_strip(p, GripEdge::Bottom), (Rect{110, 298, 390, 308}));
  EXPECT_EQ(grip_strip(p, GripEdge::Left), (Rect{92, 114, 102, 292}));
  EXPECT_EQ(grip_strip(p, GripEdge::Right), (Rect{398, 114, 408, 292}));
  const Segment top = grip_line(grip_strip(p, GripEdge::Top), GripEdge::Top);
  EXPECT_FLOAT_EQ(top.a.y, 101.0f);
  const Segment left = grip_line(grip_strip(p, GripEdge::Left), GripEdge::Left);
  EXPECT_FLOAT_EQ(left.a.x, 101.0f);
}

TEST(DockGeometry, APopperGrowsOutOfItsButtonCornerByCorner) {
  const Rect fab{500, 500, 548, 548};
  const Rect target{100, 100, 500, 400};
  EXPECT_EQ(grow_rect(fab, target, 0), fab);
  EXPECT_EQ(grow_rect(fab, target, 1), target);
  const Rect half = grow_rect(fab, target, 0.5f);
  EXPECT_EQ(half, (Rect{300, 300, 524, 474}));
  // Never under 48 on a side.
  const Rect thin = grow_rect(Rect{0, 0, 10, 10}, Rect{0, 0, 20, 20}, 0.5f);
  EXPECT_FLOAT_EQ(thin.width(), 48.0f);
  EXPECT_FLOAT_EQ(growing_opacity(0.0f), 0.15f);
  EXPECT_FLOAT_EQ(ease_out_cubic(0.5f), 0.875f);
  EXPECT_FLOAT_EQ(ease_out_cubic(2.0f), 1.0f);
}

TEST(DockGeometry, ClicksTwentyPointsOutKeepAPopperOpenThirtyCloseIt) {
  const OverlayRect popper{100, 100, 400, 300};
  const std::optional<OverlayRect> none;
  EXPECT_FALSE(click_away_closes(true, false, OverlayPoint{420, 200}, popper, none, none));
  EXPECT_TRUE(click_away_closes(true, false, OverlayPoint{430, 200}, popper, none, none));
  EXPECT_FALSE(click_away_closes(true, true, OverlayPoint{430, 200}, popper, none, none));
  EXPECT_FALSE(click_away_closes(false, false, OverlayPoint{430, 200}, popper, none, none));
  EXPECT_FALSE(click_away_closes(true, false, std::nullopt, popper, none, none));
  // Near the handle: kept.
  EXPECT_FALSE(click_away_closes(true, false, OverlayPoint{604, 200}, popper, none,
                                 OverlayRect{610, 180, 638, 220}));
  // A drag's release is no click.
  EXPECT_FALSE(primary_click_pos(PrimaryButtonFrame{true, true, {430, 200}}));
  EXPECT_TRUE(primary_click_pos(PrimaryButtonFrame{true, false, {430, 200}}));
}

}  // namespace
}  // namespace mossvane
