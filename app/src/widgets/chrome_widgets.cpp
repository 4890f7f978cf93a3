/*
 * Draws the window frame's tabs, status texts, project cards and rows, badges and line glyphs.
 * Clickable widgets submit an InvisibleButton, read its rectangle and state back, and paint over
 * it through the draw list. Their ids come from a string the caller passes, so siblings in one
 * scope need different strings. Interaction results hold for the current frame only, and no state
 * is kept here between frames.
 */
#include "widgets/chrome_widgets.hpp"

#include <algorithm>
#include <string>

#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {
namespace {

// Describes the last submitted item, so it has to be read before another item takes that place.
Rect item_rect() { return rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

ImVec2 centre(const Rect& r) { return ImVec2((r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f); }

}  // namespace

void paint_tag_badge(Rgba colour, std::string_view text) {
  // The size is fixed and does not follow the text. project_switcher_row counts on the 21-point
  // width when it places its label.
  ImGui::Dummy(ImVec2(21, 15));
  const Rect r = item_rect();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(im_min(r), im_max(r), im_colour(scale_color(colour, 0.3f)), 4.0f);
  dl.AddRect(im_min(r), im_max(r), im_colour(colour), 4.0f, 0, 1.0f);
  paint_text_centred(dl, widget_fonts().text, 9.0f, centre(r), im_colour(colour), text);
}

WidgetResponse top_bar_tab_button(std::string_view id, char32_t icon, std::string_view text, Rgba colour,
                                  bool hover_highlight) {
  ImFont* font = widget_fonts().text;
  const float text_w = text.empty() ? 0.0f : text_extent(font, 12.0f, text).x;
  // The id is passed as a begin and end pointer because a string_view need not be null-terminated.
  ImGui::PushID(id.data(), id.data() + id.size());
  // The 18 points hold the icon, and the text starts right after them. Without text the button is
  // 18 wide; with text of 30 points it is 48.
  const bool pressed = ImGui::InvisibleButton("##chip", ImVec2(text_w + 18.0f, 18.0f));
  ImGui::PopID();
  WidgetResponse r;
  r.rect = item_rect();
  r.hovered = ImGui::IsItemHovered();
  r.clicked = pressed;
  r.active = ImGui::IsItemActive();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  if (hover_highlight && r.hovered) {
    // The highlight extends past the button by 2 points at the sides and 1 above and below,
    // without enlarging the clickable area.
    dl.AddRectFilled(ImVec2(r.rect.x0 - 2, r.rect.y0 - 1), ImVec2(r.rect.x1 + 2, r.rect.y1 + 1),
                     im_colour(scale_color(widget_colours().selection_fill, 0.35f)), 3.0f);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  const float cy = (r.rect.y0 + r.rect.y1) * 0.5f;
  paint_text_centred(dl, font, 14.0f, ImVec2(r.rect.x0 + 7.0f, cy), im_colour(colour), glyph_text(icon));
  if (!text.empty()) {
    const ImVec2 e = text_extent(font, 12.0f, text);
    dl.AddText(font, 12.0f, ImVec2(r.rect.x0 + 18.0f, cy - e.y * 0.5f), im_colour(colour), text.data(),
               text.data() + text.size());
  }
  return r;
}

WidgetResponse status_bar_text(std::string_view text, Rgba colour, std::optional<RightAligned> at) {
  ImFont* font = widget_fonts().mono ? widget_fonts().mono : ImGui::GetFont();
  const ImVec2 e = text_extent(font, 11.5f, text);
  // Right alignment needs the measured width: a right edge at 800 and a text of 60 points put the
  // left edge at 740. Without a position the text goes at the current cursor.
  if (at) ImGui::SetCursorScreenPos(ImVec2(at->right - e.x, at->centre_y - e.y * 0.5f));
  // The text itself is the id, so the same text shown twice in one id scope would clash.
  ImGui::PushID(text.data(), text.data() + text.size());
  // ImGui asserts on an invisible button with a zero side, and empty text has no width, hence the
  // minimum of one point.
  const bool pressed = ImGui::InvisibleButton("##label", ImVec2(std::max(e.x, 1.0f), std::max(e.y, 1.0f)));
  ImGui::PopID();
  WidgetResponse r;
  r.rect = item_rect();
  r.hovered = ImGui::IsItemHovered();
  r.clicked = pressed;
  ImGui::GetWindowDrawList()->AddText(font, 11.5f, im_min(r.rect), im_colour(colour), text.data(),
                                      text.data() + text.size());
  return r;
}

bool project_card(std::string_view id, const std::function<void()>& content) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // A splitter of its own, not the draw list's built-in one, so content that calls ChannelsSplit
  // on the same list does not collide with this split.
  ImDrawListSplitter splitter;
  splitter.Split(&dl, 2);
  splitter.SetCurrentChannel(&dl, 1);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(start.x + 14, start.y + 10));
  ImGui::BeginGroup();
  if (content) content();
  ImGui::EndGroup();
  const ImVec2 inner_max = ImGui::GetItemRectMax();
  // The card is the content plus 14 points at the sides and 10 above and below: content of 200 by
  // 40 gives a card of 228 by 60.
  const Rect card{start.x, start.y, inner_max.x + 14, inner_max.y + 10};
  // The button comes after the content because its size depends on it; the cursor goes back so
  // that it covers the whole card.
  ImGui::SetCursorScreenPos(start);
  ImGui::PushID(id.data(), id.data() + id.size());
  const bool clicked =
      ImGui::InvisibleButton("##card", ImVec2(std::max(card.width(), 1.0f), std::max(card.height(), 1.0f)));
  ImGui::PopID();
  hand_cursor_when_hovered();
  // Channel 0 is merged beneath channel 1, so the background painted last still lies under the
  // content.
  splitter.SetCurrentChannel(&dl, 0);
  dl.AddRectFilled(im_min(card), im_max(card), im_colour(widget_colours().card), 8.0f);
  splitter.Merge(&dl);
  return clicked;
}

bool project_switcher_row(std::string_view id, const std::optional<TagBadge>& badge, std::string_view label,
                          bool dimmed, std::string_view tooltip) {
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ImGui::PushID(id.data(), id.data() + id.size());
  const bool clicked = ImGui::InvisibleButton("##row", ImVec2(width, 24.0f));
  ImGui::PopID();
  const Rect r = item_rect();
  // Saved here because the badge below moves the cursor; it is restored at the end so that rows
  // stack by their own height.
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ChromeColours& c = widget_colours();
  // Has to run before the badge is drawn, since the badge submits an item and would become the one
  // tested.
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    dl.AddRectFilled(im_min(r), im_max(r), im_colour(scale_color(c.selection_fill, 0.22f)), 4.0f);
    // The precision limits the read to the view's length, as the tooltip need not be
    // null-terminated.
    if (!tooltip.empty()) show_tooltip("%.*s", static_cast<int>(tooltip.size()), tooltip.data());
  }
  float x = r.x0 + 8.0f;
  if (badge) {
    // The offset of 4.5 centres the 15-point badge in the 24-point row.
    ImGui::SetCursorScreenPos(ImVec2(x, r.y0 + 4.5f));
    paint_tag_badge(badge->colour, badge->text);
    // With a badge the label starts 36 points into the row, without one at 8.
    x += 21.0f + 7.0f;
  }
  ImFont* font = widget_fonts().text;
  const ImVec2 e = text_extent(font, 13.0f, label);
  // A long label is cut 8 points before the right edge, mirroring the left margin.
  dl.PushClipRect(ImVec2(x, r.y0), ImVec2(r.x1 - 8.0f, r.y1), true);
  dl.AddText(font, 13.0f, ImVec2(x, (r.y0 + r.y1 - e.y) * 0.5f), im_colour(dimmed ? c.weak_text : c.text),
             label.data(), label.data() + label.size());
  dl.PopClipRect();
  ImGui::SetCursorScreenPos(after);
  return clicked;
}

