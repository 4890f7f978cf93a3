/*
 * Turns the state a caller passes in into plain values the drawing code can use: tints, frames,
 * rectangles, strings and button lists. Nothing is kept between calls, so equal input gives equal
 * output. A card's buttons depend on the column that mission_board_column reports, and each button
 * carries a BoardAction holding the mission's id, so a press can be handled without the card.
 */
#include "board/board_widget_rules.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "brain/missions.hpp"

namespace mossvane {

Rgba chip_fill(Rgba colour) { return scale_color(colour, 0.1f); }
Rgba chip_stroke(Rgba colour) { return scale_color(colour, 0.35f); }

// Only the outline and fill are set; the inner margin and corner radius keep CardFrame's defaults,
// selected or not.
CardFrame list_card_frame(const ThemeVisuals& style, bool selected, const std::optional<Rgba>& accent) {
  CardFrame f;
  f.stroke_width = style.noninteractive.bg_stroke_width;
  f.stroke = style.noninteractive.bg_stroke;
  f.fill = Rgba{0, 0, 0, 0};
  if (selected) {
    f.stroke_width = 1.5f;
    // Only alpha decides whether the selection outline counts as present: {4, 4, 4, 255} is used,
    // {0, 0, 0, 0} gives way to the selection background, as it would draw nothing.
    f.stroke = accent ? *accent : style.selection_stroke.a == 0 ? style.selection_bg : style.selection_stroke;
  }
  return f;
}

std::string subtab_button_text(const std::string& label, const std::optional<std::uint64_t>& badge) {
  return badge ? label + "  " : label;
}

std::optional<std::string> subtab_badge_hover(const std::optional<std::uint64_t>& badge) {
  if (!badge) return std::nullopt;
  // One is singled out for its singular noun; a badge holding 0 takes the plural path.
  if (*badge == 1) return std::string("1 campaign ready for review");
  return std::to_string(*badge) + " campaigns ready for review";
}

ProgressParts campaign_progress_parts(const BoardRect& r, std::uint64_t done, std::uint64_t blocked,
                                      std::uint64_t total) {
  ProgressParts parts;
  // Leaves both parts empty before the divisions below, which would otherwise divide by zero.
  if (total == 0) return parts;
  const float w = r.width();
  // For a width of 100 with 2 done and 1 blocked of 4, done takes 50 and blocked 25. The parts
  // stay inside the bar as long as done + blocked is at most total.
  const float done_w = w * static_cast<float>(done) / static_cast<float>(total);
  const float blocked_w = w * static_cast<float>(blocked) / static_cast<float>(total);
  if (done_w > 0) parts.done = BoardRect{r.x0, r.y0, r.x0 + done_w, r.y1};
  if (blocked_w > 0) {
    // Blocked begins where done ends, or at the left edge when nothing is done.
    const float start = r.x0 + std::max(done_w, 0.0f);
    parts.blocked = BoardRect{start, r.y0, start + blocked_w, r.y1};
  }
  return parts;
}

std::string_view kanban_column_label(BoardColumn column) { return board_column_label(column); }

Rgba kanban_column_colour(BoardColumn column) {
  switch (column) {
    case BoardColumn::Hailing:
      return rgb(138, 163, 154);
    case BoardColumn::Assigned:
      return rgb(157, 140, 255);
    case BoardColumn::InProgress:
      return rgb(90, 209, 230);
    case BoardColumn::Review:
      return rgb(255, 180, 84);
    case BoardColumn::Done:
      return rgb(57, 217, 138);
    case BoardColumn::Blocked:
      return rgb(255, 107, 107);
    case BoardColumn::Aborted:
      return rgb(93, 114, 107);
  }
  // Reached only by a value outside the enumerators; it gets Hailing's colour.
  return rgb(138, 163, 154);
}

std::vector<KanbanButton> kanban_card_buttons(const Quest& q) {
  std::vector<KanbanButton> out;
  // Built once, as the unfinished columns share it; it is pushed last, so it stays rightmost.
  const KanbanButton abort{"x", board_action::Abort{q.id}, std::string("Abort")};
  switch (mission_board_column(q)) {
    case BoardColumn::Hailing:
      out.push_back({"Assign best", board_action::AssignBest{q.id}, std::nullopt});
      out.push_back(abort);
      break;
    case BoardColumn::Assigned:
      out.push_back({">", board_action::MoveToColumn{q.id, BoardColumn::InProgress}, std::nullopt});
      out.push_back(abort);
      break;
    case BoardColumn::InProgress:
      out.push_back({">", board_action::MoveToColumn{q.id, BoardColumn::Review}, std::nullopt});
      out.push_back(abort);
      break;
    case BoardColumn::Review:
      out.push_back({"Done", board_action::MoveToColumn{q.id, BoardColumn::Done}, std::nullopt});
      out.push_back(abort);
      break;
    case BoardColumn::Blocked:
      out.push_back(abort);
      break;
    // Finished missions offer nothing, so the list stays empty.
    case BoardColumn::Done:
    case BoardColumn::Aborted:
      break;
  }
  return out;
}

std::string kanban_class_glyph(AgentClass agent_class) {
  static constexpr char32_t kGlyphs[] = {0xE1C8, 0xE5D4, 0xE3AE, 0xE30C, 0xEA64};
  const auto i = static_cast<std::size_t>(agent_class);
  std::string out;
  // The class's numeric value is the index, so the table must keep the enum's order. A value past
  // the end takes the first glyph instead of reading beyond the array.
  utf8_append(out, i < std::size(kGlyphs) ? kGlyphs[i] : kGlyphs[0]);
  return out;
}

}  // namespace mossvane
