// The rules behind the board's small widgets, kept apart from the drawing
// so they are checked without a screen: chip tints, the mission card's
// frame, the sub-tab badge's text and hover text, the progress bar's
// parts, and the Kanban columns' labels, colours and buttons.
//
// Pure functions; any thread. Nothing fails.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "board/board_state.hpp"
#include "theme/colour.hpp"
#include "theme/theme.hpp"

namespace mossvane {

// c × 0.1 and c × 0.35, every channel alpha included.
Rgba chip_fill(Rgba colour);
Rgba chip_stroke(Rgba colour);

struct CardFrame {
  float stroke_width = 1;
  Rgba stroke;
  Rgba fill;  // transparent
  float inner_margin = 8;
  float corner_radius = 6;
};
// The sidebar list card's frame: the widget outline, or selected 1.5 wide
// in the accent (without one, the selection outline, or the selection
// background when that outline is fully transparent).
CardFrame list_card_frame(const ThemeVisuals& style, bool selected, const std::optional<Rgba>& accent);

// The sub-tab button's text ("Campaigns" and two spaces with a badge) and
// hover text (none without a badge).
std::string subtab_button_text(const std::string& label, const std::optional<std::uint64_t>& badge);
std::optional<std::string> subtab_badge_hover(const std::optional<std::uint64_t>& badge);

// The progress bar's filled parts inside `rect`: done from the left in
// green, then blocked in orange; none for a zero share or a zero total.
struct ProgressParts {
  std::optional<BoardRect> done;
  std::optional<BoardRect> blocked;
};
ProgressParts campaign_progress_parts(const BoardRect& rect, std::uint64_t done, std::uint64_t blocked,
                                      std::uint64_t total);

// The Kanban column's heading text and colour.
std::string_view kanban_column_label(BoardColumn column);
Rgba kanban_column_colour(BoardColumn column);

// A Kanban card's buttons, left to right, with the action each yields and
// its hover text.
struct KanbanButton {
  std::string label;
  BoardAction action;
  std::optional<std::string> hover;
};
std::vector<KanbanButton> kanban_card_buttons(const Quest& mission);

// The icon glyph of a roster agent's class on a Kanban card.
std::string kanban_class_glyph(AgentClass agent_class);

}  // namespace mossvane
