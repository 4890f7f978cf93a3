// The overlay's geometry: card widths across window sizes, the card's
// place beside the spotlight (and the fallback when nothing fits clear of
// it), the dimmed bands, and what the card's buttons allow.
#include "tour/tour_layout.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(TourLayout, CardWidthKeepsItsBounds) {
  EXPECT_EQ(tour_card_width(250), 240.0f);
  EXPECT_EQ(tour_card_width(300), 276.0f);
  EXPECT_EQ(tour_card_width(364), 340.0f);
  EXPECT_EQ(tour_card_width(2000), 340.0f);
}

TEST(TourLayout, TheSpotlightGrowsAndIsClippedToTheScreen) {
  const Rect screen{0, 0, 800, 600};
  EXPECT_FALSE(tour_spotlight(std::nullopt, screen).found);
  const TourSpotlight spot = tour_spotlight(Rect{2, 100, 30, 130}, screen);
  EXPECT_TRUE(spot.found && spot.visible);
  EXPECT_EQ(spot.rect, (Rect{0, 94, 36, 136}));
  // Far off screen: still found (no note, Next stays held), not visible.
  const TourSpotlight off = tour_spotlight(Rect{900, 700, 950, 750}, screen);
  EXPECT_TRUE(off.found);
  EXPECT_FALSE(off.visible);
  EXPECT_EQ(tour_dim_bands(screen, off), std::vector<Rect>{screen});
  const TourCardButtons b = tour_card_buttons(1, 4, TourTarget::ProfileButton, TourAdvance::Click, off);
  EXPECT_FALSE(b.primary_enabled);
  EXPECT_FALSE(b.show_missing_note);
}

TEST(TourLayout, DimBandsSurroundTheSpotlight) {
  const Rect screen{0, 0, 800, 600};
  TourSpotlight spot{Rect{100, 200, 300, 260}, true, true};
  EXPECT_EQ(
      tour_dim_bands(screen, spot),
      (std::vector<Rect>{{0, 0, 800, 200}, {0, 260, 800, 600}, {0, 200, 100, 260}, {300, 200, 800, 260}}));
  // A spotlight against the top-left corner leaves two bands.
  spot.rect = Rect{0, 0, 300, 260};
  EXPECT_EQ(tour_dim_bands(screen, spot), (std::vector<Rect>{{0, 260, 800, 600}, {300, 0, 800, 260}}));
  EXPECT_EQ(tour_dim_bands(screen, TourSpotlight{}), std::vector<Rect>{screen});
}

TEST(TourLayout, TheCardTakesTheFirstPlaceClearOfTheSpotlight) {
  const Rect screen{0, 0, 1000, 700};
  const float w = tour_card_width(screen.width());
  struct Row {
    Rect spot;
    TourCardPlace expected;
    const char* where;
  };
  const std::vector<Row> rows = {
      // Room on the right: right, centred on the spotlight.
      {{100, 300, 140, 340}, {154, 236}, "right"},
      // At the right edge: left.
      {{940, 300, 990, 340}, {940 - 14 - w, 236}, "left"},
      // A wide band across the middle: below.
      {{20, 200, 980, 240}, {500 - w / 2, 254}, "below"},
      // A wide band at the bottom: above.
      {{20, 600, 980, 640}, {500 - w / 2, 600 - 14 - 168}, "above"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(tour_card_place(screen, TourSpotlight{row.spot, true, true}, w), row.expected) << row.where;
  }
  // Without a spotlight: bottom centre.
  EXPECT_EQ(tour_card_place(screen, TourSpotlight{}, w), (TourCardPlace{500 - w / 2, 700 - 192}));
}

TEST(TourLayout, WhenNothingFitsTheLeastCoveringPlaceWins) {
  // A spotlight over nearly the whole screen: every candidate covers it
  // alike, and of the two nearest the control's centre the first (right)
  // is kept.
  const Rect screen{0, 0, 400, 400};
  const float w = tour_card_width(screen.width());
  EXPECT_EQ(tour_card_place(screen, TourSpotlight{Rect{10, 10, 390, 390}, true, true}, w),
            (TourCardPlace{400 - w - 12, 200 - 84}));

  // A tall spotlight on a short screen: no candidate is clear of it; the
  // left one covers least.
  const Rect short_screen{0, 0, 500, 240};
  const float w2 = tour_card_width(short_screen.width());
  EXPECT_EQ(tour_card_place(short_screen, TourSpotlight{Rect{170, 10, 350, 230}, true, true}, w2),
            (TourCardPlace{12, 36}));
}

TEST(TourLayout, TheCardsButtons) {
  const TourSpotlight shown{Rect{0, 0, 10, 10}, true, true};
  const TourSpotlight missing{};
  TourCardButtons b = tour_card_buttons(1, 4, TourTarget::ProfileButton, TourAdvance::Click, shown);
  EXPECT_FALSE(b.primary_enabled);
  EXPECT_EQ(b.hover, "Click the highlighted control to continue");
  b = tour_card_buttons(1, 4, TourTarget::ProfileButton, TourAdvance::Click, missing);
  EXPECT_TRUE(b.primary_enabled);
  EXPECT_TRUE(b.show_missing_note);
  EXPECT_EQ(b.hover, "Target not visible \xE2\x80\x94 continue without it");
  b = tour_card_buttons(2, 2, TourTarget::None, TourAdvance::Next, missing);
  EXPECT_TRUE(b.last_step && b.primary_enabled);
  EXPECT_FALSE(b.show_missing_note);
  EXPECT_EQ(b.hover, "Continue");
  b = tour_card_buttons(4, 4, TourTarget::AgentComposer, TourAdvance::Click, shown);
  EXPECT_TRUE(b.primary_enabled);  // "Finish" is always enabled
}

}  // namespace
}  // namespace mossvane
