/*
 * Places popups within given bounds and paints shadows around floating windows. Hand-placed
 * windows carry no popup flag, so they add their id to a shared list while they are being drawn.
 * At the end of the frame paint_popup_shadows takes that list, walks ImGui's windows and paints
 * around those that are flagged or listed. A mark made after that call therefore counts for the
 * next one.
 */
#include "widgets/popup_frame.hpp"

#include <algorithm>
#include <vector>

#include "widgets/paint.hpp"

namespace mossvane {

namespace {

// The hand-placed popups of this frame, by window id.
std::vector<ImGuiID>& marked_popups() {
  static std::vector<ImGuiID> ids;
  return ids;
}

}  // namespace

// The right and bottom limits are applied first and the left and top edges last, so the latter
// win. In bounds 0 to 1200, a popup 340 wide wanted at 1000 lands at 1200 - 4 - 340 = 856; one
// 1500 wide gets the limit -304 and ends at 0.
ImVec2 popup_inside(ImVec2 wanted, ImVec2 size, const ImRect& bounds) {
  const float right = bounds.Max.x - kPopupEdgeMargin - size.x;
  const float bottom = bounds.Max.y - kPopupEdgeMargin - size.y;
  return ImVec2(std::max(std::min(wanted.x, right), bounds.Min.x),
                std::max(std::min(wanted.y, bottom), bounds.Min.y));
}

ImVec2 popup_inside_window(ImVec2 wanted, ImVec2 size) {
  const ImGuiViewport* screen = ImGui::GetMainViewport();
  return popup_inside(wanted, size, ImRect(screen->Pos, ImVec2(screen->Pos.x + screen->Size.x,
                                                                 screen->Pos.y + screen->Size.y)));
}

void paint_popup_shadow(ImGuiWindow& window, const Shadow& shadow) {
  if (shadow.colour.a == 0 || window.DrawList == nullptr) return;
  const ImVec2 min = window.Pos;
  const ImVec2 max(window.Pos.x + window.Size.x, window.Pos.y + window.Size.y);
  const float reach = shadow.blur + shadow.spread;
  // The outer box takes in the window as well as the shadow, so an offset larger than the reach
  // cannot pull it inside the window. With reach 16 and a downward offset of 8, it extends 8 above
  // and 24 below.
  const ImVec2 outer_min(std::min(min.x, min.x + shadow.offset_x - reach),
                         std::min(min.y, min.y + shadow.offset_y - reach));
  const ImVec2 outer_max(std::max(max.x, max.x + shadow.offset_x + reach),
                         std::max(max.y, max.y + shadow.offset_y + reach));
  // Four bands around the box; the box itself is left alone.
  const ImRect bands[] = {{outer_min, ImVec2(min.x, outer_max.y)},
                          {ImVec2(max.x, outer_min.y), outer_max},
                          {ImVec2(min.x, outer_min.y), ImVec2(max.x, min.y)},
                          {ImVec2(min.x, max.y), ImVec2(max.x, outer_max.y)}};
  ImDrawList& dl = *window.DrawList;
  // The side bands own the corners and the other two span only the window's width. They do not
  // overlap, so no part of a translucent shadow is painted twice.
  for (const ImRect& band : bands) {
    if (band.GetWidth() <= 0 || band.GetHeight() <= 0) continue;
    // False replaces the current clip instead of intersecting with it; the window's own clip would
    // cut the shadow away.
    dl.PushClipRect(band.Min, band.Max, false);
    paint_soft_shadow(dl, min, max, shadow, window.WindowRounding);
    dl.PopClipRect();
  }
}

void mark_current_window_as_popup() { marked_popups().push_back(ImGui::GetCurrentWindow()->ID); }

void paint_popup_shadows(const Shadow& shadow) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  std::vector<ImGuiID> marked;
  // Swapping leaves the shared list empty, so a window has to mark itself again for each frame.
  marked.swap(marked_popups());
  constexpr ImGuiWindowFlags kFloating = ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip;
  for (ImGuiWindow* w : g.Windows) {
    if (!w->Active || w->Hidden || w->SkipItems) continue;
    const bool popup = (w->Flags & kFloating) != 0 ||
                       std::find(marked.begin(), marked.end(), w->ID) != marked.end();
    if (!popup || (w->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Modal)) != 0) continue;
    // A popup that paints its own face (no background) draws its own depth.
    if ((w->Flags & ImGuiWindowFlags_NoBackground) != 0) continue;
    paint_popup_shadow(*w, shadow);
  }
}

}  // namespace mossvane
