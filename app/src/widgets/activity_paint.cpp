/*
 * Draws the transcript's small marks straight into the current window's draw list. Functions that
 * take layout space submit an ImGui item first and paint over its place, while the paint_
 * functions only add shapes at coordinates the caller gives. Motion is computed from ImGui's clock
 * rather than from stored animation state, and the spinner and the pulse request their next
 * repaint at an interval chosen by the focus flag. The hover outline reads a suppression flag from
 * view memory, so that flag has to be set before the rows that should obey it are drawn.
 */
#include "widgets/activity_paint.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/timeline_math.hpp"

namespace mossvane {

namespace {

// A function-local static shared by the setter and live_repaint_ms. It starts as true, so the
// short interval applies until the first call of set_window_has_focus.
bool& focus_flag() {
  static bool focused = true;
  return focused;
}

ImGuiID suppression_key() { return plain_key("agent_suppress_chrome_fx"); }

double ui_time() { return ImGui::GetTime(); }

}  // namespace

void draw_status_glyph(std::uint8_t kind, Rgba colour) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // The position is read before Dummy because Dummy moves the cursor. The shapes are offsets from
  // the box centre, 8 points in from the corner.
  ImGui::Dummy(ImVec2(16, 16));
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 c(pos.x + 8, pos.y + 8);
  const ImU32 col = im_colour(colour);
  const auto at = [&c](float dx, float dy) { return ImVec2(c.x + dx, c.y + dy); };
  constexpr float w = 1.4f;
  switch (kind) {
    case 0:
      dl.AddCircle(at(-1.5f, -1.5f), 4, col, 0, w);
      dl.AddLine(at(1.5f, 1.5f), at(5, 5), col, w);
      break;
    case 1:
      dl.AddLine(at(-4, 4), at(4, -4), col, w);
      dl.AddLine(at(2, -5), at(5, -2), col, w);
      break;
    case 2: {
      const ImVec2 pts[] = {at(1.5f, -5), at(-2.5f, 1), at(1, 1), at(-1.5f, 5)};
      // Flags of 0 leave the polyline open, so the four points make a zigzag of three strokes and
      // not a closed outline.
      dl.AddPolyline(pts, 4, col, 0, w);
      break;
    }
    case 4:
      dl.AddRect(at(-4, -5.5f), at(4, 5.5f), col, 0, 0, w);
      dl.AddLine(at(-2, 0), at(2, 0), col, 1);
      break;
    case 5:
      dl.AddCircle(at(-2.5f, 0), 4, col, 0, w);
      dl.AddCircle(at(2.5f, 0), 4, col, 0, w);
      break;
    case 6:
      dl.AddLine(at(0, -6), at(0, 6), col, w);
      dl.AddLine(at(-6, 0), at(6, 0), col, w);
      dl.AddLine(at(-3.5f, -3.5f), at(3.5f, 3.5f), col, 1);
      dl.AddLine(at(3.5f, -3.5f), at(-3.5f, 3.5f), col, 1);
      break;
    case 7:
      dl.AddRect(at(-1.5f, -1.5f), at(4.5f, 4.5f), col, 1, 0, w);
      dl.AddLine(at(-1.5f, -0.25f), at(1.25f, -3), col, w);
      dl.AddLine(at(-0.25f, -1.5f), at(-3, 1.25f), col, w);
      dl.AddLine(at(4.5f, 4.5f), at(5.5f, 5.5f), col, w);
      break;
    // Kind 3 has no case of its own and lands here, together with values above 7.
    default:
      dl.AddCircle(c, 4, col, 0, w);
      dl.AddCircleFilled(c, 1.3f, col);
      break;
  }
}

void show_spinner(Rgba colour) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(13, 13));
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 c(pos.x + 6.5f, pos.y + 6.5f);
  // The wrap to one turn happens in double, before the narrowing to float, so the angle stays
  // precise however long the program runs. At 2 seconds the angle is 12 radians, which wraps to
  // about 5.72.
  const float start = static_cast<float>(std::fmod(ui_time() * 6.0, 2 * std::numbers::pi));
  // The arc spans three quarters of a circle; the open quarter is what makes the rotation visible.
  dl.PathArcTo(c, 5, start, start + static_cast<float>(std::numbers::pi) * 1.5f, 16);
  dl.PathStroke(im_colour(colour), 0, 1.6f);
  request_repaint_after(live_repaint_ms());
}

void set_window_has_focus(bool focused) { focus_flag() = focused; }
std::uint32_t live_repaint_ms() { return focus_flag() ? 50 : 125; }

