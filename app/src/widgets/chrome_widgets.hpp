// The small widgets of the window chrome: the tag badge, the icon-and-text
// chips of the title and status bars, status bar labels, project cards and
// switcher rows, the activity rail's square tab button, and the status
// glyphs (arrows) of the ahead/behind item.
//
// Interface thread, inside an ImGui window. Never fails.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "widgets/widgets.hpp"

namespace mossvane {

// A 21 × 15 badge: the colour at 0.3 as fill, a 1-point outline, the text
// at size 9 centred.
void paint_tag_badge(Rgba colour, std::string_view text);

// An icon-and-text chip: (text width + 18) × 18 with the icon in a 14 × 14
// square at the left and the text 18 points in, both in `colour`.
// `id` keeps chips with equal texts apart.
WidgetResponse top_bar_tab_button(std::string_view id, char32_t icon, std::string_view text, Rgba colour,
                                  bool hover_highlight);

// Where a right-aligned status bar label goes: its right edge, and the
// line its text is centred on.
struct RightAligned {
  float right = 0;
  float centre_y = 0;
};

// A status bar label: monospace at 11.5, at the cursor or, with `at`,
// ending at `at->right` (the cursor moved there).
WidgetResponse status_bar_text(std::string_view text, Rgba colour,
                               std::optional<RightAligned> at = std::nullopt);

// A clickable card (margins 14/14/10/10, radius 8, card fill); true on click.
bool project_card(std::string_view id, const std::function<void()>& content);

struct TagBadge {
  Rgba colour;
  std::string text;
};
// One full-width 24-point row of the project switcher, with `tooltip`
// while hovered (none when empty); true on click.
bool project_switcher_row(std::string_view id, const std::optional<TagBadge>& badge, std::string_view label,
                          bool dimmed, std::string_view tooltip = {});

// The rail's 38 × 38 tab button: hover fill, the selected mark, the glyph
// at size 20 and, when allowed and above 0, a round count badge.
WidgetResponse rail_tab_button(std::string_view id, char32_t glyph, bool selected, bool badges_allowed,
                               std::uint64_t badge_count);

// A small line glyph centred in `box`: 1 a framed square with a dot, 2 a
// warning triangle, 3 an arrow pointing down, 4 up, anything else a branch.
void paint_status_glyph(ImDrawList& dl, const Rect& box, int kind, Rgba colour);

}  // namespace mossvane
