#include "widgets/focus_ring.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "widgets/paint.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

// The field the last Tab press made active (0: none), and what was
// active in the frame before, so a field that became active with Tab
// pressed since is told from one a click made active.
ImGuiID g_tabbed = 0;
ImGuiID g_active_before = 0;
bool g_tab_pending = false;

}  // namespace

std::optional<Rect> tabbed_field_rect() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g_tabbed == 0 || g.ActiveId != g_tabbed || g.ActiveIdWindow == nullptr) return std::nullopt;
  const ImGuiWindow* w = g.ActiveIdWindow;
  // The toolkit keeps the rectangle relative to where the window's
  // content starts (scrolled with it).
  const ImRect r = w->NavRectRel[0];
  if (r.GetWidth() <= 0 || r.GetHeight() <= 0) return std::nullopt;
  const ImVec2 o = w->DC.CursorStartPos;
  return Rect{o.x + r.Min.x, o.y + r.Min.y, o.x + r.Max.x, o.y + r.Max.y};
}

void paint_tab_focus_ring() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const bool tab = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab));
  if (g.ActiveId != g_active_before) {
    // Tab moves the keys in the frame after its press.
    g_tabbed = g.ActiveId != 0 && (g_tab_pending || tab) ? g.ActiveId : 0;
    g_active_before = g.ActiveId;
  }
  if (g.ActiveId == 0) g_tabbed = 0;
  g_tab_pending = tab;
  const std::optional<Rect> ring = tabbed_field_rect();
  if (!ring) return;
  ImGuiWindow* w = g.ActiveIdWindow;
  ImDrawList& dl = *w->DrawList;
  const ChromeColours& c = widget_colours();
  // The theme's selection outline, doubled so the ring reads as the keys'
  // place rather than a selection, standing off the field by its width.
  const float width = 2 * std::max(c.selection_stroke_width, 1.0f);
  dl.PushClipRect(w->OuterRectClipped.Min, w->OuterRectClipped.Max, false);
  dl.AddRect(ImVec2(ring->x0 - width, ring->y0 - width), ImVec2(ring->x1 + width, ring->y1 + width),
             im_colour(c.selection_stroke), c.frame_rounding + width, 0, width);
  dl.PopClipRect();
}

}  // namespace mossvane
