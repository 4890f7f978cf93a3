/*
 * Paints the two-dimensional memory graph and turns the pointer state over it into one input
 * record per frame. With nodes to show, an invisible button claims the area, its item state
 * becomes a GraphViewInput, graph_view_update advances the graph, and only then are the hover test
 * and the paint lists taken from the updated state. Two flags in GraphViewState carry a drag
 * across frames and keep its release from counting as a click. The paint lists are drawn back to
 * front: background, edges, nodes, labels.
 */
#include "memory/graph_view/memory_graph_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "widgets/item_probe.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// Graph colours are straight (unmultiplied) values.
ImU32 straight(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

Point im_point(ImVec2 v) { return Point{v.x, v.y}; }

// The toolkit's state of the view's item this frame as the graph's input.
GraphViewInput read_input(GraphViewState& state, const Rect& rect, bool released_on_item, float pinch_zoom) {
  // The item queries below refer to the last submitted item, so this must run after the view's
  // invisible button and before another item is added.
  const ImGuiIO& io = ImGui::GetIO();
  GraphViewInput in;
  in.rect = rect;
  in.hovered = ImGui::IsItemHovered();
  in.zoom_factor = pinch_zoom;
  if (ImGui::IsMousePosValid(&io.MousePos)) in.pointer = im_point(io.MousePos);
  if (in.hovered && io.MouseWheel != 0) {
    const float points = io.MouseWheel * kWheelPointsPerLine;
    // Ctrl+wheel zooms by a factor; the plain wheel zooms through its
    // points.
    if (io.KeyCtrl) {
      // One line of wheel is 50 points, so a step up with Ctrl held gives exp(50 / 200), about
      // 1.28, and a step down about 0.78. Multiplying keeps a pinch from the same frame.
      in.zoom_factor *= std::exp(points / 200.0f);
    } else {
      in.scroll_points = points;
    }
  }
  // Cleared only by a new press, not when the drag ends, because the click test further down still
  // needs it in the release frame.
  if (ImGui::IsItemActivated()) state.press_dragged = false;
  const bool active = ImGui::IsItemActive();
  // IsMouseDragging turns true once the pointer has passed the toolkit's drag threshold, so a
  // slightly shaky click stays a click. The press position is passed along because the pointer has
  // already moved away from it.
  if (active && !state.gesture_dragging && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
    state.gesture_dragging = true;
    state.press_dragged = true;
    in.drag_started = true;
    in.press = im_point(io.MouseClickedPos[ImGuiMouseButton_Left]);
  }
  // The starting frame falls through to here as well, so it can report drag_started and dragging
  // together. A drag ends when the button goes up or the item stops being active, and drag_stopped
  // is reported once.
  if (state.gesture_dragging) {
    if (active && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
      in.dragging = true;
      in.drag_delta = im_point(io.MouseDelta);
    } else {
      in.drag_stopped = true;
      state.gesture_dragging = false;
    }
  }
  // The button also reports a release over itself after a drag, hence the second condition.
  in.clicked = released_on_item && !state.press_dragged;
  // The double click is reported on the second press, while a click is reported on release, so the
  // two normally arrive in different frames.
  in.double_clicked = in.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  if (in.clicked || in.double_clicked) in.click = in.pointer;
  return in;
}

ImFont* label_font() {
  ImFont* mono = widget_fonts().mono;
  return mono ? mono : ImGui::GetFont();
}

}  // namespace

