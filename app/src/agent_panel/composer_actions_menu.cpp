/*
 * Builds a popup menu from the shared table of items and returns the entry clicked in this frame,
 * leaving the action to the caller. The width is measured from the same table before the popup
 * begins, so the window opens at its final size.
 */
#include "agent_panel/composer_actions_menu.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include "widgets/paint.hpp"
#include "widgets/composer_menu_style.hpp"
#include "widgets/picker_widgets.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr float kEntryTextSize = 14.0f;

float menu_width() {
  ImFont* font = widget_fonts().text != nullptr ? widget_fonts().text : ImGui::GetFont();
  float widest = 0;
  for (const ComposerMenuItem& item : composer_menu_items()) {
    if (composer_menu_measured(item))
      widest = std::max(widest, text_extent(font, kEntryTextSize, composer_menu_measure_text(item)).x);
  }
  return composer_menu_width(widest);
}

}  // namespace

std::optional<ComposerMenuEntry> composer_actions_popup(const char* popup_id, bool planner_available) {
  // A closed popup costs no text measuring.
  if (!ImGui::IsPopupOpen(popup_id)) return std::nullopt;
  const float width = menu_width();
  // Equal minimum and maximum fix the width, while the height follows the entries.
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, FLT_MAX));
  if (!ImGui::BeginPopup(popup_id)) return std::nullopt;
  std::optional<ComposerMenuEntry> chosen;
  {
  // The inner block ends this object's life before EndPopup, while the popup is still the current
  // window.
  const ComposerMenuStyle style = style_composer_menu();
  for (const ComposerMenuItem& item : composer_menu_items()) {
    if (item.after_separator) ImGui::Separator();
    // The planner entry waits until there is a planner to open.
    const bool enabled = item.entry != ComposerMenuEntry::PlanCampaign || planner_available;
    if (!enabled) ImGui::BeginDisabled();
    const WidgetResponse entry = icon_menu_button(glyph_text(item.glyph), item.label, std::string(item.hint));
    if (!enabled) ImGui::EndDisabled();
    if (entry.hovered) style.outline(entry.rect);
    if (entry.clicked && enabled) chosen = item.entry;
  }
  }
  // Closing waits until the loop is done, so every entry is still drawn in the frame of the click.
  if (chosen) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return chosen;
}

}  // namespace mossvane
