/*
 * Draws two drop-downs and reports what was picked in the current frame, storing nothing itself.
 * Both push the caller's id, show the current choice as closed text and build their rows only
 * while the popup is open. The effort picker walks a fixed table of values, while the route picker
 * draws entries prepared elsewhere from the current route and the options.
 */
#include "board/mission_pickers.hpp"

#include "widgets/row_fit.hpp"

#include <algorithm>
#include <string>

#include "board/board_widgets.hpp"
#include "board/mission_effort.hpp"
#include "board/mission_overrides.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr float kPickerMaxWidth = 280.0f;

// A provider's name over its choices: strong, not selectable.
void strong_heading(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().strong_text));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
}

}  // namespace

std::uint8_t mission_effort_picker(const char* id_source, std::uint8_t current) {
  // Holds the position in the table, not the effort value; it stays empty in frames without a
  // pick, and mission_effort_result turns either case into the returned number.
  std::optional<std::size_t> picked;
  ImGui::PushID(id_source);
  ImGui::SetNextItemWidth(std::min(ImGui::GetContentRegionAvail().x, kPickerMaxWidth));
  const std::string closed(mission_effort_label(current));
  // BeginCombo returns true only while the popup is open, and EndCombo may be called only in that
  // case.
  if (ImGui::BeginCombo("##effort", closed.c_str())) {
    for (std::size_t i = 0; i < kMissionEffortChoices.size(); ++i) {
      const std::uint8_t value = kMissionEffortChoices[i];
      const std::string label(mission_effort_label(value));
      if (ImGui::Selectable(label.c_str(), value == current)) picked = i;
      probe_last_item("Effort " + label);
      board_hover_text(std::string(mission_effort_hover(value)));
      if (effort_row_has_separator_after(value)) ImGui::Separator();
    }
    ImGui::EndCombo();
  }
  probe_last_item("Effort picker");
  ImGui::PopID();
  return mission_effort_result(picked);
}

std::optional<std::optional<std::string>> route_picker(const char* id_source,
                                                       const std::optional<std::string>& current,
                                                       std::string_view inherit_text,
                                                       const std::vector<ModelOption>& options,
                                                       float max_width) {
  std::optional<std::optional<std::string>> picked;
  ImGui::PushID(id_source);
  // The narrowest of the three limits wins, but never below 1, so a cramped card cannot give a
  // zero or negative width.
  const float width =
      std::max(1.0f, std::min({ImGui::GetContentRegionAvail().x, kPickerMaxWidth, max_width}));
  ImGui::SetNextItemWidth(width);
  // The closed picker's text ends in an ellipsis before its arrow rather
  // than being cut off there.
  const std::string whole = route_picker_closed_text(current, inherit_text);
  // The arrow is a square as wide as the frame is high. A picker 280 wide with frame height 20 and
  // padding 4 leaves 252 for the text.
  const std::string closed =
      text_cut_to(ImGui::GetFont(), ImGui::GetFontSize(), whole,
                  std::max(1.0f, width - ImGui::GetFrameHeight() - 2 * ImGui::GetStyle().FramePadding.x));
  if (ImGui::BeginCombo("##route", closed.c_str())) {
    const std::vector<RoutePickerEntry> entries = route_picker_entries(current, inherit_text, options);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const RoutePickerEntry& entry = entries[i];
      // Rows are told apart by position, because two providers may offer a model with the same
      // text.
      ImGui::PushID(static_cast<int>(i));
      switch (entry.kind) {
        case RouteEntryKind::Separator:
          ImGui::Separator();
          break;
        case RouteEntryKind::Unavailable:
          // Passed through "%s" so that a percent sign in a saved route is printed and not read as
          // a format.
          ImGui::TextDisabled("%s", entry.text.c_str());
          probe_last_item("Route " + entry.text);
          break;
        case RouteEntryKind::Heading:
          strong_heading(entry.text);
          probe_last_item("Route group " + entry.text);
          break;
        case RouteEntryKind::Inherit:
        case RouteEntryKind::Option:
          // Picking Inherit still fills the outer optional, with an empty inner one, so the caller
          // can tell it from no pick.
          if (ImGui::Selectable(entry.text.c_str(), entry.selected)) picked = route_entry_choice(entry);
          probe_last_item("Route " + entry.text);
          break;
      }
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  probe_last_item("Route picker");
  ImGui::PopID();
  return picked;
}

}  // namespace mossvane
