/*
 * Draws the unsaved-changes dot, measures text chips and flushes the pending text of a markdown
 * document; both pending-text functions skip blank text and leave the string empty for the caller
 * to fill again.
 */
#include "editor/editor_chips.hpp"

#include <cmath>

#include "widgets/item_probe.hpp"
#include "widgets/tooltip.hpp"

namespace mossvane {

namespace {

bool blank_markdown_text(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

}  // namespace

bool unsaved_changes_dot(float radius) {
  // One pixel of margin on each side of the circle: radius 4 gives a square of side 10.
  const float side = 2.0f * radius + 2.0f;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(side, side));
  probe_last_item("Unsaved changes");
  if (ImGui::IsItemVisible()) {
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + side * 0.5f, at.y + side * 0.5f), radius,
                                                kUnsavedDotColour, 16);
  }
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) show_tooltip("Unsaved changes");
  return hovered;
}

float text_chip_width(ImFont* font, float size, std::string_view text) {
  if (!font) font = ImGui::GetFont();
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  return std::ceil(extent.x + 18.0f);
}

void flush_markdown_part(std::vector<MarkdownPart>& parts, std::string& pending) {
  if (!blank_markdown_text(pending))
    parts.push_back(MarkdownPart{MarkdownPart::Kind::Markdown, std::move(pending)});
  // A moved-from string has an unspecified value, so it is cleared on both paths.
  pending.clear();
}

void render_markdown_part(MarkdownState& state, std::string& pending, int& counter) {
  if (!blank_markdown_text(pending)) {
    ImGui::PushID("commonmark_part");
    ImGui::PushID(counter);
    show_markdown_body(state, pending, static_cast<std::uint64_t>(counter), nullptr);
    ImGui::PopID();
    ImGui::PopID();
    // The counter rises only for drawn parts, so blank text uses up no id.
    ++counter;
  }
  pending.clear();
}

}  // namespace mossvane
