/*
 * Stacks an icon, a title and a body downwards in the current layout, passing each through one
 * routine that measures, centres and draws it.
 */
#include "widgets/empty_state_message.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "widgets/item_probe.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr float kIconSize = 28.0f;

// One line centred in the width left, cut with an ellipsis when too wide.
void centred_line(std::string_view text, TextStyle style, std::string_view probe) {
  // The text must be measured in the font and size it is drawn with, or it lands off centre.
  ImFont* font = style.font ? style.font : body_font();
  const float size = style.size > 0 ? style.size : body_size();
  const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const float width = font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
  // With 300 points available, a text 100 wide moves 100 to the right. One that fills the width or
  // more stays at the left edge and is left to truncation.
  if (width < avail) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) * 0.5f);
  style.wrap = Wrap::Truncate;
  const Rect shown = label(text, style);
  probe_rect(probe, shown);
}

}  // namespace

void empty_state_message(char32_t icon_glyph, std::string_view title, std::string_view body) {
  const ChromeColours& c = widget_colours();
  vspace(18.0f);
  TextStyle glyph = body_style(c.weak_text);
  glyph.size = kIconSize;
  centred_line(icon(icon_glyph), glyph, "Empty state icon");
  vspace(4.0f);
  centred_line(title, body_style(c.strong_text), "Empty state " + std::string(title));
  centred_line(body, small_style(c.weak_text), "Empty state body");
}

}  // namespace mossvane