Rgba pulse_color(Rgba colour) {
  const float f = pulse_factor(ui_time());
  const auto ch = [f](std::uint8_t v) {
    // The cast truncates, so adding 0.5 rounds to the nearest step: 101 at factor 0.5 is 50.5,
    // becomes 51.0 and is stored as 51.
    return static_cast<std::uint8_t>(std::clamp(v * f + 0.5f, 0.0f, 255.0f));
  };
  request_repaint_after(live_repaint_ms());
  // Alpha is scaled from 255, not from colour.a, so the input's own transparency is ignored and
  // the result fades along with its channels.
  return Rgba{ch(colour.r), ch(colour.g), ch(colour.b), ch(255)};
}

void paint_timeline_rail(ImDrawList& dl, float x, float top, float bottom) {
  // Segments of half a point or less draw nothing. show_live_tail relies on this for a first row,
  // where it passes the node's y as both ends.
  if (bottom - top <= 0.5f) return;
  // Node and ring centres are rounded the same way, which keeps the rail in line with them at
  // fractional positions.
  const float sx = std::round(x) + 0.5f;
  const ImVec4 bg = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
  const ImVec4 tx = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  // The rail colour lies 28 % of the way from background to text: a channel of 0.1 against 0.9
  // gives 0.324.
  const ImVec4 mix(bg.x + (tx.x - bg.x) * 0.28f, bg.y + (tx.y - bg.y) * 0.28f, bg.z + (tx.z - bg.z) * 0.28f,
                   bg.w + (tx.w - bg.w) * 0.28f);
  dl.AddLine(ImVec2(sx, top), ImVec2(sx, bottom), ImGui::ColorConvertFloat4ToU32(mix), 1);
}

void paint_node_marker(ImDrawList& dl, Rgba colour, float x, float y, float top, float bottom) {
  paint_timeline_rail(dl, x, top, bottom);
  const ImVec2 c(std::round(x) + 0.5f, std::round(y) + 0.5f);
  // Drawn after the rail and in the window's background colour, this disc cuts a gap into the line
  // so that the dot and its ring stand clear of it.
  dl.AddCircleFilled(c, 7, ImGui::GetColorU32(ImGuiCol_WindowBg));
  dl.AddCircleFilled(c, 4, im_colour(colour));
  dl.AddCircle(c, 5.5f, im_colour(scale_color(colour, 0.65f)), 0, 1);
}

void paint_live_ring(ImDrawList& dl, const Rect& row, bool still, double time) {
  if (still) return;
  const LiveRing ring = live_ring_at(time);
  const ImVec2 c(std::round(row.x0 + kRailLane / 2) + 0.5f,
                 std::round(timeline_node_y(row.y0, row.y1 - row.y0)) + 0.5f);
  dl.AddCircle(c, ring.radius, im_colour(scale_color(tt().signals.live, ring.strength)), 0, 0.8f);
}

void show_live_tail(std::string_view text, bool first, bool still) {
  // One reading of the clock serves both the node's gain and the ring, so the two stay in step
  // within a frame.
  const double t = ui_time();
  const Rgba node = still ? tt().signals.live : scale_color(tt().signals.live, live_tail_gain(t));
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // The group turns the indented text into a single item, so the rectangle read after EndGroup
  // reaches down to the last line.
  ImGui::BeginGroup();
  ImGui::Indent(kRailLane);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  probe_last_item(text);
  ImGui::Unindent(kRailLane);
  ImGui::EndGroup();
  const float height = ImGui::GetItemRectMax().y - top.y;
  const Rect row{top.x, top.y, top.x + width, top.y + height};
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const float y = timeline_node_y(row.y0, height);
  // Below the first row the rail begins 8 points above the row, bridging the space to the step
  // before it. It ends at the node because nothing follows the tail.
  paint_node_marker(dl, node, row.x0 + kRailLane / 2, y, first ? y : row.y0 - 8, y);
  paint_live_ring(dl, row, still, t);
  ImGui::Dummy(ImVec2(1, 12));
}

void set_chrome_suppression(bool suppressed) { view_memory_put(suppression_key(), suppressed); }

bool chrome_suppression() {
  // With no record stored yet the pointer is null, which counts as not suppressed.
  const bool* flag = view_record<bool>(suppression_key());
  return flag && *flag;
}

void hover_outline(const Rect& rect, bool hovered) {
  if (!hovered || chrome_suppression()) return;
  ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImGui::GetWindowDrawList()->AddRect(im_min(rect), im_max(rect), im_colour(tt().hovered_stroke), 5, 0, 1);
}

}  // namespace mossvane
