/*
 * Turns a frame of mouse input over the graph area into a BrainViewInput, hands it to
 * drive_brain_view and draws what comes back. show_brain_map lays one invisible button over the
 * remaining space, so hover, press and drag are read from that item before another one is
 * submitted. Reset is submitted before the driver runs yet must appear above the scene, which is
 * why drawing is split into two channels. The driver works in coordinates relative to the view's
 * top left corner, and min is added back for drawing.
 */
#include "memory/brain_glow/brain_map_view.hpp"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>

#include "memory/brain_glow/glow_renderer.hpp"
#include "memory/brain_view/brain_pulses.hpp"
#include "memory/brain_view/brain_view.hpp"
#include "memory/graph_view/memory_graph_view.hpp"
#include "memory/memory_looks.hpp"
#include "widgets/item_probe.hpp"

namespace mossvane {

namespace {

using namespace memview;

// Without a current GL window the answer is false, so the view counts as shown.
bool brain_window_minimised() {
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  return window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
}

// The IsItem queries refer to the last submitted item, so this must run right after the
// InvisibleButton. press_dragged lives in the view state because press, drag and release fall in
// different frames.
BrainViewInput read_brain_input(BrainViewState& view, const ImVec2& min, const ImVec2& size, bool released) {
  const ImGuiIO& io = ImGui::GetIO();
  BrainViewInput in;
  in.width = size.x;
  in.height = size.y;
  in.pixel_density = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
  in.minimised = brain_window_minimised();
  in.hovered = ImGui::IsItemHovered();
  if (ImGui::IsMousePosValid(&io.MousePos))
    in.pointer = ViewPoint{io.MousePos.x - min.x, io.MousePos.y - min.y};
  // A new press clears the flag. On the release frame IsMouseDragging is already false, so this
  // flag is what tells a click from the end of a drag.
  if (ImGui::IsItemActivated()) view.press_dragged = false;
  const bool active = ImGui::IsItemActive();
  if (active && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
    in.primary_drag = true;
    view.press_dragged = true;
  }
  if (active &&
      (ImGui::IsMouseDragging(ImGuiMouseButton_Right) || ImGui::IsMouseDragging(ImGuiMouseButton_Middle))) {
    in.secondary_drag = true;
    view.press_dragged = true;
  }
  // MouseDelta is the movement since the previous frame, not since the press, so the driver
  // receives increments.
  if (in.primary_drag || in.secondary_drag) {
    in.drag_dx = io.MouseDelta.x;
    in.drag_dy = io.MouseDelta.y;
  }
  // The wheel counts lines here; the camera's factor is per point.
  if (in.hovered) in.scroll = io.MouseWheel * kWheelPointsPerLine;
  // The button answers to three mouse buttons, so released may come from the right one; the left
  // release has to be checked as well.
  in.clicked = released && ImGui::IsMouseReleased(ImGuiMouseButton_Left) && !view.press_dragged;
  in.double_clicked = in.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  return in;
}

void graph_label_box(ImDrawList& dl, const ImVec2& min, const ImVec2& size, const BrainLabel& label) {
  const std::optional<std::string> text = brain_label_text(label.text, size.x, size.y);
  if (!text) return;
  ImFont* font = ImGui::GetFont();
  const float font_size = label.selected ? 13.0f : 12.0f;
  const ImVec2 text_size = font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, text->c_str());
  // The padding is 7 on each side and 4 above and below: text of 100 by 12 gives a box of 114 by
  // 20. The same sums appear below for the far corner and the text offset and must change
  // together.
  const std::optional<ViewPoint> corner =
      brain_label_corner(label.anchor, text_size.x + 14, text_size.y + 8, size.x, size.y);
  if (!corner) return;
  const ImVec2 a(min.x + corner->x, min.y + corner->y);
  const ImVec2 b(a.x + text_size.x + 14, a.y + text_size.y + 8);
  dl.AddRectFilled(a, b, scaled(ImGui::GetColorU32(ImGuiCol_WindowBg), 0.94f), 4.0f);
  const ImU32 border = ImGui::GetColorU32(label.selected ? ImGuiCol_TextSelectedBg : ImGuiCol_Border);
  dl.AddRect(a, b, scaled(border, 0.72f), 4.0f, 0, 1.0f);
  dl.AddText(font, font_size, ImVec2(a.x + 7, a.y + 4), ImGui::GetColorU32(ImGuiCol_Text), text->c_str());
}

}  // namespace

