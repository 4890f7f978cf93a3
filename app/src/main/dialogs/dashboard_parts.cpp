/*
 * Supplies the building blocks the dashboard dialogs are laid out with: text at a chosen size, a
 * header row, a framed card and cells of exact width. Text is painted straight into the window's
 * draw list, which does not move ImGui's cursor, so a Dummy of the right size follows to claim the
 * space and give the probe an item. Cards and cells use the same idea: they draw their content,
 * put the cursor back at the start and claim a rectangle of the computed size. Layout after them
 * therefore depends on that rectangle and not on what the content did.
 */
#include "main/dialogs/dashboard_parts.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr char32_t kCloseGlyph = 0xE4F6;

// `text` cut so that it fits `width` at `size`, ending in "…" when cut.
std::string fitted(std::string_view text, float size, float width) {
  // Shortens one character at a time and measures with the ellipsis included. If even one
  // character is too wide, the result is the ellipsis alone, which can still exceed `width`; the
  // cell's clip rectangle cuts it then.
  ImFont* font = ImGui::GetFont();
  if (text_extent(font, size, text).x <= width) return std::string(text);
  const std::string ellipsis = "\xE2\x80\xA6";
  std::string out(text);
  while (!out.empty()) {
    // Drop one whole character from the end.
    std::size_t cut = out.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    // The step back skips UTF-8 continuation bytes: for "n\xC3\xA9" the cut moves from 2 to 1,
    // leaving "n" and never half a character.
    out.resize(cut);
    if (text_extent(font, size, out + ellipsis).x <= width) break;
  }
  return out + ellipsis;
}

}  // namespace

void dashboard_text(std::string_view text, float size, Rgba colour) {
  ImFont* font = ImGui::GetFont();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 extent = text_extent(font, size, text);
  ImGui::GetWindowDrawList()->AddText(font, size, at, im_colour(colour), text.data(),
                                      text.data() + text.size());
  ImGui::Dummy(extent);
  probe_last_item(text);
}

void dashboard_glyph(char32_t glyph, float size, Rgba colour) {
  dashboard_text(glyph_text(glyph), size, colour);
}

bool dashboard_header(char32_t glyph, std::string_view heading, float width,
                      const std::function<void()>& after_heading) {
  const ChromeColours& c = widget_colours();
  const float x0 = ImGui::GetCursorPosX();
  ImGui::BeginGroup();
  dashboard_glyph(glyph, 20.0f, c.accent);
  ImGui::SameLine();
  dashboard_text(heading, 18.0f, c.strong_text);
  if (after_heading) {
    ImGui::SameLine();
    after_heading();
  }
  ImGui::EndGroup();
  const std::string label = glyph_text(kCloseGlyph) + " Close";
  const float button_w = std::max(84.0f, ImGui::CalcTextSize(label.c_str()).x + 20.0f);
  // SameLine takes an offset from the window's left, so x0 is added: with width 900 and an 84-wide
  // button, it starts at x0 + 816 and ends at x0 + 900.
  ImGui::SameLine(x0 + width - button_w);
  const bool clicked = ImGui::Button(label.c_str(), ImVec2(button_w, 28.0f));
  probe_last_item("Close");
  return clicked;
}

Rect dashboard_card(float width, ImVec2 pad, Rgba fill, Rgba border, float radius,
                    const std::function<void()>& content) {
  if (width <= 0) width = ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // The card's height is known only after the content is laid out, so content goes to channel 1
  // and the frame later to channel 0, which the merge puts underneath.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + pad.x, start.y + pad.y));
  ImGui::BeginGroup();
  ImGui::PushItemWidth(width - 2 * pad.x);
  // An empty item of the full inner width keeps the group that wide even when the content is
  // narrower.
  ImGui::Dummy(ImVec2(width - 2 * pad.x, 0));
  content();
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  const float bottom = ImGui::GetItemRectMax().y + pad.y;
  const Rect card{start.x, start.y, start.x + width, bottom};
  dl->ChannelsSetCurrent(0);
  if (fill.a) dl->AddRectFilled(im_min(card), im_max(card), im_colour(fill), radius);
  if (border.a) dl->AddRect(im_min(card), im_max(card), im_colour(border), radius, 0, 1.0f);
  dl->ChannelsMerge();
  // Going back to the start and claiming the whole card makes it the last item and puts what
  // follows below its bottom margin.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(card.width(), card.height()));
  return card;
}

void fixed_width_label(const std::string& text, float width, Rgba colour) {
  fixed_width_widget(width, [&] {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), kDashboardText, at, im_colour(colour),
                                        fitted(text, kDashboardText, width).c_str());
  });
  // Recorded under the uncut text, so a shortened cell is still found by its full name.
  probe_last_item(text);
}

void fixed_width_text_cell(const std::string& text, float width, Rgba colour, const std::string& hover) {
  fixed_width_label(text, width, colour);
  // The last item is the cell's Dummy, so the whole cell reacts to the pointer, not just the
  // letters.
  if (ImGui::IsItemHovered()) show_tooltip("%s", hover.empty() ? text.c_str() : hover.c_str());
}

void fixed_width_widget(float width, const std::function<void()>& widget) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetFrameHeight();
  ImGui::PushClipRect(at, ImVec2(at.x + width, at.y + h), true);
  widget();
  ImGui::PopClipRect();
  // Whatever the widget did to the cursor is undone here, so neighbouring columns stay aligned.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(width, h));
}

}  // namespace mossvane
