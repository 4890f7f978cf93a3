/*
 * Draws the grouped mission list of the sidebar and reports what the operator did to a row in this
 * frame. The groups are built from the board and the query, and each row is drawn as a framed card
 * whose content is laid out first. An invisible button is then placed over the finished card, so
 * the whole row takes clicks, double clicks and the context menu. Nothing on the board is changed
 * here: the result goes back to the caller in the outcome.
 */
#include "board/mission_list_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "board/board_widget_rules.hpp"
#include "board/board_widgets.hpp"
#include "brain/missions.hpp"
#include "portraits/avatar_uploads.hpp"
#include "widgets/agent_badges.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr float kBadgeSize = 40.0f;

void tinted_text(Rgba colour, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
}

// The outline of an unselected row is the theme's quiet widget outline.
ThemeVisuals row_outline_style() {
  ThemeVisuals v;
  v.noninteractive.bg_stroke = widget_colours().separator;
  v.noninteractive.bg_stroke_width = 1.0f;
  v.selection_stroke = widget_colours().selection_stroke;
  v.selection_bg = widget_colours().selection_fill;
  return v;
}

// Gives nothing both when the agent has no entry and when the entry holds no texture; the sigil is
// then drawn without a picture.
std::optional<CachedTexture> avatar_of(const BoardState& board, const Agent& agent) {
  const auto found = board.avatar_textures.find(agent.id);
  if (found == board.avatar_textures.end() || !found->second) return std::nullopt;
  return CachedTexture{texture_id(*found->second), found->second->width, found->second->height};
}

// The assignee's badge and name at the right end of the row's first line,
// after what the line already shows (`after`, window x); a name with no
// room for it whole is cut with an ellipsis and shown whole on hover,
// never wrapped.
void assignee_block(const BoardState& board, const MissionListRow& row, float after, float right) {
  const float name_width = ImGui::CalcTextSize(row.assignee_name.c_str()).x;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Right-aligned unless that would cover the first line's text. With spacing 8 and a name 60 wide
  // the block takes 108, so a right edge of 300 gives 192; if the text already ends at 220, the
  // block starts at 228 instead.
  const float start = std::max(after + spacing, right - (kBadgeSize + spacing + name_width));
  // Window x, as `after` and `right` are (SameLine's own offset would count
  // from the enclosing group's start instead).
  ImGui::SameLine();
  ImGui::SetCursorPosX(start);
  ImGui::BeginGroup();
  draw_agent_sigil(*row.assignee, avatar_of(board, *row.assignee), kBadgeSize);
  probe_last_item("Assignee badge " + row.assignee->id);
  ImGui::SameLine();
  const float y = ImGui::GetCursorPosY();
  ImGui::SetCursorPosY(y + (kBadgeSize - ImGui::GetTextLineHeight()) * 0.5f);
  const float room = std::max(0.0f, right - ImGui::GetCursorPosX());
  // Half a point of tolerance, so rounding in the position sums does not cut a name that just
  // fits.
  const bool whole = name_width <= room + 0.5f;
  const std::string shown =
      whole ? row.assignee_name : text_cut_to(ImGui::GetFont(), ImGui::GetFontSize(), row.assignee_name, room);
  // Placed to fit: the card's wrap edge must not break it.
  ImGui::PushTextWrapPos(-1.0f);
  ImGui::TextUnformatted(shown.c_str());
  ImGui::PopTextWrapPos();
  probe_last_item("Assignee " + row.assignee_name);
  if (!whole) board_hover_text(row.assignee_name);
  ImGui::EndGroup();
}

void row_content(const BoardState& board, const MissionListRow& row, float inner_width) {
  const float left = ImGui::GetCursorPosX();
  ImGui::BeginGroup();
  const ImVec2 dot = ImGui::GetCursorScreenPos();
  const float line = ImGui::GetTextLineHeight();
  // The draw list paints without taking up layout space, so the Dummy below reserves the room. The
  // dot spans 1.5 to 8.5 of its 10 points.
  ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(dot.x + 5.0f, dot.y + line * 0.5f), 3.5f,
                                              im_colour(row.colour));
  ImGui::Dummy(ImVec2(10.0f, std::max(10.0f, line)));
  ImGui::SameLine();
  tinted_text(row.colour, std::string(board_column_label(row.column)));
  if (row.checklist) {
    ImGui::SameLine();
    tinted_text(widget_colours().weak_text, *row.checklist);
    probe_last_item("Checklist " + *row.checklist);
  }
  ImGui::EndGroup();
  // The group's right edge comes in screen coordinates. Taking off the window position and adding
  // the scroll gives window x, the measure that SetCursorPosX expects.
  const float after = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + ImGui::GetScrollX();
  if (row.assignee) assignee_block(board, row, after, left + inner_width);
  ImGui::TextUnformatted(row.name.c_str());
  if (row.next) {
    tinted_text(rgb(90, 209, 230), *row.next);
    probe_last_item(*row.next);
  }
}

}  // namespace

MissionListOutcome show_sidebar_mission_list(const BoardState& board, std::string_view query) {
  MissionListOutcome outcome;
  const std::vector<MissionListGroup> groups = mission_list_groups(board, query);
  if (groups.empty()) {
    ImGui::Dummy(ImVec2(0, 8));
    const std::string text(mission_list_empty_text(board));
    ImGui::PushTextWrapPos(0.0f);
    tinted_text(widget_colours().weak_text, text);
    ImGui::PopTextWrapPos();
    probe_last_item(text);
    return outcome;
  }
  const ThemeVisuals style = row_outline_style();
  for (const MissionListGroup& group : groups) {
    ImGui::Dummy(ImVec2(0, 4));
    tinted_text(group.colour, group.header);
    probe_last_item("Mission group " + group.header);
    for (const MissionListRow& row : group.rows) {
      const Quest& q = *row.mission;
      // Each row uses the same "##row" label, so the mission's id is what keeps the buttons of
      // different rows apart.
      ImGui::PushID(q.id.c_str());
      const CardFrame frame = list_card_frame(style, row.selected, row.colour);
      const float width = std::max(40.0f, ImGui::GetContentRegionAvail().x);
      const float inner = width - frame.inner_margin * 2.0f;
      const BoardRect rect = framed_card(frame, width, [&] { row_content(board, row, inner); });
      // The whole row senses the pointer, over what it holds.
      ImGui::SetCursorScreenPos(ImVec2(rect.x0, rect.y0));
      // Comes after the card because the card's height is known only once its content is laid out.
      // The height is held at 1 or more, since ImGui asserts on a zero-sized invisible button.
      const bool pressed =
          ImGui::InvisibleButton("##row", ImVec2(rect.x1 - rect.x0, std::max(1.0f, rect.y1 - rect.y0)));
      probe_last_item("Mission row " + q.name);
      const bool hovered = ImGui::IsItemHovered();
      // A double click registers on the second press and the button on release, so the two
      // normally fall in different frames. Should they meet, opening wins over the plain click.
      if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        outcome.opened = q.id;
      } else if (pressed && !outcome.opened) {
        outcome.clicked = q.id;
      }
      if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        board_hover_text("Double-click to open \xC2\xB7 right-click for actions");
      }
      MissionMenuChoice menu = mission_context_menu(q);
      // Opening from the menu is reported just like a double click, so the caller handles one
      // case.
      if (menu.open_details) outcome.opened = q.id;
      if (menu.action) outcome.action = std::move(menu.action);
      ImGui::PopID();
    }
  }
  return outcome;
}

}  // namespace mossvane