GraphViewResult show_memory_graph(GraphViewState& state, const std::vector<BrainGraphNode>& nodes,
                                  const std::vector<BrainGraphLink>& edges,
                                  const std::unordered_map<std::string, Rgba>& colours, bool explore,
                                  const std::shared_ptr<Waker>& waker, float pinch_zoom,
                                  const GraphLayoutStarter& start_layout) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // At least one point each way, since an invisible button must not have a zero size.
  const Rect rect{origin.x, origin.y, origin.x + std::max(avail.x, 1.0f), origin.y + std::max(avail.y, 1.0f)};
  if (nodes.empty()) {
    // The update still runs without nodes, given only the rectangle and no pointer input, and its
    // result is dropped.
    GraphViewInput none;
    none.rect = rect;
    (void)graph_view_update(state, nodes, edges, explore, none, start_layout);
    // Wrapped with 12 points of margin on either side: 300 points of room measure the text at 276.
    // The same 12 is the smallest left offset when centring.
    const ImVec2 size = ImGui::CalcTextSize(kGraphEmptyText, nullptr, false, std::max(avail.x - 24, 40.0f));
    ImGui::SetCursorScreenPos(ImVec2(origin.x + std::max((avail.x - size.x) * 0.5f, 12.0f),
                                     origin.y + std::max((avail.y - size.y) * 0.5f, 0.0f)));
    push_text_wrap_at_screen_x(origin.x + avail.x - 12);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(kGraphEmptyText);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    probe_last_item(kGraphEmptyText);
    return {};
  }

  const bool released = ImGui::InvisibleButton("##memory_graph", ImVec2(rect.width(), rect.height()));
  probe_last_item("memory graph");
  const GraphViewInput input = read_input(state, rect, released, pinch_zoom);
  GraphViewUpdate update = graph_view_update(state, nodes, edges, explore, input, start_layout);
  // No value asks for no wake-up, 0 for a repaint at once, and another value for one after that
  // many milliseconds.
  if (update.repaint_ms && waker) {
    if (*update.repaint_ms == 0) {
      waker->request_repaint();
    } else {
      waker->request_repaint_after(*update.repaint_ms);
    }
  }

  std::optional<std::size_t> hovered;
  if (input.hovered && input.pointer) hovered = hit_test_graph_node(state, nodes, rect, *input.pointer);
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  const GraphPaint paint = graph_view_paint(state, nodes, edges, colours, explore, rect, hovered);

  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.PushClipRect(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1, rect.y1), true);
  dl.AddRectFilled(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1, rect.y1), straight(kGraphBackground));
  for (const GraphPaintEdge& e : paint.edges) {
    dl.AddLine(ImVec2(e.a.x, e.a.y), ImVec2(e.b.x, e.b.y), straight(e.colour), 1.0f);
  }
  // Read once for the whole loop, so the name strings are built only while probing is on.
  const bool probing = item_probe_on();
  for (const GraphPaintNode& n : paint.nodes) {
    const ImVec2 c(n.centre.x, n.centre.y);
    if (n.halo_radius) dl.AddCircleFilled(c, *n.halo_radius, straight(n.halo_colour), 32);
    dl.AddCircleFilled(c, n.radius, straight(n.colour), 24);
    if (n.focus_ring) dl.AddCircle(c, n.radius + 3.0f, straight(kGraphFocusRing), 32, 2.0f);
    if (probing) {
      probe_rect("graph node " + nodes[n.index].id,
                 Rect{c.x - n.radius, c.y - n.radius, c.x + n.radius, c.y + n.radius});
    }
  }
  ImFont* font = label_font();
  constexpr float kLabelSize = 10.0f;
  for (const GraphPaintLabel& label : paint.labels) {
    if (label.text.empty()) continue;
    const char* begin = label.text.data();
    const char* end = begin + label.text.size();
    // For text 40 by 10 centred at (100, 50) under a disc of radius 6, the box runs from (76, 61)
    // to (124, 75) and the text starts at (80, 63).
    const ImVec2 size = font->CalcTextSizeA(kLabelSize, FLT_MAX, 0.0f, begin, end);
    const ImVec2 box0(label.centre.x - size.x * 0.5f - 4, label.centre.y + label.radius + 5);
    const ImVec2 box1(box0.x + size.x + 8, box0.y + size.y + 4);
    dl.AddRectFilled(box0, box1, straight(kGraphLabelBackground), 3.0f);
    dl.AddText(font, kLabelSize, ImVec2(box0.x + 4, box0.y + 2), straight(kGraphLabelText), begin, end);
  }
  dl.PopClipRect();
  return update.result;
}

}  // namespace mossvane
