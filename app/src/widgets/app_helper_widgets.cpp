/*
 * Draws a square icon button with an optional count badge, and a tile with a caption above a
 * value. The button submits its hit area first and then paints from the rectangle and hover state
 * read back, so its painting does not affect layout. The tile knows its height only once its text
 * is laid out, so it uses two draw channels to put the background beneath text that already
 * exists.
 */
#include "widgets/app_helper_widgets.hpp"

#include <imgui.h>

#include <algorithm>

#include "widgets/app_helpers.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

WidgetResponse activity_bar_button(char32_t glyph, bool selected, bool badge, std::uint64_t count) {
  WidgetResponse r;
  // The glyph serves as the id, so two buttons with the same glyph in one id scope would clash.
  ImGui::PushID(static_cast<int>(glyph));
  r.clicked = ImGui::InvisibleButton("##activity", ImVec2(38, 38));
  ImGui::PopID();
  r.hovered = ImGui::IsItemHovered();
  r.rect = rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  const ChromeColours& c = widget_colours();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 in0(r.rect.x0 + 3, r.rect.y0 + 3);
  const ImVec2 in1(r.rect.x1 - 3, r.rect.y1 - 3);
  if (r.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // A selected button skips the hover fill because the selected fill below covers the same area.
    if (!selected) dl.AddRectFilled(in0, in1, im_colour(fade_color_quarter(c.accent)), 6.0f);
  }
  if (selected) {
    dl.AddRectFilled(in0, in1, im_colour(lerp_color(c.panel_fill, c.accent, 0.16f)), 6.0f);
    dl.AddRectFilled(ImVec2(r.rect.x0, r.rect.y0 + 3), ImVec2(r.rect.x0 + 2.5f, r.rect.y1 - 3),
                     im_colour(c.accent), 1.0f);
  }
  const ImVec2 centre((r.rect.x0 + r.rect.x1) * 0.5f, (r.rect.y0 + r.rect.y1) * 0.5f);
  paint_text_centred(dl, widget_fonts().text, 20.0f, centre,
                     im_colour(activity_glyph_colour(c.text, r.hovered, selected)), glyph_text(glyph));
  if (badge && count > 0) {
    const std::string text = badge_text(count);
    const ImVec2 e = text_extent(widget_fonts().text, 10.0f, text);
    // The badge is at least 16 points wide and grows to the left, since its right edge is fixed:
    // text 5 points wide gives 16, text 20 points wide gives 28.
    const float w = std::max(e.x + 8.0f, 16.0f);
    const ImVec2 max(r.rect.x1 - 1.0f, r.rect.y1 - 3.0f);
    const ImVec2 min(max.x - w, max.y - 15.0f);
    dl.AddRectFilled(min, max, im_colour(c.accent), 8.0f);
    dl.AddRect(min, max, im_colour(c.panel_fill), 8.0f, 0, 1.0f);
    paint_text_centred(dl, widget_fonts().text, 10.0f, ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2),
                       im_colour(activity_badge_text_colour(c.accent)), text);
    probe_rect(text, rect_of(min, max));
  }
  return r;
}

void stat_card(std::string_view caption, std::string_view value) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // Text goes to channel 1 and the background later to channel 0, which the merge places
  // underneath. ChannelsSplit uses the draw list's one built-in splitter, so the caller must not
  // have the same list split that way already.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + 10, start.y + 9));
  ImGui::BeginGroup();
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  ImGui::TextUnformatted(caption.data(), caption.data() + caption.size());
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0, 4 - ImGui::GetStyle().ItemSpacing.y));
  ImGui::TextUnformatted(value.data(), value.data() + value.size());
  ImGui::EndGroup();
  const ImVec2 end(start.x + width, ImGui::GetItemRectMax().y + 9);
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(start, end, im_colour(widget_colours().widget_weak_fill),
                    ImGui::GetStyle().FrameRounding);
  dl->ChannelsMerge();
  // Going back to the start and reserving the whole tile makes the padding count as layout, so the
  // next widget begins below the background and not below the value.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, end.y - start.y));
}

}  // namespace mossvane
