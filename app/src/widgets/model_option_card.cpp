/*
 * Paints one model card straight into the window's draw list and lays a single click target over
 * it. Every text is measured before anything is drawn, because the row height, and with it the
 * selection fill, depends on the tallest piece. Fill, marker, name, subtitle and badge then follow
 * from back to front, and an invisible button over the finished rectangle supplies the returned
 * interaction and the space the layout reserves.
 */
#include "widgets/model_option_card.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "widgets/activity_paint.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

namespace {

constexpr char32_t kCardCheck = 0xE182;
constexpr float kCardPadX = 8, kCardPadY = 4, kBadgePadX = 6, kBadgePadY = 2, kCardRadius = 4;

ImU32 card_colour(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// Keeps font and size beside the text, so that measuring and drawing cannot use different ones.
struct CardText {
  ImFont* font;
  float size;
  std::string text;
  // The huge maximum width and the wrap width of 0 keep the measurement on one line.
  ImVec2 extent() const {
    return font->CalcTextSizeA(size, 1e9f, 0.0f, text.data(), text.data() + text.size());
  }
};

}  // namespace

WidgetResponse model_option_card(std::string_view label, std::optional<std::string_view> subtitle,
                                 std::string_view badge, bool selected, Rgba accent) {
  const TranscriptTheme& theme = tt();
  ImFont* body = body_font();
  ImFont* mono = mono_font();
  const float size = body_size();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;

  // An unselected card gets a space instead of an empty marker, so the marker still takes some
  // width before the name.
  const CardText marker{body, small_size(), selected ? glyph_text(kCardCheck) : std::string(" ")};
  const CardText name{mono, size, ellipsize_middle(label, 30)};
  const std::optional<CardText> sub =
      subtitle ? std::optional<CardText>(CardText{body, small_size(), std::string(*subtitle)}) : std::nullopt;
  // An empty badge becomes nullopt, which zeroes its sizes below and skips the whole badge block.
  const std::optional<CardText> tag =
      badge.empty() ? std::nullopt : std::optional<CardText>(CardText{mono, size, std::string(badge)});

  const ImVec2 marker_size = marker.extent();
  const ImVec2 name_size = name.extent();
  const ImVec2 sub_size = sub ? sub->extent() : ImVec2(0, 0);
  const ImVec2 tag_size = tag ? tag->extent() : ImVec2(0, 0);
  const float badge_h = tag ? tag_size.y + 2 * kBadgePadY : 0.0f;
  // With texts 14 high, a badge needs 14 + 2 × 2 = 18, so the row is 18 and the card 18 + 2 × 4 =
  // 26 high.
  const float row_h = std::max({marker_size.y, name_size.y, sub_size.y, badge_h});

  const ImVec2 start = ImGui::GetCursorScreenPos();
  const ImVec2 end(start.x + kModelCardContentWidth + 2 * kCardPadX, start.y + row_h + 2 * kCardPadY);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (selected) dl->AddRectFilled(start, end, card_colour(theme.selection_bg), kCardRadius);

  const float left = start.x + kCardPadX;
  const float right = left + kModelCardContentWidth;
  const float mid = start.y + kCardPadY + row_h / 2;
  float x = left;
  // Centres a text on the row's middle line and moves `x` past it. The step uses the full measured
  // width even where the clip cut the text, so the calls must run from left to right.
  const auto put = [&](const CardText& t, ImVec2 extent, Rgba colour) {
    dl->PushClipRect(ImVec2(left, start.y), ImVec2(right, end.y), true);
    dl->AddText(t.font, t.size, ImVec2(x, mid - extent.y / 2), card_colour(colour), t.text.c_str());
    dl->PopClipRect();
    x += extent.x + spacing;
  };
  put(marker, marker_size, selected ? accent : theme.weak_text);
  // Noted before `put` draws the name, since `put` moves `x` and the rectangle would land behind
  // the text.
  probe_rect("Model text " + name.text,
             Rect{x, mid - name_size.y / 2, x + name_size.x, mid + name_size.y / 2});
  put(name, name_size, selected ? accent : theme.text);
  if (sub) put(*sub, sub_size, theme.weak_text);
  if (tag) {
    const ImVec2 b1(right, mid + badge_h / 2);
    // The badge grows leftwards from the content's right edge, so badges in a column end at the
    // same x.
    const ImVec2 b0(right - tag_size.x - 2 * kBadgePadX, mid - badge_h / 2);
    const Rgba fill = selected ? scale_color(accent, 0.22f) : theme.widget_weak_bg;
    dl->AddRectFilled(b0, b1, card_colour(fill), kCardRadius);
    dl->AddRect(b0, b1, card_colour(scale_color(theme.widget_stroke, 0.8f)), kCardRadius, 0, 1.0f);
    dl->AddText(tag->font, tag->size, ImVec2(b0.x + kBadgePadX, b0.y + kBadgePadY),
                card_colour(selected ? accent : theme.weak_text), tag->text.c_str());
    probe_rect("Model badge " + std::string(label), Rect{b0.x, b0.y, b1.x, b1.y});
  }

  // Built from the whole label, so two long labels that look alike once cut still have different
  // ids.
  const std::string id = "##model_card_" + std::string(label);
  ImGui::SetCursorScreenPos(start);
  WidgetResponse out;
  out.clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(end.x - start.x, end.y - start.y));
  probe_last_item(label);
  out.hovered = ImGui::IsItemHovered();
  out.active = ImGui::IsItemActive();
  out.rect = Rect{start.x, start.y, end.x, end.y};
  // Only the decoration depends on suppression; `out` is already filled in, so hover and clicks
  // are reported either way.
  if (out.hovered && !chrome_suppression()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    dl->AddRect(ImVec2(start.x + 0.5f, start.y + 0.5f), ImVec2(end.x - 0.5f, end.y - 0.5f),
                card_colour(theme.hovered_stroke), kCardRadius, 0, 1.0f);
    probe_rect("Model card outline " + std::string(label), out.rect);
  }
  return out;
}

}  // namespace mossvane
