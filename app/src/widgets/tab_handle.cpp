/*
 * Paints straight into the caller's draw list and adds no toolkit item, so hover, clicks and
 * layout stay with the caller.
 */
#include "widgets/tab_handle.hpp"

#include "widgets/paint.hpp"

namespace mossvane {

void paint_tab_handle(ImDrawList& dl, const Rect& rect, bool hovered, bool up, Rgba colour, bool highlight) {
  // Both flags together look the same as either alone.
  const bool strong = hovered || highlight;
  dl.AddRectFilled(im_min(rect), im_max(rect), im_colour(scale_color(colour, strong ? 0.42f : 0.08f)), 3.0f);
  dl.AddRect(im_min(rect), im_max(rect), im_colour(scale_color(colour, strong ? 1.0f : 0.3f)), 3.0f, 0,
             strong ? 1.6f : 1.0f);
  const float cx = (rect.x0 + rect.x1) * 0.5f;
  const float cy = (rect.y0 + rect.y1) * 0.5f;
  const float half_w = 5.0f;
  const float half_h = 2.6f;
  // The tip sits above the wings when pointing up, below them otherwise.
  const float tip_y = up ? cy - half_h : cy + half_h;
  const float wing_y = up ? cy + half_h : cy - half_h;
  // Drawn wing, tip, wing as an open line. For a centre at y 20 pointing up, the tip is at 17.4
  // and the wings at 22.6.
  const ImVec2 points[3] = {ImVec2(cx - half_w, wing_y), ImVec2(cx, tip_y), ImVec2(cx + half_w, wing_y)};
  dl.AddPolyline(points, 3, im_colour(scale_color(colour, strong ? 1.0f : 0.65f)), 0, strong ? 2.1f : 1.7f);
}

}  // namespace mossvane
