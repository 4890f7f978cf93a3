// The guided tour's overlay, drawn over everything else of the frame while
// a walkthrough runs: the window dimmed except for the current step's
// control (the dimmed areas take every click, so nothing beneath them
// reacts), a ring around that control and the coach card with the step's
// texts, "Skip tour" and "Next" / "Finish". The overlay also carries out
// what the operator did: Escape (when no dialog took it) and "Skip tour"
// end the walkthrough, a click on the control or the card's button moves
// it on, and so do Enter and the right arrow while no field, dialog or
// menu takes the keys.
//
// Interface thread, inside the frame. Nothing fails: a step whose control
// was not drawn dims the whole window and lets the operator go on.
#pragma once

#include "fonts/app_fonts.hpp"
#include "tour/tour.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

struct TourOverlayFrame {
  Rect screen;
  // An Escape press of this frame that no dialog consumed.
  bool escape_pressed = false;
  const AppFonts* fonts = nullptr;
};

// Draws the current step and applies the operator's answer to `state`;
// true when the walkthrough changed (the frame repaints).
bool show_tour_overlay(TourState& state, const TourOverlayFrame& frame);

}  // namespace mossvane