WidgetResponse rail_tab_button(std::string_view id, char32_t glyph, bool selected, bool badges_allowed,
                               std::uint64_t badge_count) {
  ImGui::PushID(id.data(), id.data() + id.size());
  const bool pressed = ImGui::InvisibleButton("##tab", ImVec2(38, 38));
  ImGui::PopID();
  WidgetResponse r;
  r.rect = item_rect();
  r.hovered = ImGui::IsItemHovered();
  r.clicked = pressed;
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ChromeColours& c = widget_colours();
  if (r.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    dl.AddRectFilled(im_min(r.rect), im_max(r.rect), im_colour(fade_color_quarter(c.selection_fill)), 6.0f);
  }
  // Painted after the hover fill, so a tab that is both hovered and selected shows the selected
  // look on top.
  if (selected) {
    dl.AddRectFilled(im_min(r.rect), im_max(r.rect), im_colour(lerp_color(c.panel_fill, c.accent, 0.16f)),
                     6.0f);
    // This bar lies wholly outside the button, from 4 to 1.5 points left of it, so the surrounding
    // window needs that much room to avoid clipping it.
    dl.AddRectFilled(ImVec2(r.rect.x0 - 4.0f, r.rect.y0 + 8.0f), ImVec2(r.rect.x0 - 1.5f, r.rect.y1 - 8.0f),
                     im_colour(c.accent), 1.5f);
  }
  paint_text_centred(dl, widget_fonts().text, 20.0f, centre(r.rect),
                     im_colour(selected ? c.accent : (r.hovered ? c.text : c.weak_text)), glyph_text(glyph));
  if (badges_allowed && badge_count > 0) {
    const std::string text = badge_text(badge_count);
    const ImVec2 e = text_extent(widget_fonts().text, 10.0f, text);
    const float w = std::max(e.x + 8.0f, 16.0f);
    // The badge overhangs the top right corner by 2 points both ways and grows to the left. For a
    // corner at (138, 50) and a one-digit count it spans (124, 48) to (140, 64).
    const ImVec2 max(r.rect.x1 + 2.0f, r.rect.y0 + 14.0f);
    const ImVec2 min(max.x - w, max.y - 16.0f);
    dl.AddRectFilled(min, max, im_colour(c.accent), 8.0f);
    paint_text_centred(dl, widget_fonts().text, 10.0f, ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2),
                       im_colour(c.panel_fill), text);
  }
  return r;
}

