// Where the tour overlay puts things: the spotlight around the current
// step's control, the dimmed bands around it, the coach card's width and
// place, and what the card's buttons say. The overlay view draws exactly
// these.
//
// Any thread; pure functions of the rectangles given. Nothing fails.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "tour/tour.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

inline constexpr float kTourCardHeight = 168.0f;  // the height the card is placed as
inline constexpr float kTourCardMargin = 12.0f;
inline constexpr float kTourSpotlightPad = 6.0f;
inline constexpr float kTourCardGap = 14.0f;
inline constexpr float kTourKeepClear = 8.0f;

// The card's width on a screen this wide: 240 to 340, 12 clear each side
// when there is room.
float tour_card_width(float screen_width);

// The spotlight: the control's rectangle grown by 6 and clipped to the
// screen. `found` says a rectangle was recorded for the step's target;
// `visible` that something of it is on screen (only then is it dimmed
// around, ringed and placed beside).
struct TourSpotlight {
  Rect rect;
  bool found = false;
  bool visible = false;
};
TourSpotlight tour_spotlight(const std::optional<Rect>& control, const Rect& screen);

// The screen minus the spotlight as at most four bands (above and below at
// full width, then left and right between them), dropping bands under 0.5
// wide or high; the whole screen without a visible spotlight.
std::vector<Rect> tour_dim_bands(const Rect& screen, const TourSpotlight& spot);

// The card's top-left corner.
struct TourCardPlace {
  float x = 0;
  float y = 0;
  bool operator==(const TourCardPlace&) const = default;
};
TourCardPlace tour_card_place(const Rect& screen, const TourSpotlight& spot, float card_width);

// What the card shows besides the step's texts.
struct TourCardButtons {
  bool last_step = false;        // the primary button reads "Finish"
  bool primary_enabled = false;  // "Finish", or moving on by button allowed
  std::string_view hover;        // the primary button's hover text
  bool show_missing_note = false;
};
TourCardButtons tour_card_buttons(std::size_t step_number, std::size_t total, TourTarget target,
                                  TourAdvance advance, const TourSpotlight& spot);

inline constexpr std::string_view kTourMissingNote =
    "That control isn't on screen right now \xE2\x80\x94 use Next to continue, or Skip tour.";

}  // namespace mossvane
