/*
 * Measures the joined label and count, reserves an invisible item of that size plus padding, then
 * paints the fill, outline and text over it.
 */
#include "widgets/count_chip.hpp"

#include <imgui.h>

#include <string>

#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"

namespace mossvane {

WidgetResponse count_chip(std::string_view label, std::uint64_t count, Rgba colour) {
  constexpr float kChipTextSize = 11.0f;
  const std::string text = std::string(label) + " " + std::to_string(count);
  ImFont* font = ImGui::GetFont();
  const ImVec2 extent = font->CalcTextSizeA(kChipTextSize, 1e6f, 0.0f, text.c_str());
  const ImVec2 size(extent.x + 16.0f, extent.y + 6.0f);
  // Taken before the button moves the cursor, since all painting starts from this corner.
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // The id includes the count, so a changed count makes a new item.
  ImGui::PushID(text.c_str());
  ImGui::InvisibleButton("##count_chip", size, ImGuiButtonFlags_None);
  ImGui::PopID();
  WidgetResponse r;
  r.hovered = ImGui::IsItemHovered();
  const ImVec2 max(min.x + size.x, min.y + size.y);
  r.rect = rect_of(min, max);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(min, max, im_colour(scale_color(colour, 0.16f)), 3.0f);
  dl.AddRect(min, max, im_colour(scale_color(colour, 0.55f)), 3.0f, 0, 1.0f);
  // Half of each padding: 8 points at the left, 3 at the top.
  dl.AddText(font, kChipTextSize, ImVec2(min.x + 8.0f, min.y + (size.y - extent.y) / 2), im_colour(colour),
             text.c_str());
  probe_last_item("Count " + text);
  return r;
}

}  // namespace mossvane
