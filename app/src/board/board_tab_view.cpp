/*
 * Draws the mission board for one frame and collects what the user asked for. show_board_tab stops
 * at a hint when there is no folder; otherwise it refreshes the state, draws the header, then the
 * notice and error, and last the blueprint or the Kanban columns. The header changes BoardState
 * directly, so a click on the view switch already decides which view is drawn further down in the
 * same frame. Cards and menus change nothing themselves: they write a BoardAction into one shared
 * optional, where a later write replaces an earlier one, and it ends up in pending_action.
 */
#include "board/board_tab_view.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <string>

#include "base/perf.hpp"
#include "base/utf8.hpp"
#include "board/board_model.hpp"
#include "board/board_widgets.hpp"
#include "board/campaign_rows.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/text_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

std::string icon_label(char32_t glyph, std::string_view label) {
  std::string out;
  utf8_append(out, glyph);
  out += "  ";
  out += label;
  return out;
}

void coloured_text(Rgba colour, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
}

void weak_text(const std::string& text) { coloured_text(widget_colours().weak_text, text); }

void weak_text_centred(const std::string& text, float height) {
  const ImVec2 size = ImGui::CalcTextSize(text.c_str());
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 at = ImGui::GetCursorPos();
  // The offset is clamped at zero, so text wider than the area starts at the cursor instead of
  // left of it. With 400 available and text 100 wide it moves 150 to the right.
  ImGui::SetCursorPos(ImVec2(at.x + std::max(0.0f, (avail.x - size.x) * 0.5f),
                             at.y + std::max(0.0f, (height - size.y) * 0.5f)));
  weak_text(text);
  probe_last_item(text);
}

// Keeps the next header item on this row when it fits, else starts a row:
// a narrow main area wraps the header instead of cutting its buttons off.
void same_row_if_fits(float width) {
  // SameLine comes first because it puts the cursor behind the previous item, so the available
  // width is what is left of that row. Call this straight after one item and before the next.
  ImGui::SameLine();
  if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
}

void header_row(BoardState& board) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 6.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().strong_text));
  ImGui::TextUnformatted("Mission Board");
  ImGui::PopStyleColor();
  const std::string blueprint = icon_label(0xE278, "Blueprint");
  same_row_if_fits(ImGui::CalcTextSize(blueprint.c_str()).x);
  // The explicit size keeps the entry as wide as its text; a Selectable of zero width would take
  // the rest of the row and push the next item down.
  if (ImGui::Selectable(blueprint.c_str(), !board.kanban_mode, 0, ImGui::CalcTextSize(blueprint.c_str())))
    board.kanban_mode = false;
  probe_last_item("Blueprint");
  const std::string kanban = icon_label(0xE464, "Kanban");
  same_row_if_fits(ImGui::CalcTextSize(kanban.c_str()).x);
  if (ImGui::Selectable(kanban.c_str(), board.kanban_mode, 0, ImGui::CalcTextSize(kanban.c_str())))
    board.kanban_mode = true;
  probe_last_item("Kanban");
  const std::string counts = fmt::format("{} {} shown \xC2\xB7 {} total", count_visible_missions(board),
                                         "missions", board.missions.size());
  same_row_if_fits(ImGui::CalcTextSize(counts.c_str()).x);
  // Narrower than the counts themselves, they wrap rather than run off.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(counts.c_str());
  ImGui::PopTextWrapPos();
  probe_last_item(counts);
  if (!board.kanban_mode) {
    same_row_if_fits(button_width(icon_label(0xE0A2, "Fit")));
    if (ImGui::Button(icon_label(0xE0A2, "Fit").c_str())) board.fit_requested = true;
    probe_last_item("Fit");
    board_hover_text("Fit all cards in view");
  }
  same_row_if_fits(button_width(icon_label(0xE094, "Reload")));
  // The refresh has already run this frame, so the reading starts with the next one.
  if (ImGui::Button(icon_label(0xE094, "Reload").c_str())) forget_board_workspace(board);
  probe_last_item("Reload");
  board_hover_text("Reload missions from disk");
  ImGui::PopStyleVar();
}

void assignee_line(const BoardState& board, const Quest& q) {
  if (!q.assigned_agent) {
    weak_text("unassigned");
    return;
  }
  const auto agent = board.roster.find(*q.assigned_agent);
  // An id the roster does not know draws no line at all, unlike a mission without an agent.
  if (agent == board.roster.end()) return;
  coloured_text(rgb(90, 209, 230), fmt::format("{} {}", kanban_class_glyph(agent->second.agent_class),
                                               agent->second.display_name));
}

