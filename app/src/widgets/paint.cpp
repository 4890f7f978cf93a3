/*
 * Stateless helpers that paint into a draw list given by the caller or compute points and colours
 * for one. Texts go to ImGui as begin and end pointers, so a view needs no terminating zero, and a
 * null font falls back to the current one.
 */
#include "widgets/paint.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace mossvane {

// From (0,0) through (6,0) to (6,6), the third point has t = 0.5 and lands on (4.5, 1.5).
void push_quadratic_curve(std::vector<ImVec2>& points, ImVec2 p0, ImVec2 control, ImVec2 p1) {
  for (int i = 1; i <= 6; ++i) {
    const float t = static_cast<float>(i) / 6.0f;
    const float u = 1 - t;
    points.emplace_back(u * u * p0.x + 2 * u * t * control.x + t * t * p1.x,
                        u * u * p0.y + 2 * u * t * control.y + t * t * p1.y);
  }
}

ImU32 im_colour(Rgba c) {
  const Rgba s = to_straight(c);
  return IM_COL32(s.r, s.g, s.b, s.a);
}

ImVec2 text_extent(ImFont* font, float size, std::string_view text) {
  if (font == nullptr) font = ImGui::GetFont();
  return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

void paint_text_centred(ImDrawList& dl, ImFont* font, float size, ImVec2 centre, ImU32 colour,
                        std::string_view text) {
  if (font == nullptr) font = ImGui::GetFont();
  const ImVec2 e = text_extent(font, size, text);
  // Rounded down to whole pixels to keep glyphs sharp: centre 50 and width 21 give 39.5, so the
  // text starts at 39.
  dl.AddText(font, size, ImVec2(std::floor(centre.x - e.x * 0.5f), std::floor(centre.y - e.y * 0.5f)), colour,
             text.data(), text.data() + text.size());
}

void hand_cursor_when_hovered() {
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

void paint_soft_shadow(ImDrawList& dl, ImVec2 min, ImVec2 max, const Shadow& shadow, float rounding) {
  if (shadow.colour.a == 0) return;
  const ImVec2 at(min.x + shadow.offset_x, min.y + shadow.offset_y);
  const ImVec2 to(max.x + shadow.offset_x, max.y + shadow.offset_y);
  // At least one step, so a blur below 2 still draws a box and the division below is never by
  // zero.
  const int steps = std::max(1, static_cast<int>(shadow.blur / 2));
  const Rgba share = scale_color(shadow.colour, 1.0f / static_cast<float>(steps));
  // A blur of 8 gives 4 boxes grown by 4, 3, 2 and 1 beyond the spread, each with a quarter of the
  // colour. They overlap, so the shadow is densest in the middle and fades outwards.
  for (int i = steps; i >= 1; --i) {
    const float grow = shadow.spread + shadow.blur * (static_cast<float>(i) / static_cast<float>(steps)) * 0.5f;
    dl.AddRectFilled(ImVec2(at.x - grow, at.y - grow), ImVec2(to.x + grow, to.y + grow), im_colour(share),
                     rounding + grow);
  }
}

}  // namespace mossvane
