// The transcript's small painting services: the status pictograms of tool
// activity, the running spinner, the pulsing colour of live nodes, the
// timeline rail and its node markers, the hover outline of clickable rows,
// the agent marker, and the flag that suppresses decorative effects.
//
// Animated pieces ask for their next frame themselves (the spinner, the
// pulse); nothing repaints while nothing moves.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "theme/colour.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

// Allocates 16 × 16 points and strokes pictogram `kind` (0 magnifier, 1
// pencil, 2 bolt, 3 ring and dot, 4 page, 5 two rings, 6 sparkle, 7 box).
void draw_status_glyph(std::uint8_t kind, Rgba colour);
// A 13-point spinner; keeps the frames coming while drawn.
void show_spinner(Rgba colour);

// Whether the window has input focus (live effects repaint more slowly
// without it); the window frame sets it every frame.
void set_window_has_focus(bool focused);
std::uint32_t live_repaint_ms();

// The colour at a strength pulsing between 50 % and 100 %; asks for a
// repaint.
Rgba pulse_color(Rgba colour);
void paint_timeline_rail(ImDrawList& dl, float x, float top, float bottom);
void paint_node_marker(ImDrawList& dl, Rgba colour, float x, float y, float top, float bottom);

// The expanding amber ring round the node of a live row (nothing when
// still).
void paint_live_ring(ImDrawList& dl, const Rect& row, bool still, double time);
// The live tail: a pulsing amber node on the rail and the tail text after
// the 22-point rail lane; `first` when no timeline step is above it.
void show_live_tail(std::string_view text, bool first, bool still);

// Decorative effects off for this frame (stored by the agent panel).
void set_chrome_suppression(bool suppressed);
bool chrome_suppression();
// Pointing hand and a 1-point outline round `rect` while hovered, unless
// effects are suppressed.
void hover_outline(const Rect& rect, bool hovered);

}  // namespace mossvane