// Paints into a box the caller has already laid out and submits no item. Kinds 1 and 2 take their
// outline from the box edges, while the other strokes are fixed offsets from the centre, so a
// larger box does not enlarge them.
void paint_status_glyph(ImDrawList& dl, const Rect& box, int kind, Rgba colour) {
  const ImVec2 c = centre(box);
  const float m = c.x;
  const float y = c.y;
  const ImU32 col = im_colour(colour);
  constexpr float kStroke = 1.35f;
  switch (kind) {
    case 1:
      dl.AddRect(ImVec2(box.x0 + 2, box.y0 + 2), ImVec2(box.x1 - 2, box.y1 - 2), col, 2.0f, 0, kStroke);
      dl.AddCircleFilled(ImVec2(m, y + 4), 0.7f, col, 8);
      break;
    case 2: {
      const ImVec2 top(m, box.y0 + 1.5f);
      const ImVec2 right(box.x1 - 1, box.y1 - 1.5f);
      const ImVec2 left(box.x0 + 1, box.y1 - 1.5f);
      dl.AddTriangle(top, right, left, col, kStroke);
      dl.AddLine(ImVec2(m, y - 2.5f), ImVec2(m, y + 2), col, kStroke);
      dl.AddCircleFilled(ImVec2(m, y + 4.2f), 0.9f, col, 8);
      break;
    }
    // Screen y grows downwards, so the head at y + 4 makes this arrow point down; kind 4 is its
    // mirror image pointing up.
    case 3:
      dl.AddLine(ImVec2(m, y - 4), ImVec2(m, y + 4), col, kStroke);
      dl.AddLine(ImVec2(m - 3, y + 1), ImVec2(m, y + 4), col, kStroke);
      dl.AddLine(ImVec2(m + 3, y + 1), ImVec2(m, y + 4), col, kStroke);
      break;
    case 4:
      dl.AddLine(ImVec2(m, y + 4), ImVec2(m, y - 4), col, kStroke);
      dl.AddLine(ImVec2(m - 3, y - 1), ImVec2(m, y - 4), col, kStroke);
      dl.AddLine(ImVec2(m + 3, y - 1), ImVec2(m, y - 4), col, kStroke);
      break;
    default:  // the branch
      // Kind 0 and any number without a case of its own end up here.
      dl.AddLine(ImVec2(m - 4, y - 3.5f), ImVec2(m - 4, y + 3.5f), col, kStroke);
      dl.AddLine(ImVec2(m - 4, y - 1), ImVec2(m + 4, y - 3.5f), col, kStroke);
      dl.AddCircleFilled(ImVec2(m - 4, y + 3.5f), 2.0f, col, 10);
      dl.AddCircleFilled(ImVec2(m - 4, y - 4), 2.0f, col, 10);
      dl.AddCircleFilled(ImVec2(m + 4, y - 3.5f), 2.0f, col, 10);
      break;
  }
}

}  // namespace mossvane
