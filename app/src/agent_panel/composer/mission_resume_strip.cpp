/*
 * Lays out one card row by absolute screen positions. Both button labels are measured first, so
 * the title between the texts and the buttons can be given exactly the width that is left. The
 * texts then run left to right, and the buttons are placed back from the right edge. Clicks come
 * back through the two bool references, which are set to true and never cleared here, so the
 * caller must start them at false. Nothing in the row acts on a click itself.
 */
#include "agent_panel/composer/mission_resume_strip.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "agent_panel/composer_strips.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

namespace {

constexpr float kResumeSpacing = 6;

}  // namespace

void draw_mission_resume_row(std::string_view title, Rgba accent, Rgba button_text_colour,
                             bool& resume_clicked, bool& show_on_board_clicked) {
  ImGui::PushID("mission_resume_row");
  // SameLine uses this spacing for its gaps, so it must equal the constant in the width sums
  // below.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kResumeSpacing, ImGui::GetStyle().ItemSpacing.y));
  const ImGuiStyle& style = ImGui::GetStyle();
  const float left = ImGui::GetCursorScreenPos().x;
  // At least one point wide, so a collapsed panel gives no negative widths.
  const float right = left + std::max(avail_width(), 1.0f);
  const std::string resume = glyph_text(0xE3D0) + "  Resume";
  const std::string board = "Show on board";
  const float resume_w = ImGui::CalcTextSize(resume.c_str()).x + 2 * style.FramePadding.x;
  const float board_w = ImGui::CalcTextSize(board.c_str()).x + 2 * style.FramePadding.x;
  const float buttons = resume_w + kResumeSpacing + board_w;

  // The row is as tall as its buttons; the texts sit on its middle.
  const float top = ImGui::GetCursorScreenPos().y;
  const float row_h = std::max(ImGui::GetFrameHeight(), small_size() + 2);
  ImGui::SetCursorScreenPos(ImVec2(left, top + (row_h - small_size()) * 0.5f - 1));
  TextStyle icon = small_style(accent);
  icon.wrap = Wrap::None;
  (void)label(glyph_text(0xE094), icon);
  ImGui::SameLine();
  TextStyle strong = strong_style(true);
  strong.wrap = Wrap::None;
  (void)label("Resume", strong);
  ImGui::SameLine();
  // The title takes what the buttons leave; the hover shows it whole.
  const std::string shown = resume_row_title(title);
  // With right at 500, buttons 200 wide and the cursor at 150, the title gets 500 - 200 - 6 - 150
  // = 144 points.
  const float room = std::max(right - buttons - kResumeSpacing - ImGui::GetCursorScreenPos().x, 1.0f);
  {
    PinWidth pin(room);
    TextStyle weak = weak_style(true);
    weak.wrap = Wrap::Truncate;
    (void)label(shown, weak);
  }
  probe_last_item("resume title:" + shown);
  // A string_view need not end in a null, so its length goes along as the precision.
  if (ImGui::IsItemHovered()) show_tooltip("%.*s", static_cast<int>(title.size()), title.data());

  // Right to left: Resume, then Show on board.
  const float y = top + (row_h - ImGui::GetFrameHeight()) * 0.5f;
  ImGui::SetCursorScreenPos(ImVec2(right - resume_w, y));
  ImGui::PushStyleColor(ImGuiCol_Button, im_colour(accent));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, im_colour(scale_color(accent, 0.9f)));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, im_colour(scale_color(accent, 0.8f)));
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(button_text_colour));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f);
  // The part after ## belongs to the id and is not drawn, so the width measured without it still
  // fits.
  if (ImGui::Button((resume + "##resume").c_str())) resume_clicked = true;
  probe_last_item("Resume mission");
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(4);
  ImGui::SetCursorScreenPos(ImVec2(right - buttons, y));
  ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
  if (ImGui::Button((board + "##board").c_str())) show_on_board_clicked = true;
  ImGui::PopStyleColor();
  probe_last_item("Show on board");
  if (ImGui::IsItemHovered()) {
    show_tooltip("%s", "Highlight this mission on the board");
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  ImGui::PopStyleVar();
  // The buttons moved the cursor, so it is put back at the left under the row; the empty item then
  // makes the enclosing group count the full height.
  ImGui::SetCursorScreenPos(ImVec2(left, top + row_h));
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopID();
}

}  // namespace mossvane