void kanban_card(BoardState& board, const Quest& q, std::optional<BoardAction>& action) {
  // Scopes the widget ids to this mission, since cards of a column repeat the same button labels.
  ImGui::PushID(q.id.c_str());
  CardFrame frame;
  frame.inner_margin = 7.0f;
  frame.fill = widget_colours().card;
  frame.stroke = Rgba{0, 0, 0, 0};
  const std::string name = fold_text_for_ui_font(q.name);
  (void)framed_card(frame, 168.0f, [&] {
    ImGui::TextWrapped("%s", name.c_str());
    assignee_line(board, q);
    const std::vector<KanbanButton> buttons = kanban_card_buttons(q);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      if (i > 0) ImGui::SameLine();
      if (ImGui::SmallButton(fmt::format("{}##kanban{}", buttons[i].label, i).c_str()))
        action = buttons[i].action;
      probe_last_item(fmt::format("Kanban {} {}", buttons[i].label, q.name));
      if (buttons[i].hover) board_hover_text(*buttons[i].hover);
    }
  });
  // framed_card ends with a Dummy of the card's size, so the probe, the hover test, the
  // double-click and the context menu below all work on the whole card. An item submitted in
  // between would take their place.
  probe_last_item("Kanban card " + q.name);
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    board_hover_text("Double-click to open details");
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) action = board_action::Select{q.id};
  }
  const MissionMenuChoice menu = mission_context_menu(q);
  if (menu.open_details) action = board_action::Select{q.id};
  // Written last, so a menu choice wins over a button or double-click of the same card in this
  // frame.
  if (menu.action) action = menu.action;
  ImGui::PopID();
}

}  // namespace

std::optional<BoardAction> show_kanban_columns(BoardState& board, float height) {
  std::optional<BoardAction> action;
  const std::string query = board_search_query(board);
  const float column_height = std::max(height, 120.0f);
  bool first = true;
  for (const BoardColumnBucket& bucket : board.columns) {
    // Pointers into the bucket stay valid through the loop because the cards only record an action
    // and leave board.columns alone.
    std::vector<const Quest*> shown;
    for (const Quest& q : bucket.missions) {
      if (mission_visible_under_filters(board, q) && mission_matches_filter(q, query)) shown.push_back(&q);
    }
    // Skipped before `first` is cleared, so a hidden column neither leaves a gap nor puts a
    // SameLine before the first drawn one.
    if (shown.empty()) continue;
    if (!first) ImGui::SameLine();
    first = false;
    const std::string label(kanban_column_label(bucket.column));
    ImGui::BeginChild(("##kanban_" + label).c_str(), ImVec2(190.0f, column_height), false);
    const std::string heading = fmt::format("{} ({})", label, shown.size());
    coloured_text(kanban_column_colour(bucket.column), heading);
    probe_last_item("Kanban column " + heading);
    ImGui::Separator();
    for (const Quest* q : shown) kanban_card(board, *q, action);
    ImGui::EndChild();
  }
  return action;
}

void show_board_tab(BoardState& board, const BoardJobs& jobs, const std::optional<fs::path>& root,
                    const BoardTabContext& ctx) {
  const PerfSpan span("board.tab");
  if (!root) {
    weak_text_centred("Open a folder to use the mission board.", ImGui::GetContentRegionAvail().y);
    return;
  }
  (void)refresh_board_if_stale(board, jobs, *root);
  if (ctx.avatars) ensure_roster_avatars(board, *ctx.avatars, *root);
  header_row(board);
  // The notice and the error wrap at the area's edge: a long hygiene line
  // reads whole instead of running under the agent column.
  ImGui::PushTextWrapPos(0.0f);
  if (board.notice) {
    coloured_text(rgb(57, 217, 138), *board.notice);
    probe_last_item("Board notice");
  }
  if (board.error) {
    coloured_text(rgb(255, 107, 107), *board.error);
    probe_last_item("Board error");
  }
  ImGui::PopTextWrapPos();
  std::optional<BoardAction> action;
  if (!board.kanban_mode) {
    if (ctx.blueprint) {
      action = ctx.blueprint(board);
    } else {
      weak_text_centred("Switch to Kanban to see the missions.", ImGui::GetContentRegionAvail().y);
    }
  } else {
    const bool none = count_visible_missions(board) == 0;
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // Leaves two text lines below the scroll area for the message when nothing is shown: 600
    // available and lines of 20 give 560.
    const float height = ImGui::GetContentRegionAvail().y - (none ? line * 2.0f : 0.0f);
    ImGui::BeginChild("##kanban_scroll", ImVec2(0, std::max(height, 120.0f)), false,
                      ImGuiWindowFlags_HorizontalScrollbar);
    action = show_kanban_columns(board, ImGui::GetContentRegionAvail().y);
    ImGui::EndChild();
    if (none) weak_text_centred("No missions match the current search/status filters.", line);
  }
  // A frame without an action leaves an earlier pending one in place.
  if (action) board.pending_action = std::move(action);
}

}  // namespace mossvane
