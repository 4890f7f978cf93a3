// The chat panel's small picker widgets: the icon entry of the attach and
// model menus, a plain table of equal columns, and the two strength bars of
// a finished run's summary. Each is drawn in one call and keeps no state.
//
// Interface thread, inside an ImGui window. Never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "widgets/widgets.hpp"

namespace mossvane {

// A menu entry: the icon, two spaces and the label at size 14 on a button at
// least 28 points high; `hint` is its hover text.
WidgetResponse icon_menu_button(std::string_view icon, std::string_view label,
                                const std::optional<std::string>& hint = std::nullopt);

// A table in equal columns: the headers, a separator, then one framed row
// per entry (short rows padded with empty cells, extra cells dropped).
void show_text_table(const std::vector<std::string>& headers,
                     const std::vector<std::vector<std::string>>& rows);

struct SkillXpEntry {
  std::string header;
  std::uint32_t xp_added = 0;
  float strength = 0;
  bool emphasised = false;
};
struct MemoryCreditEntry {
  std::string header;
  std::string detail;
  float strength = 0;
};

// "{s} strength — this mission added {xp} XP" and the memory bar's text.
std::string skill_xp_hover(const SkillXpEntry& entry);
std::string memory_credit_hover(const MemoryCreditEntry& entry);

void skill_xp_row(const SkillXpEntry& entry, Rgba colour);
void memory_credit_row(const MemoryCreditEntry& entry, Rgba colour);

}  // namespace mossvane
