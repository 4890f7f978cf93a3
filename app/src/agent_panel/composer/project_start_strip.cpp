/*
 * Draws one card row: texts from the left, one button at the right end, and the subtitle in the
 * width between them. The button's width is measured before any text is drawn, because the
 * subtitle's room depends on it. The caller computes the pulse and passes it in the row, so the
 * button's fill and border come from the same values as the card's frame. A press sets the
 * caller's flag to true; the flag is never cleared here.
 */
#include "agent_panel/composer/project_start_strip.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

namespace {

constexpr float kStartSpacing = 6;

}  // namespace

void draw_project_start_row(const ProjectStartRow& row, bool& start_clicked) {
  ImGui::PushID("project_start_row");
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kStartSpacing, ImGui::GetStyle().ItemSpacing.y));
  const ImGuiStyle& style = ImGui::GetStyle();
  const float left = ImGui::GetCursorScreenPos().x;
  const float right = left + std::max(avail_width(), 1.0f);
  const std::string button = glyph_text(0xE67C) + "  " + std::string(row.button_label);
  const float button_w = ImGui::CalcTextSize(button.c_str()).x + 2 * style.FramePadding.x;

  // The row is as tall as the button; the texts sit on its middle.
  const float top = ImGui::GetCursorScreenPos().y;
  const float row_h = std::max(ImGui::GetFrameHeight(), small_size() + 2);
  // For a row 22 high and text of 12, the text starts (22 - 12) / 2 - 1 = 4 points below the top.
  ImGui::SetCursorScreenPos(ImVec2(left, top + (row_h - small_size()) * 0.5f - 1));
  TextStyle icon = small_style(row.accent);
  icon.wrap = Wrap::None;
  (void)label(glyph_text(0xE67C), icon);
  ImGui::SameLine();
  TextStyle strong = strong_style(true);
  strong.wrap = Wrap::None;
  (void)label(row.title, strong);
  probe_last_item(std::string(row.title));
  ImGui::SameLine();
  // The subtitle takes what the button leaves, on one line.
  const float room = std::max(right - button_w - kStartSpacing - ImGui::GetCursorScreenPos().x, 1.0f);
  {
    PinWidth pin(room);
    TextStyle weak = weak_style(true);
    weak.wrap = Wrap::Truncate;
    (void)label(row.subtitle, weak);
  }
  probe_last_item(std::string(row.subtitle));

  const float y = top + (row_h - ImGui::GetFrameHeight()) * 0.5f;
  ImGui::SetCursorScreenPos(ImVec2(right - button_w, y));
  const Rgba fill = scale_color(row.accent, project_start_button_fill(row.pulse));
  ImGui::PushStyleColor(ImGuiCol_Button, im_colour(fill));
  // Scaled from the pulsing fill, not from the plain accent, so hover and press stay in step with
  // the pulse.
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, im_colour(scale_color(fill, 0.9f)));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, im_colour(scale_color(fill, 0.8f)));
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(row.button_text_colour));
  ImGui::PushStyleColor(ImGuiCol_Border, im_colour(scale_color(row.accent, row.stroke_factor)));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  // A disabled button reports no press, so start_clicked keeps the caller's value.
  if (!row.enabled) ImGui::BeginDisabled();
  if (ImGui::Button((button + "##start").c_str())) start_clicked = true;
  if (!row.enabled) ImGui::EndDisabled();
  probe_last_item(std::string(row.button_label));
  // Without this flag a disabled item never counts as hovered, and its tooltip would not show.
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(5);
  // After the button's own colours are gone: its dark label colour made the
  // hover text all but the colour of the popup under it.
  if (hovered) {
    show_tooltip("%.*s", static_cast<int>(row.tooltip.size()), row.tooltip.data());
    if (row.enabled) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  ImGui::PopStyleVar();
  ImGui::SetCursorScreenPos(ImVec2(left, top + row_h));
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopID();
}

}  // namespace mossvane
