/*
 * Checks the dock's rules and the tour cards' button text on plain values, without drawing
 * anything. The size, button and drag cases share one screen and seam, so their expected numbers
 * can be worked out by hand. Several cases play a sequence, such as request then apply or move
 * then release, and compare the live fields with the pending ones between steps.
 */
#include "learning_dockable/learning_dock.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace mossvane {
namespace {

const Rect kLearningScreen{0, 0, 1000, 700};
// The seam is 660 points tall, the height behind the fractions and the docked panel's size in the
// cases below.
const Rect kLearningSeam{700, 40, 1000, 700};

TEST(LearningDock, IsBuiltFromTheSettingsWithUnreadableValuesReplaced) {
  Settings s;
  s.learning_attached = false;
  // A finite value out of range is pulled to the nearest bound, 0.95, whereas the NaN further down
  // falls back to the default of 0.4.
  s.learning_dock_anchor_y = 2.0f;
  s.learning_fab_pos = FabPos{12, 34};
  LearningDock d = build_learning_dock(s);
  EXPECT_FALSE(d.attached);
  EXPECT_FLOAT_EQ(d.attach_fraction, 0.95f);
  ASSERT_TRUE(d.fab_pos);
  EXPECT_EQ(*d.fab_pos, (Point{12, 34}));
  EXPECT_FALSE(d.open);
  EXPECT_TRUE(d.shown);
  EXPECT_FALSE(d.requested_attached);
  EXPECT_FALSE(d.pending_layout);

  s.learning_dock_anchor_y = std::numeric_limits<float>::quiet_NaN();
  // One coordinate that is not finite is enough to discard the whole position, though the other is
  // usable.
  s.learning_fab_pos = FabPos{std::numeric_limits<float>::infinity(), 3};
  d = build_learning_dock(s);
  EXPECT_FLOAT_EQ(d.attach_fraction, 0.4f);
  EXPECT_FALSE(d.fab_pos);
}

TEST(LearningDock, ARequestedPresentationIsAppliedOnceAndQueuesItsLayout) {
  LearningDock d;
  d.attach_fraction = 0.3f;
  d.fab_pos = Point{50, 60};
  d.requested_attached = true;  // already attached: nothing
  EXPECT_FALSE(apply_learning_attach_request(d));
  // The request is used up even though nothing changed.
  EXPECT_FALSE(d.requested_attached);
  EXPECT_FALSE(d.pending_layout);

  d.requested_attached = false;
  EXPECT_TRUE(apply_learning_attach_request(d));
  EXPECT_FALSE(d.attached);
  EXPECT_TRUE(d.open);
  EXPECT_TRUE(d.shown);
  EXPECT_EQ(d.pending_layout, false);
  EXPECT_FLOAT_EQ(d.pending_attach_fraction, 0.3f);
  EXPECT_EQ(d.pending_fab_pos, (Point{50, 60}));
  // The first call cleared the request, so a second one has nothing to apply.
  EXPECT_FALSE(apply_learning_attach_request(d));
}

TEST(LearningDock, TheAttachPointMovesOnlyPastTheDeadZone) {
  LearningDock d;
  // This pointer is only 0.001 away from the stored 0.4, inside the 0.002 dead zone.
  set_learning_attach_fraction(d, 40, 700, 40 + 0.401f * 660);
  EXPECT_FLOAT_EQ(d.attach_fraction, 0.4f);
  set_learning_attach_fraction(d, 40, 700, 40 + 0.5f * 660);
  EXPECT_FLOAT_EQ(d.attach_fraction, 0.5f);
  // The pointer is above the seam's top at 40, so the fraction stops at its lower bound.
  set_learning_attach_fraction(d, 40, 700, 0);
  EXPECT_FLOAT_EQ(d.attach_fraction, 0.05f);
}

TEST(LearningDock, TheDockedPanelOfAThousandBySevenHundredScreenIs420By363) {
  // The width wanted is 550, cut to 420, and the room of 680 does not narrow it. The height is
  // 0.55 * 660 = 363, below the screen's limit of 0.65 * 700 = 455.
  const PanelSize docked = learning_docked_size(kLearningScreen, kLearningSeam);
  EXPECT_FLOAT_EQ(docked.width, 420.0f);
  EXPECT_FLOAT_EQ(docked.height, 363.0f);
  const PanelSize popper = learning_popper_size(kLearningScreen);
  EXPECT_FLOAT_EQ(popper.width, 420.0f);
  EXPECT_FLOAT_EQ(popper.height, 385.0f);
  // A narrow room left of the seam keeps 260 points.
  EXPECT_FLOAT_EQ(learning_docked_size(kLearningScreen, Rect{200, 40, 1000, 700}).width, 260.0f);
}

TEST(LearningDock, TheButtonStartsInTheCornerAndUndocksBesideTheSeam) {
  LearningDock d;
  // The default corner is 1000 - 72 = 928 across and 700 - 144 = 556 down.
  EXPECT_EQ(learning_fab_origin(d, kLearningScreen), (Point{928, 556}));
  request_learning_attach(d, false, kLearningScreen, kLearningSeam, 304);
  ASSERT_TRUE(d.fab_pos);
  // From the seam's left edge and the anchor height: 700 - 94 = 606 and 304 - 15 = 289.
  EXPECT_EQ(*d.fab_pos, (Point{606, 289}));
  EXPECT_EQ(d.requested_attached, false);
  // A button already placed stays where it is; asking for the current
  // presentation asks for nothing.
  LearningDock placed;
  placed.fab_pos = Point{10, 10};
  request_learning_attach(placed, false, kLearningScreen, kLearningSeam, 304);
  EXPECT_EQ(*placed.fab_pos, (Point{10, 10}));
  LearningDock same;
  request_learning_attach(same, true, kLearningScreen, kLearningSeam, 304);
  EXPECT_FALSE(same.requested_attached);
}

TEST(LearningDock, ADropOnTheSeamAsksToDockAtTheDropHeightElsewhereItKeepsThePlace) {
  LearningDock d;
  d.attached = false;
  d.fab_pos = Point{680, 355};
  // The button's centre is at y 370, which is 330 of the seam's 660 points, hence 0.5.
  drop_learning_fab(d, Rect{680, 355, 736, 385}, kLearningSeam, true);
  EXPECT_FLOAT_EQ(d.attach_fraction, 0.5f);
  EXPECT_EQ(d.requested_attached, true);
  // A drop on the seam queues no button position; the layout is queued only once the request is
  // applied.
  EXPECT_FALSE(d.pending_fab_pos);
  ASSERT_TRUE(apply_learning_attach_request(d));
  EXPECT_TRUE(d.attached);
  EXPECT_TRUE(d.open);
  EXPECT_EQ(d.pending_layout, true);
  EXPECT_FLOAT_EQ(d.pending_attach_fraction, 0.5f);

  LearningDock away;
  away.attached = false;
  away.fab_pos = Point{100, 200};
  drop_learning_fab(away, Rect{100, 200, 156, 230}, kLearningSeam, false);
  EXPECT_EQ(away.pending_fab_pos, (Point{100, 200}));
  EXPECT_FALSE(away.requested_attached);
}

TEST(LearningDock, TheFloatingPanelDraggedByItsTitleCarriesItsButtonAndStaysOnScreen) {
  struct Row {
    std::optional<Point> start;
    Point delta;
    Point want;
  };
  // The far limits follow from the button's size and the 4-point margin: 1000 - 56 - 4 = 940 and
  // 700 - 30 - 4 = 666. The first row starts at (928, 556), so its drag ends at (628, 356).
  for (const Row& r : {
           Row{std::nullopt, {-300, -200}, {628, 356}},  // from the default corner
           Row{Point{100, 100}, {25, -40}, {125, 60}},
           Row{Point{100, 100}, {-500, -500}, {4, 4}},    // held 4 points inside the top-left
           Row{Point{900, 600}, {500, 500}, {940, 666}},  // and the bottom-right
       }) {
    LearningDock d;
    d.attached = false;
    d.fab_pos = r.start;
    move_learning_popper(d, kLearningScreen, r.delta);
    ASSERT_TRUE(d.fab_pos);
    EXPECT_EQ(*d.fab_pos, r.want);
    EXPECT_FALSE(d.pending_fab_pos) << "nothing is written while it moves";
    end_learning_popper_move(d);
    EXPECT_EQ(d.pending_fab_pos, r.want);
  }
}

TEST(LearningDock, ThePaletteOpensAndClosesIt) {
  LearningDock d;
  // Starts hidden, to prove that opening raises `shown` and that closing afterwards does not lower
  // it.
  d.shown = false;
  toggle_learning_center(d);
  EXPECT_TRUE(d.open);
  EXPECT_TRUE(d.shown);
  toggle_learning_center(d);
  EXPECT_FALSE(d.open);
  EXPECT_TRUE(d.shown);
}

TEST(LearningDock, CardsNameTheirActionByTheTourState) {
  const LearningTourCard card{"a", "A", "", "Basics", "~1 min", 2};
  EXPECT_EQ(learning_card_action(card, {}, std::nullopt), "Start tour");
  EXPECT_EQ(learning_card_action(card, {"a"}, std::nullopt), "Replay");
  // The tour is both completed and active here, and the active state wins.
  EXPECT_EQ(learning_card_action(card, {"a"}, std::string("a")), "In progress\xE2\x80\xA6");
  // Another tour being active does not change this card's button.
  EXPECT_EQ(learning_card_action(card, {}, std::string("b")), "Start tour");
}

}  // namespace
}  // namespace mossvane
