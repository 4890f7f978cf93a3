/*
 * Draws two toggles side by side and reports a click without changing the marks. Both go through
 * one helper, which tints the active button and adds the hover text. The caller applies the
 * returned click and passes the new flags in on a later call.
 */
#include "widgets/review_marks.hpp"

#include <imgui.h>

#include <string>

#include "theme/colour.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

bool review_mark_button(const char* id, char32_t glyph, const char* word, const char* hover, bool active,
                        Rgba colour, std::string_view scope) {
  // ImGui hides the part after the double hash but still uses it for the button's id.
  const std::string label = glyph_text(glyph) + " " + word + "##" + id;
  int pushed = 0;
  if (active) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
    ImGui::PushStyleColor(ImGuiCol_Button, im_colour(scale_color(colour, 0.22f)));
    ImGui::PushStyleColor(ImGuiCol_Border, im_colour(scale_color(colour, 0.7f)));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.1f);
    // Counts the three colours only; the border size is a style variable and has its own pop.
    pushed = 3;
  }
  const bool clicked = ImGui::Button(label.c_str());
  if (active) {
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(pushed);
  }
  // With scope "note" and an active mark the probe sees "note Approve on"; without a scope the
  // name starts at the word.
  if (item_probe_on())
    probe_last_item((scope.empty() ? std::string() : std::string(scope) + " ") + word + (active ? " on" : ""));
  if (ImGui::IsItemHovered()) {
    show_tooltip("%s", hover);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  return clicked;
}

}  // namespace

ReviewMarkClick review_mark_buttons(bool approved, bool rejected, std::string_view scope) {
  ReviewMarkClick click = ReviewMarkClick::None;
  if (review_mark_button("approve", 0xE182, "Approve", "Tell the agent this change is acceptable", approved,
                         rgb(0x3F, 0xAE, 0x5A), scope))
    click = ReviewMarkClick::Approve;
  ImGui::SameLine();
  if (review_mark_button("reject", 0xE4F6, "Reject", "Tell the agent this change should be revised", rejected,
                         rgb(0xD0, 0x57, 0x57), scope))
    click = ReviewMarkClick::Reject;
  return click;
}

}  // namespace mossvane
