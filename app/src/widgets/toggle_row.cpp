/*
 * Builds one clickable item by hand: it measures the texts, reserves a rectangle, asks the toolkit
 * about hover and clicks, then paints. The state word shows the `on` passed in, so a click shows
 * up once the caller passes the new value.
 */
#include "widgets/toggle_row.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

bool toggle_row(std::string_view title, std::string_view subtitle, bool on) {
  const ChromeColours& c = widget_colours();
  // Copied because the text calls below take null-terminated strings, which a view does not
  // promise.
  const std::string title_text(title);
  const std::string subtitle_text(subtitle);
  const char* state = on ? "On" : "Off";
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  const float small = std::max(size - 2.0f, 8.0f);
  const ImVec2 title_extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, title_text.c_str());
  const ImVec2 sub_extent = font->CalcTextSizeA(small, FLT_MAX, 0.0f, subtitle_text.c_str());
  const ImVec2 state_extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, state);
  const ImVec2 pad(6.0f, 4.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // At least wide enough for title and state with a pad left, between and right: 100 and 20 wide
  // give 138. The subtitle is not counted and may run past the row.
  const float width = std::max(ImGui::GetContentRegionAvail().x, title_extent.x + state_extent.x + 3 * pad.x);
  const float height = title_extent.y + sub_extent.y + 2 * pad.y + 1.0f;
  const ImRect bb(at, ImVec2(at.x + width, at.y + height));
  // Rows with the same title under the same id stack would share an id, so titles must differ
  // there.
  const ImGuiID id = ImGui::GetID(title_text.c_str());
  ImGui::ItemSize(bb);
  // A clipped row has already taken its space through ItemSize, so scrolling keeps its extent; it
  // just reports no click.
  if (!ImGui::ItemAdd(bb, id)) return false;
  probe_last_item(title);
  bool hovered = false;
  bool held = false;
  const bool clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Painted before the texts so that they stay on top.
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    dl->AddRectFilled(bb.Min, bb.Max, im_colour(scale_color(c.widget_fill, 0.22f)), 4.0f);
  }
  dl->AddText(font, size, ImVec2(at.x + pad.x, at.y + pad.y), im_colour(c.text), title_text.c_str());
  dl->AddText(font, small, ImVec2(at.x + pad.x, at.y + pad.y + title_extent.y + 1.0f), im_colour(c.weak_text),
              subtitle_text.c_str());
  dl->AddText(font, size, ImVec2(bb.Max.x - pad.x - state_extent.x, at.y + (height - state_extent.y) / 2),
              im_colour(on ? c.accent : c.weak_text), state);
  return clicked;
}

}  // namespace mossvane
