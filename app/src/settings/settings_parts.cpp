#include "settings/settings_parts.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <map>

#include "settings/settings_window.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

std::vector<float> g_row_widths;
// Each control's width in the last frame, so a wide row can right-align it.
std::map<ImGuiID, float> g_control_widths;

void text_in(std::string_view text, Rgba colour, float size = 0) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  if (size > 0) {
    ImFont* font = widget_fonts().text != nullptr ? widget_fonts().text : ImGui::GetFont();
    ImGui::PushFont(font);
    ImGui::SetWindowFontScale(size / font->FontSize);
  }
  ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
  if (size > 0) {
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
  }
  ImGui::PopStyleColor();
}

}  // namespace

void settings_space(float h) { ImGui::Dummy(ImVec2(0, std::max(h - ImGui::GetStyle().ItemSpacing.y, 0.0f))); }

void settings_rows(const std::function<void()>& body) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 8));
  body();
  ImGui::PopStyleVar();
}

void weak_text(std::string_view text) { text_in(text, widget_colours().weak_text); }
void small_weak_text(std::string_view text) { text_in(text, widget_colours().weak_text, 12.0f); }
void strong_text(std::string_view text) { text_in(text, widget_colours().strong_text); }
void coloured_text(std::string_view text, Rgba colour) { text_in(text, colour); }

void settings_page_title(std::string_view title) {
  text_in(title, widget_colours().strong_text, 15.0f);
  settings_space(8);
}

float settings_row_width() {
  const float avail = ImGui::GetContentRegionAvail().x;
  return g_row_widths.empty() ? avail : std::min(avail, g_row_widths.back());
}

void settings_section(std::string_view title, const std::function<void()>& body) {
  text_in(title, scale_color(widget_colours().strong_text, 0.6f));
  const float outer = ImGui::GetContentRegionAvail().x;
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  const float inner = std::max(outer - 24.0f, 1.0f);
  ImGui::SetCursorScreenPos(ImVec2(top_left.x + 12.0f, top_left.y + 8.0f));
  ImGui::BeginGroup();
  push_text_wrap_at_screen_x(top_left.x + 12.0f + inner);
  g_row_widths.push_back(inner);
  if (body) body();
  g_row_widths.pop_back();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  const float bottom = ImGui::GetItemRectMax().y + 8.0f;
  ImGui::GetWindowDrawList()->AddRect(top_left, ImVec2(top_left.x + outer, bottom),
                                      im_colour(widget_colours().separator), 6.0f, 0, 1.0f);
  ImGui::SetCursorScreenPos(ImVec2(top_left.x, bottom));
  ImGui::Dummy(ImVec2(outer, 0));
  settings_space(12);
}

namespace {
float g_control_room = 0;
}  // namespace

float setting_control_room() { return g_control_room; }

bool setting_row(std::string_view label, std::string_view help, const std::function<bool()>& control) {
  const float width = settings_row_width();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const std::string label_text(label);
  ImGui::PushID(label_text.c_str());
  bool changed = false;
  auto draw_control = [&] {
    ImGui::BeginGroup();
    changed = control && control();
    ImGui::EndGroup();
    probe_last_item("control:" + label_text);
  };
  if (setting_row_is_wide(width)) {
    const float left = setting_row_label_width(width);
    ImGui::BeginGroup();
    push_text_wrap_at_screen_x(start.x + left);
    strong_text(label);
    probe_last_item("row:" + label_text);
    if (!help.empty()) weak_text(help);
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    const float left_bottom = ImGui::GetItemRectMax().y;
    const ImGuiID key = ImGui::GetID("##control");
    const float right_edge = start.x + width;
    const float known = g_control_widths.count(key) != 0 ? g_control_widths[key] : 0.0f;
    const float x = std::max(start.x + left, right_edge - known);
    ImGui::SetCursorScreenPos(ImVec2(x, start.y));
    g_control_room = right_edge - (start.x + left);
    draw_control();
    g_control_widths[key] = ImGui::GetItemRectSize().x;
    const float bottom = std::max(left_bottom, ImGui::GetItemRectMax().y);
    ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
    ImGui::Dummy(ImVec2(width, 0));
  } else {
    strong_text(label);
    probe_last_item("row:" + label_text);
    if (!help.empty()) weak_text(help);
    settings_space(4);
    g_control_room = width;
    draw_control();
  }
  ImGui::PopID();
  return changed;
}

bool segmented_option(std::string_view id, const char* label, bool selected) {
  ImGui::PushID(std::string(id).c_str());
  const ImVec2 size = ImGui::CalcTextSize(label);
  const bool clicked = ImGui::Selectable(label, selected, 0, size);
  hand_cursor_when_hovered();
  probe_last_item(std::string(id) + ":" + label);
  ImGui::PopID();
  return clicked;
}

bool settings_checkbox(std::string_view id, bool& value, std::string_view hover) {
  const std::string hidden = "##" + std::string(id);
  const bool changed = ImGui::Checkbox(hidden.c_str(), &value);
  probe_last_item(std::string(id));
  if (!hover.empty() && ImGui::IsItemHovered()) {
    show_tooltip("%.*s", static_cast<int>(hover.size()), hover.data());
  }
  return changed;
}

bool labelled_checkbox(const char* label, bool& value, std::string_view hover) {
  const bool changed = ImGui::Checkbox(label, &value);
  probe_last_item(label);
  if (!hover.empty() && ImGui::IsItemHovered()) {
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
    show_tooltip("%.*s", static_cast<int>(hover.size()), hover.data());
    ImGui::PopTextWrapPos();
  }
  return changed;
}

void wrap_item(float width, bool& first) {
  if (first) {
    first = false;
    return;
  }
  ImGui::SameLine();
  const float right = ImGui::GetCursorScreenPos().x + width;
  const float limit = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (right > limit) ImGui::NewLine();
}


bool icon_button(char32_t icon, std::string_view caption, std::string_view hover) {
  const std::string text = glyph_text(icon) + "  " + std::string(caption);
  const bool clicked = ImGui::Button(text.c_str());
  probe_last_item(caption);
  if (!hover.empty() && ImGui::IsItemHovered()) {
    show_tooltip("%.*s", static_cast<int>(hover.size()), hover.data());
  }
  return clicked;
}

}  // namespace mossvane
