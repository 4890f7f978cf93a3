// Small painting helpers shared by the widgets and the chrome: premultiplied
// colours converted to ImGui's straight-alpha colours at paint time, text
// placed by its centre, and the pointing-hand cursor of clickable custom
// widgets.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <imgui.h>

#include <string_view>
#include <vector>

#include "theme/colour.hpp"
#include "theme/theme.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

// A premultiplied colour as ImGui paints it.
ImU32 im_colour(Rgba premultiplied);

inline ImVec2 im_min(const Rect& r) { return ImVec2(r.x0, r.y0); }
inline ImVec2 im_max(const Rect& r) { return ImVec2(r.x1, r.y1); }
inline Rect rect_of(ImVec2 min, ImVec2 max) { return Rect{min.x, min.y, max.x, max.y}; }

// Text of `size` (null font: the current one) centred on `centre`.
void paint_text_centred(ImDrawList& dl, ImFont* font, float size, ImVec2 centre, ImU32 colour,
                        std::string_view text);
// Bends a polyline: appends the six points B(1/6) … B(1) of the quadratic
// curve from `p0` through `control` to `p1` (p0 itself is already there).
void push_quadratic_curve(std::vector<ImVec2>& points, ImVec2 p0, ImVec2 control, ImVec2 p1);
// The one-line extent of a text at `size`.
ImVec2 text_extent(ImFont* font, float size, std::string_view text);

// A soft shadow under a floating box from `min` to `max`: rings from the
// blur's outer edge in, each adding a share of the colour, offset as the
// theme says. Nothing for a clear colour.
void paint_soft_shadow(ImDrawList& dl, ImVec2 min, ImVec2 max, const Shadow& shadow, float rounding);

// Pointing hand while the last item is hovered.
void hand_cursor_when_hovered();

}  // namespace mossvane
