/*
 * Lays out the card's text first and paints the card behind it afterwards, since wrapping decides
 * the height. Two draw channels make that order possible: text goes to the upper one, fill and
 * outline to the lower, and the merge puts the lower first. The cursor then moves below the card
 * for whatever follows.
 */
#include "widgets/tinted_badge.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

void draw_tinted_badge(Rgba colour, char32_t glyph, std::string_view title, std::string_view subtitle,
                       std::string_view note) {
  constexpr float kPad = 12.0f;
  const ChromeColours& c = widget_colours();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  // Drawn behind what follows: the card's height is known once its lines are.
  dl.ChannelsSplit(2);
  dl.ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(top.x + kPad, top.y + kPad));
  ImGui::BeginGroup();
  // The wrap position is relative to the window's content, not the screen. With the card at x 100
  // and 300 wide, in an unscrolled window at x 40, lines wrap at 348.
  ImGui::PushTextWrapPos(top.x + width - kPad - ImGui::GetWindowPos().x + ImGui::GetScrollX());
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  const std::string icon = glyph_text(glyph);
  ImGui::TextUnformatted(icon.c_str());
  ImGui::PopStyleColor();
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(c.strong_text));
  ImGui::TextUnformatted(title.data(), title.data() + title.size());
  ImGui::PopStyleColor();
  probe_last_item(std::string(title));
  // The length is passed because a view need not end in a null; the fixed format keeps percent
  // signs in the text literal.
  ImGui::TextWrapped("%.*s", static_cast<int>(subtitle.size()), subtitle.data());
  probe_last_item(std::string(subtitle));
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(c.weak_text));
  ImGui::TextWrapped("%.*s", static_cast<int>(note.size()), note.data());
  ImGui::PopStyleColor();
  probe_last_item(std::string(note));
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  // Valid only right after EndGroup, when the whole group is the last item and its rectangle spans
  // all the lines.
  const float bottom = ImGui::GetItemRectMax().y + kPad;
  dl.ChannelsSetCurrent(0);
  // The colour at 14 % (premultiplied: every channel scaled) fills the card.
  const Rgba fill = scale_color(colour, 0.14f);
  dl.AddRectFilled(top, ImVec2(top.x + width, bottom), im_colour(fill), 8.0f);
  dl.AddRect(top, ImVec2(top.x + width, bottom), im_colour(scale_color(colour, 0.6f)), 8.0f, 0, 1.0f);
  dl.ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
  // Claims the card's full width in the layout, plus a gap of 6 below it.
  ImGui::Dummy(ImVec2(width, 6));
}

}  // namespace mossvane