BrainMapResult show_brain_map(MemoryCentreState& centre, const MemoryOverview& overview, bool still,
                              const std::shared_ptr<Waker>& waker) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // InvisibleButton asserts on a zero size, so a collapsed area still gets 1 by 1.
  const ImVec2 size(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f));
  const bool released =
      ImGui::InvisibleButton("##brain_map", size,
                             ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                                 ImGuiButtonFlags_MouseButtonMiddle);
  // Lets the Reset button, submitted later on top of this item, take the hover and the click.
  ImGui::SetItemAllowOverlap();
  probe_last_item("brain view");
  BrainViewInput in = read_brain_input(centre.brain_view, min, size, released);

  // The paint goes under everything else drawn over the view: channel 0
  // holds it, channel 1 the controls and the label. The controls come
  // first, so the driver knows whether Reset was pressed.
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 max(min.x + size.x, min.y + size.y);
  dl.ChannelsSplit(2);
  dl.ChannelsSetCurrent(1);
  const std::array<float, 4> controls = brain_controls_area(size.x);
  const std::array<float, 4> reset = brain_reset_area(size.x);
  // The controls move the layout cursor; it is put back afterwards so that whatever follows the
  // view is laid out as if they were not there.
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(min.x + controls[0], min.y + controls[1] + 3));
  colored_text(weak_colour(), glyph(0xE2CE) + " Controls");
  probe_last_item("Controls");
  hover_text(std::string(kBrainControlsHover).c_str());
  ImGui::SetCursorScreenPos(ImVec2(min.x + reset[0], min.y + reset[1]));
  in.reset_clicked = ImGui::Button("Reset", ImVec2(reset[2] - reset[0], reset[3] - reset[1]));
  probe_last_item("Reset");
  hover_text(std::string(kBrainResetHover).c_str());
  ImGui::SetCursorScreenPos(after);

  in.clip_empty = !ImGui::IsRectVisible(min, max);
  const BrainViewOutcome out = drive_brain_view(centre, overview, in, brain_activity_now(), still);
  dl.ChannelsSetCurrent(0);
  dl.AddRectFilled(min, max, IM_COL32(2, 3, 6, 255));
  // This queues a callback; the GL drawing happens later, when ImGui renders its draw data.
  if (out.paint) add_brain_glow_paint(dl, centre.brain_view, min, max);
  dl.ChannelsSetCurrent(1);
  if (item_probe_on()) {
    for (const GlowNode& node : centre.brain_view.scene.nodes) {
      const std::optional<ViewPoint> at =
          project_to_view(centre.brain_view.camera, node.position, size.x, size.y);
      // Nodes without a projection or outside the view get no probe. A node at (100, 50) with min
      // at (10, 20) is noted as x 107 to 113, y 67 to 73.
      if (!at || at->x < 0 || at->y < 0 || at->x > size.x || at->y > size.y) continue;
      probe_rect("brain node " + node.id,
                 Rect{min.x + at->x - 3, min.y + at->y - 3, min.x + at->x + 3, min.y + at->y + 3});
    }
  }
  if (out.label) {
    dl.PushClipRect(min, max, true);
    graph_label_box(dl, min, size, *out.label);
    dl.PopClipRect();
  }
  // Puts channel 0's commands before channel 1's, and must run before this draw list can be split
  // again.
  dl.ChannelsMerge();
  if (centre.brain_view.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (out.repaint_soon && waker) waker->request_repaint_after(33);
  return BrainMapResult{out.clicked, out.background_clicked};
}

}  // namespace mossvane
