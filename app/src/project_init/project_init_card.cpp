#include "project_init/project_init_card.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/shown_since.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// The icon, two spaces and the whole label when that fits, else the short
// label.
std::string init_card_label(const ProjectStartCopy& copy, float max_width) {
  const std::string icon = "\xEE\x99\xBC  ";  // U+E67C
  std::string label = icon + copy.button_label;
  if (button_width(label) > max_width) label = icon + copy.short_label;
  return label;
}

}  // namespace

float project_init_card_width(bool looks_new, float max_width) {
  return button_width(init_card_label(project_start_copy(looks_new), max_width));
}

bool project_init_card(bool looks_new, bool suppressed, const ProjectInitCardStyle& style, float max_width) {
  const ProjectStartCopy copy = project_start_copy(looks_new);
  // The pulse invites a click when the card appears, then rests: a card
  // nobody answers must not keep the window drawing.
  const double now = ImGui::GetTime();
  const bool moves = animation_moves(shown_since(ImGui::GetID("project_init_pulse")), now);
  const PulseState pulse = project_init_pulse(now, suppressed, moves, style.waker);
  const Rgba fill = scale_color(style.highlight, pulse.active ? 0.3f * pulse.strength + 0.7f : 0.85f);
  const Rgba border = scale_color(style.highlight, pulse.active ? pulse.strength : 0.55f);
  const std::string label = init_card_label(copy, max_width);
  const bool whole = label.ends_with(copy.button_label);
  // The label reads on the highlight as it pulses (a light highlight under
  // a light theme text would not).
  const Rgba text = text_on_tint(widget_colours(), widget_colours().text, fill);
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(text));
  ImGui::PushStyleColor(ImGuiCol_Button, im_colour(fill));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, im_colour(fill));
  ImGui::PushStyleColor(ImGuiCol_Border, im_colour(border));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  // Never wider than the room left on the row: in a narrow column the label
  // is cut at the button's edge rather than the button crossing the card
  // it stands in.
  const float natural = button_width(label);
  const float room = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  const bool clicked = ImGui::Button(label.c_str(), ImVec2(std::min(natural, room), 0.0f));
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(4);
  probe_last_item(whole ? copy.button_label : copy.short_label);
  hand_cursor_when_hovered();
  if (ImGui::IsItemHovered()) show_tooltip("%s", copy.hover);
  return clicked;
}

}  // namespace mossvane
