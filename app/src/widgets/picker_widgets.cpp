/*
 * Draws small widgets straight into the current ImGui window and keeps no state of its own. The
 * menu button hands back click, hover and rectangle to its caller, while the table and the
 * strength rows just draw. A strength row puts its text and its bar inside one ImGui group and
 * then asks whether that group is hovered, so the tooltip text built by the hover functions
 * appears over both. Strengths run from 0 to 1 and are clamped where they are used, so values
 * outside that range draw as an empty or a full bar.
 */
#include "widgets/picker_widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"

namespace mossvane {

namespace {

// The window scale is relative to the font's own size: size 12 on a font built at 16 gives a scale
// of 0.75. On the way out the scale goes back to 1, not to an earlier value, so call this where
// the window is unscaled.
void scaled_text(std::string_view text, Rgba colour, float size) {
  ImFont* font = widget_fonts().text != nullptr ? widget_fonts().text : ImGui::GetFont();
  ImGui::PushFont(font);
  ImGui::SetWindowFontScale(size / font->FontSize);
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
}

// Clamps before rounding, so the result stays within 0 to 100: 0.676 gives 68 and 1.3 gives 100.
int percent(float strength) {
  return static_cast<int>(std::lround(std::clamp(strength, 0.0f, 1.0f) * 100.0f));
}

// A track with its filled share and the end dot; returns the bar's rect.
void strength_bar(float max_width, float strength, Rgba fill, Rgba dot, bool with_dot) {
  const float s = std::clamp(strength, 0.0f, 1.0f);
  const float w = std::min(ImGui::GetContentRegionAvail().x, max_width);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(std::max(w, 1.0f), 9.0f));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + w, p.y + 9.0f), im_colour(widget_colours().widget_weak_fill), 5.0f);
  const float filled = w * s;
  // A fill of half a pixel or less is left out together with its dot, so strength 0 shows the bare
  // track.
  if (filled <= 0.5f) return;
  dl->AddRectFilled(p, ImVec2(p.x + filled, p.y + 9.0f), im_colour(fill), 5.0f);
  if (with_dot) {
    const float x = std::clamp(p.x + filled, p.x + 2.5f, p.x + w - 2.5f);
    dl->AddCircleFilled(ImVec2(x, p.y + 4.5f), 2.5f, im_colour(dot), 10);
  }
}

}  // namespace

WidgetResponse icon_menu_button(std::string_view icon, std::string_view label,
                                const std::optional<std::string>& hint) {
  WidgetResponse out;
  const std::string text = std::string(icon) + "  " + std::string(label);
  ImFont* font = widget_fonts().text != nullptr ? widget_fonts().text : ImGui::GetFont();
  ImGui::PushFont(font);
  ImGui::SetWindowFontScale(14.0f / font->FontSize);
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().text));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 5.0f);
  // The frame height is read after the font and scale are set, so a taller text or padding can
  // raise the button above 28.
  const float h = std::max(28.0f, ImGui::GetFrameHeight());
  out.clicked = ImGui::Button(text.c_str(), ImVec2(0, h));
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
  // The probe and the queries below refer to the last submitted item, so no other item may come
  // between them and the button.
  probe_last_item(label);
  out.hovered = ImGui::IsItemHovered();
  out.rect = rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  if (out.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (hint) show_tooltip("%s", hint->c_str());
  }
  return out;
}

void show_text_table(const std::vector<std::string>& headers,
                     const std::vector<std::vector<std::string>>& rows) {
  if (headers.empty()) return;
  const int columns = static_cast<int>(headers.size());
  // Draws one row as a table of its own. Equal stretch columns make the rows line up without
  // sharing a table. EndTable may be called only when BeginTable returned true.
  auto cells = [&](const std::vector<std::string>& texts) {
    if (!ImGui::BeginTable("##text_table_row", columns, ImGuiTableFlags_SizingStretchSame)) return;
    ImGui::TableNextRow();
    for (int j = 0; j < columns; ++j) {
      ImGui::TableSetColumnIndex(j);
      const std::size_t at = static_cast<std::size_t>(j);
      ImGui::TextWrapped("%s", at < texts.size() ? texts[at].c_str() : "");
    }
    ImGui::EndTable();
  };
  ImGui::PushID("text_table");
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().strong_text));
  cells(headers);
  ImGui::PopStyleColor();
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 4));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The row index keeps the table ids apart; they use the same name in every row.
    ImGui::PushID(static_cast<int>(i));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // The frame's height is known only after the cells are laid out, so the cells go to channel 1
    // and the frame is drawn afterwards into channel 0, which the merge places underneath.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(start.x + 6, start.y + 5));
    ImGui::BeginGroup();
    ImGui::PushItemWidth(width - 12);
    cells(rows[i]);
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    const ImVec2 end(start.x + width, ImGui::GetItemRectMax().y + 5);
    dl->ChannelsSetCurrent(0);
    // Rows 0, 2, 4 and so on get a fill; the outline is drawn for every row.
    if (i % 2 == 0)
      dl->AddRectFilled(start, end, im_colour(scale_color(widget_colours().widget_weak_fill, 0.55f)), 4.0f);
    dl->AddRect(start, end, im_colour(scale_color(widget_colours().separator, 0.70f)), 4.0f);
    dl->ChannelsMerge();
    // Back to the row's left edge, just under its frame; the Dummy then makes the window count the
    // frame's full width and a gap of 4.
    ImGui::SetCursorScreenPos(ImVec2(start.x, end.y));
    ImGui::Dummy(ImVec2(width, 4));
    ImGui::PopID();
  }
  ImGui::PopID();
}

std::string skill_xp_hover(const SkillXpEntry& entry) {
  return fmt::format("{} strength \xE2\x80\x94 this mission added {} XP", percent(entry.strength),
                     entry.xp_added);
}

std::string memory_credit_hover(const MemoryCreditEntry& entry) {
  return fmt::format(
      "Memory strength {}% \xE2\x80\x94 recall, outcome credit, curation, and graph links all contribute.",
      percent(entry.strength));
}

// Full colour marks an emphasised entry, a dimmed one the rest. The end dot is asked for only when
// the mission added XP.
void skill_xp_row(const SkillXpEntry& entry, Rgba colour) {
  ImGui::BeginGroup();
  ImGui::TextUnformatted(entry.header.c_str());
  strength_bar(380.0f, entry.strength, entry.emphasised ? colour : scale_color(colour, 0.72f), colour,
               entry.xp_added > 0);
  ImGui::EndGroup();
  if (ImGui::IsItemHovered()) show_tooltip("%s", skill_xp_hover(entry).c_str());
}

void memory_credit_row(const MemoryCreditEntry& entry, Rgba colour) {
  ImGui::BeginGroup();
  ImGui::TextUnformatted(entry.header.c_str());
  scaled_text(entry.detail, widget_colours().weak_text, 12.0f);
  strength_bar(400.0f, entry.strength, scale_color(colour, 0.78f), colour, true);
  ImGui::EndGroup();
  if (ImGui::IsItemHovered()) show_tooltip("%s", memory_credit_hover(entry).c_str());
}

}  // namespace mossvane
