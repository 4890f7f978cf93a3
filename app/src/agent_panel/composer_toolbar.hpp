// The composer toolbar's own widgets: the round attach button with its
// painted plus, the outlined buttons of the model chip and the Grok usage
// button, the context gauge, the hover ring the row's buttons draw round
// themselves, and the popups those buttons open and close below them.
// Sizes and colours come from the toolbar's named geometry and
// `toolbar_colours`.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <imgui.h>

#include <string_view>

#include "agent_panel/composer.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

// The ring round `rect` while hovered (call it each hovered frame): it
// grows in over `kHoverRingSeconds` from the frame the hover began, asking
// for frames meanwhile. Nothing while decorative effects are suppressed.
void paint_hover_ring(const Rect& rect, Rgba colour, ImGuiID ring_id);

struct ToolbarButton {
  std::string_view label;  // the text shown (may be empty)
  std::string_view id;     // the widget id
  ImVec2 min_size;
  float rounding = 0;
  Rgba fill;
  Rgba stroke;
  Rgba text;
};
// A button drawn with its own fill, 1-point stroke, rounding and text
// colour, at least `min_size`; true when clicked.
bool toolbar_button(const ToolbarButton& button);

// Opens the popup under the last item when `clicked` (above it when the
// item is in the lower half of the window, so that it stays on screen), or
// leaves it closed when it was open as the click began (the click outside
// it closed it).
void toggle_popup_below(const char* popup_id, bool clicked, float gap = 0);

// The attach button: a 32-point circle with a plus; true when clicked.
bool attach_button(const ToolbarColours& colours);

// The 56 × 6 gauge of the context in use (`fraction` 0..1), with its hover
// text.
void context_gauge(float fraction, Rgba track, Rgba fill, std::string_view hover);

}  // namespace mossvane
