/*
 * Measures a text or button in the current font and style, compares it with the room left on the
 * row, then draws it whole or cut, or moves the cursor for the next item. Nothing is kept between
 * calls: position, last item and style are read from ImGui each time, so the order of calls
 * matters. Functions that look at the last item have to follow that item directly, and a control's
 * start is worked out before its text is drawn.
 */
#include "widgets/row_fit.hpp"

#include "widgets/tooltip.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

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
  // The base offset lowers the text to the baseline of framed items already on the row, such as a
  // button.
  const ImVec2 pos(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
  const ImVec2 full = ImGui::CalcTextSize(begin, end, false);
  // Never left of the cursor, so the width cannot go negative. With the cursor at 10, a limit of
  // 100 and a spacing of 8, text may reach 92; with a limit of 5 it gets no width at all.
  const float max_x = std::max(pos.x, limit - ImGui::GetStyle().ItemSpacing.x);
  const bool cut = pos.x + full.x > max_x;
  const float width = cut ? max_x - pos.x : full.x;
  const ImRect bb(pos, ImVec2(pos.x + width, pos.y + full.y));
  ImGui::ItemSize(ImVec2(width, full.y), 0.0f);
  // An item scrolled out of view is not drawn, but the answer still tells whether the text was too
  // long.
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
  // The start is taken before this call because drawing the text moves the cursor that the row's
  // start and end are read from.
  const bool cut = text_before(text, x);
  same_line_at_screen_x(x);
  return cut;
}

bool fits_before_control(std::string_view text, float control_width, std::optional<float> right) {
  // The same spacing that `text_before` keeps free. From x 0, a text 60 wide and a spacing of 8
  // end at 68, which fits before a control 30 wide ending at 100; a text 63 wide does not.
  const float end = ImGui::GetCursorScreenPos().x +
                    ImGui::CalcTextSize(text.data(), text.data() + text.size()).x +
                    ImGui::GetStyle().ItemSpacing.x;
  return end <= right.value_or(row_end_x()) - control_width;
}

std::string text_cut_to(ImFont* font, float size, std::string_view text, float width) {
  if (font == nullptr) font = ImGui::GetFont();
  const auto extent = [&](std::string_view t) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
  };
  if (extent(text) <= width) return std::string(text);
  constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
  const float room = width - extent(kEllipsis);
  if (room < 0) return {};
  std::size_t end = text.size();
  // Tries ever shorter starts, so the first that fits is the longest. When no character fits,
  // `end` reaches 0 and the ellipsis stands alone.
  while (end > 0) {
    // Back one whole character (never into a UTF-8 sequence).
    do --end;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
    if (extent(text.substr(0, end)) <= room) break;
  }
  std::string out(text.substr(0, end));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + std::string(kEllipsis);
}

bool fitted_button(std::string_view label, float width, const char* hover, bool small) {
  const std::size_t hidden = label.find("##");
  const std::string_view shown_part = label.substr(0, hidden);
  const float pad = ImGui::GetStyle().FramePadding.x;
  const std::string shown =
      width > 0 ? text_cut_to(ImGui::GetFont(), ImGui::GetFontSize(), shown_part, width - pad * 2)
                : std::string(shown_part);
  // The id is the whole label's, so a cut never changes which button it is.
  const std::string id = shown + "###" + std::string(label);
  // Only the vertical padding goes; the horizontal one stays, as the label was cut to the width
  // less twice `pad`.
  if (small) ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(pad, 0.0f));
  const bool clicked =
      ImGui::ButtonEx(id.c_str(), ImVec2(width, 0), small ? ImGuiButtonFlags_AlignTextBaseLine : 0);
  if (small) ImGui::PopStyleVar();
  const bool cut = shown.size() != shown_part.size();
  if ((cut || hover != nullptr) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    if (cut && hover != nullptr) {
      show_tooltip("%.*s\n%s", static_cast<int>(shown_part.size()), shown_part.data(), hover);
    } else if (cut) {
      show_tooltip("%.*s", static_cast<int>(shown_part.size()), shown_part.data());
    } else {
      show_tooltip("%s", hover);
    }
  }
  return clicked;
}

bool fitted_button_in_row(std::string_view label, const char* hover, bool small) {
  // At least 1, because a width of 0 would make `fitted_button` take the label's full width on a
  // row with no room.
  const float room = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  return fitted_button(label, std::min(button_width(label), room), hover, small);
}

void field_hint(std::string_view hint, ImU32 colour) {
  // The rectangle is the last item's, so the field has to be submitted just before. Whether the
  // field is empty is not checked here; that is the caller's part.
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  const ImVec4 clip(min.x, min.y, max.x, max.y);
  ImGui::GetWindowDrawList()->AddText(
      ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(min.x + pad.x, min.y + pad.y), colour, hint.data(),
      hint.data() + hint.size(), std::max(1.0f, max.x - min.x - pad.x * 2), &clip);
}

void same_line_if_fits(float width) {
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // After an item the cursor already stands on the next row, so doing nothing is the wrap. An item
  // ending at 90, a spacing of 8 and a width of 50 need 148.
  if (ImGui::GetItemRectMax().x + spacing + width <= window->WorkRect.Max.x) ImGui::SameLine();
}

void same_line_at_screen_x(float x) {
  // SameLine brings back the row and its y; the x it picks is then replaced.
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
}

}  // namespace mossvane
