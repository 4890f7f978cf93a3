/*
 * Paints a single icon character at an anchored position and provides two scroll-area bodies whose
 * content comes from the caller. The bodies own the spacing, the child window and the ID scope;
 * what stands inside is drawn by a callback that runs before the call returns.
 */
#include "hub/shared_widgets.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "base/utf8.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

Rect paint_icon_glyph(ImDrawList& painter, ImVec2 pos, GlyphAnchor anchor, char32_t codepoint, ImFont* font,
                      float size, Rgba colour) {
  // A missing font takes the same way out, so callers get a box of no size at `pos` instead of a
  // crash.
  if (codepoint > 0xFFFF || !font) return Rect{pos.x, pos.y, pos.x, pos.y};
  std::string text;
  utf8_append(text, codepoint);
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str());
  ImVec2 at = pos;
  switch (anchor) {
    case GlyphAnchor::TopLeft:
      break;
    case GlyphAnchor::Centre:
      // With a 20 by 16 glyph at (100, 100) the box runs from (90, 92) to (110, 108).
      at = ImVec2(pos.x - extent.x * 0.5f, pos.y - extent.y * 0.5f);
      break;
    case GlyphAnchor::LeftCentre:
      at = ImVec2(pos.x, pos.y - extent.y * 0.5f);
      break;
    case GlyphAnchor::RightCentre:
      at = ImVec2(pos.x - extent.x, pos.y - extent.y * 0.5f);
      break;
  }
  if (extent.x > 0) painter.AddText(font, size, at, im_colour(colour), text.c_str());
  return Rect{at.x, at.y, at.x + extent.x, at.y + extent.y};
}

void review_queue_empty_body(float width, std::string_view message) {
  // The lambda selects the overload below. It holds only a view of the message, which is enough
  // because the content is drawn within this call.
  review_queue_empty_body(width, [message] {
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
    ImGui::TextUnformatted(message.data(), message.data() + message.size());
    ImGui::PopStyleColor();
  });
}

void review_queue_empty_body(float width, const std::function<void()>& content) {
  ImGui::PushTextWrapPos(-1.0f);
  ImGui::Dummy(ImVec2(width, 24));
  ImGui::BeginChild("##review_queue_empty", ImVec2(width, 0), false, ImGuiWindowFlags_NoScrollbar);
  if (content) content();
  ImGui::EndChild();
  ImGui::PopTextWrapPos();
}

void rewind_list_body(const std::vector<RewindTarget>& targets, const RewindRowPainter& row) {
  ImGui::PushTextWrapPos(-1.0f);
  for (const RewindTarget& target : targets) {
    // The target's index scopes the row's widget IDs, so equal button labels in two rows do not
    // clash; two targets with one index would share IDs.
    ImGui::PushID(static_cast<int>(target.index));
    if (row) row(target);
    ImGui::PopID();
  }
  ImGui::PopTextWrapPos();
}

}  // namespace mossvane
