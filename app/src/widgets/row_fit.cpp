#include "widgets/row_fit.hpp"

#include "widgets/tooltip.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace mossvane {

float row_end_x() { return ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x; }

float button_width(std::string_view label) {
  const char* begin = label.data();
  const char* end = begin + label.size();
  return ImGui::CalcTextSize(begin, end, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

bool text_before(std::string_view text, float limit) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const char* begin = text.data();
  const char* end = begin + text.size();
  const ImVec2 pos(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
  const ImVec2 full = ImGui::CalcTextSize(begin, end, false);
  const float max_x = std::max(pos.x, limit - ImGui::GetStyle().ItemSpacing.x);
  const bool cut = pos.x + full.x > max_x;
  const float width = cut ? max_x - pos.x : full.x;
  const ImRect bb(pos, ImVec2(pos.x + width, pos.y + full.y));
  ImGui::ItemSize(ImVec2(width, full.y), 0.0f);
  if (!ImGui::ItemAdd(bb, 0)) return cut;
  if (!cut) {
    ImGui::RenderText(pos, begin, end, false);
    return false;
  }
  // Too narrow even for one letter and the ellipsis: nothing rather than
  // a letter that pokes into the control.
  if (width > 0) ImGui::RenderTextEllipsis(window->DrawList, bb.Min, bb.Max, max_x, max_x, begin, end, &full);
  if (ImGui::IsItemHovered()) show_tooltip("%.*s", static_cast<int>(text.size()), begin);
  return true;
}

float control_start_x(float control_width, std::optional<float> right) {
  const float row_start = ImGui::GetCursorScreenPos().x;
  return std::max(row_start, right.value_or(row_end_x()) - control_width);
}

bool text_before_control(std::string_view text, float control_width, std::optional<float> right) {
  const float x = control_start_x(control_width, right);
  const bool cut = text_before(text, x);
  same_line_at_screen_x(x);
  return cut;
}

bool fits_before_control(std::string_view text, float control_width, std::optional<float> right) {
  const float end = ImGui::GetCursorScreenPos().x +
                    ImGui::CalcTextSize(text.data(), text.data() + text.size()).x +
                    ImGui::GetStyle().ItemSpacing.x;
  return end <= right.value_or(row_end_x()) - control_width;
}

void same_line_at_screen_x(float x) {
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
}

}  // namespace mossvane
