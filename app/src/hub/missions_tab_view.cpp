/*
 * Draws the Missions tab: a two-way mode switch, then either the mission list or the campaign
 * cards, with the planner and delete dialogs on top. The board state is shared by the whole tab;
 * filters and dialogs change it directly, while slower work goes through the jobs or is handed
 * back in the output. A campaign card is planned before it is drawn: the plan reserves a height
 * for each row, and the drawing must step through those same rows in the same order. That
 * reservation lets cards outside the view be replaced by blank room.
 */
#include "hub/missions_tab_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "base/perf.hpp"
#include "base/text_util.hpp"
#include "base/utf8.hpp"
#include "board/board_model.hpp"
#include "board/board_widget_rules.hpp"
#include "board/board_widgets.hpp"
#include "board/campaign_rows.hpp"
#include "board/mission_list_view.hpp"
#include "board/mission_pickers.hpp"
#include "brain/campaign_dispatch.hpp"
#include "brain/campaign_display.hpp"
#include "brain/missions.hpp"
#include "hub/hub_fields.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/modal.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_widgets.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/text_rules.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDeleteModalId = "delete_campaign_modal";
// Indexed by column number, the same index that picks a column's filter and is cast to
// `BoardColumn`. A new or moved column needs its name at the matching place here.
constexpr const char* kColumnNames[] = {"Hailing", "Assigned", "In progress", "Review",
                                        "Done",    "Blocked",  "Aborted"};
// The order ties each chip to its place in `campaign_status_filters`; moving an entry would make a
// chip switch another status's filter.
constexpr CampaignState kStatuses[] = {
    CampaignState::Planning,  CampaignState::Running, CampaignState::Paused, CampaignState::ReadyForReview,
    CampaignState::Promoting, CampaignState::Done,    CampaignState::Aborted};

// Draws the two mode buttons side by side, then a rule under them with a thicker bar below the
// selected one. The badge carries the review count and is left out at zero.
void header(BoardState& board) {
  const std::uint32_t reviews = review_count(board);
  const std::optional<std::uint64_t> badge =
      reviews > 0 ? std::optional<std::uint64_t>(reviews) : std::nullopt;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImVec2 selected_min, selected_max;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, ImGui::GetStyle().ItemSpacing.y));
  // The 4 here is the item spacing pushed just above, so two buttons and the gap fill the row: 304
  // units give 150 each. A very narrow tab still gets 40 each.
  const float tab_width = std::max(40.0f, (ImGui::GetContentRegionAvail().x - 4.0f) * 0.5f);
  if (board_subtab_button(!board.campaigns_tab, "Missions", std::nullopt, tab_width))
    board.campaigns_tab = false;
  probe_last_item("Missions mode");
  // When Campaigns is clicked in this frame, the Missions rectangle taken here is replaced by the
  // one taken after the second button. The bar thus follows the new mode at once, and the
  // rectangle is set in either mode.
  if (!board.campaigns_tab) selected_min = ImGui::GetItemRectMin(), selected_max = ImGui::GetItemRectMax();
  ImGui::SameLine();
  if (board_subtab_button(board.campaigns_tab, "Campaigns", badge, tab_width)) board.campaigns_tab = true;
  probe_last_item("Campaigns mode");
  if (badge) probe_last_item(fmt::format("Campaigns {}", *badge));
  if (board.campaigns_tab) selected_min = ImGui::GetItemRectMin(), selected_max = ImGui::GetItemRectMax();
  ImGui::PopStyleVar();
  // The header's bottom edge on a physical pixel, and the selected mode's bar.
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // A scale of zero would divide by zero below, so it counts as 1.
  const float scale =
      ImGui::GetIO().DisplayFramebufferScale.y > 0 ? ImGui::GetIO().DisplayFramebufferScale.y : 1.0f;
  // Rounds down to a physical pixel and then moves to its centre. At scale 2 an edge of 30.3
  // becomes 33.3 with the gap, 66 in pixels, and 33.25 in the end.
  const float y = std::floor((selected_max.y + 3.0f) * scale) / scale + 0.5f / scale;
  const float right = start.x + ImGui::GetContentRegionAvail().x;
  dl.AddLine(ImVec2(start.x, y), ImVec2(right, y), im_colour(widget_colours().weak_text), 1.0f);
  dl.AddRectFilled(ImVec2(selected_min.x + 1.0f, y - 2.0f), ImVec2(selected_max.x - 1.0f, y),
                   im_colour(rgb(0x5a, 0xd1, 0xe6)));
  ImGui::Dummy(ImVec2(0, 6));
}

// The notice and the error are independent and may both show. Drawing does not clear them, and
// both list modes call this.
void message_lines(const BoardState& board) {
  if (board.notice) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(rgb(57, 217, 138)));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(board.notice->c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    probe_last_item("Board notice");
  }
  if (board.error) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(rgb(255, 107, 107)));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(board.error->c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    probe_last_item("Board error");
  }
}

// A filter chip: its text in its colour while on, weak while off.
bool filter_chip(const std::string& label, bool on, Rgba colour, ImVec2 padding) {
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, padding);
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(on ? colour : widget_colours().weak_text));
  // An unselected chip has a transparent fill, so only its weak text shows until the pointer
  // brings up the hover tint.
  ImGui::PushStyleColor(ImGuiCol_Button, im_colour(on ? scale_color(colour, 0.18f) : Rgba{0, 0, 0, 0}));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, im_colour(scale_color(colour, 0.28f)));
  const bool clicked = ImGui::Button(label.c_str());
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar();
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return clicked;
}

// Puts the next chip beside the one before when it fits inside the tab,
// else lets it start a new line: every chip stays where it can be seen and
// clicked at any sidebar width.
void chip_flow(bool first, const std::string& label, ImVec2 padding) {
  if (first) return;
  // Measures the text without its "##" suffix, as the button shows it. The padding must be the one
  // later given to `filter_chip`, or the measured width would not be the drawn one.
  const float width = ImGui::CalcTextSize(label.c_str(), nullptr, true).x + padding.x * 2;
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  // Reads the last item's rectangle, so nothing may be drawn between the previous chip and this
  // call. A chip ending at 200, with a gap of 6 and a next chip 46 wide, needs 252: with the edge
  // at 300 it stays on the line, with the edge at 240 it wraps.
  if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= right) ImGui::SameLine();
}

void autonomy_row(BoardState& board, const BoardJobs& jobs, const fs::path& root) {
  // Taken before the button, so the wording and the probe names agree for the whole frame even if
  // the click changes the flag.
  const bool paused = board.autonomy_paused;
  const char* label = paused ? "Resume##autonomy" : "Pause##autonomy";
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(paused ? rgb(255, 180, 84) : rgb(57, 217, 138)));
  text_before_control(paused ? "Autonomy paused" : "Autonomy active", button_width(label));
  ImGui::PopStyleColor();
  probe_last_item(paused ? "Autonomy paused" : "Autonomy active");
  // Holds the button back while a change is being saved, so a second toggle cannot start on top of
  // it.
  ImGui::BeginDisabled(board.autonomy_saving);
  if (ImGui::SmallButton(label)) toggle_autonomy(board, jobs, root);
  ImGui::EndDisabled();
  probe_last_item(paused ? "Resume autonomy" : "Pause autonomy");
}

// Draws the controls from top to bottom and the rows last, so a search or a chip clicked in this
// frame already applies to the rows under it.
void mission_list(BoardState& board, const BoardJobs& jobs, const fs::path& root) {
  autonomy_row(board, jobs, root);
  ImGui::Separator();
  hub_text_field("##mission_query", "Search missions\xE2\x80\xA6", board.search);
  const std::string counts = fmt::format("{} {} shown \xC2\xB7 {} total", count_visible_missions(board),
                                         "missions", board.missions.size());
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  text_before_control(counts, button_width("Reload##board"));
  ImGui::PopStyleColor();
  probe_last_item("Mission counts " + counts);
  // This call gets the board alone, without the jobs. The refresh of a stale board, which does
  // take the jobs, stands at the start of `show_missions_tab`.
  if (ImGui::SmallButton("Reload##board")) forget_board_workspace(board);
  probe_last_item("Reload missions");
  hub_weak_label("Showing active work by default. Turn on Done/Aborted when you need the archive.");
  // The spacing must be pushed before the chips, because `chip_flow` counts it when it decides
  // whether the next one fits.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 6.0f));
  const ImVec2 kColumnChipPadding(8.0f, 3.0f);
  for (std::size_t c = 0; c < kBoardColumnCount; ++c) {
    // The "##column" suffix keeps these IDs apart from other items with the same visible text,
    // while the probe uses the plain name.
    const std::string chip = fmt::format("{}##column", kColumnNames[c]);
    chip_flow(c == 0, chip, kColumnChipPadding);
    if (filter_chip(chip, board.column_filters[c], kanban_column_colour(static_cast<BoardColumn>(c)),
                    kColumnChipPadding)) {
      board.column_filters[c] = !board.column_filters[c];
    }
    probe_last_item(fmt::format("Column chip {}", kColumnNames[c]));
  }
  chip_flow(false, "Archived##column", kColumnChipPadding);
  const bool archived_clicked =
      filter_chip("Archived##column", board.show_archived, rgb(57, 217, 138), kColumnChipPadding);
  ImGui::PopStyleVar();
  // The flag changes after the chip and its styles are finished. Neither the pop nor this line
  // draws an item, so the probe and the tooltip below still refer to the chip.
  if (archived_clicked) board.show_archived = !board.show_archived;
  probe_last_item("Column chip Archived");
  if (ImGui::IsItemHovered()) show_tooltip("Show archived (cleaned-up) missions so you can restore them");
  if (const std::uint32_t n = cleanup_count(board); n > 0) {
    const std::string label = fmt::format("Clean up {} completed", n);
    // The click only leaves an action on the board; no mission is archived while the list is being
    // drawn.
    if (ImGui::Button(label.c_str())) board.pending_action = board_action::ArchiveFinished{};
    probe_last_item(label);
    if (ImGui::IsItemHovered()) {
      show_tooltip(
          "Archive all Done + Aborted missions off the board. They're kept and restorable from the "
          "Archived filter \xE2\x80\x94 never deleted.");
    }
  }
  message_lines(board);
  ImGui::Separator();
  const std::string query = board_search_query(board);
  ImGui::BeginChild("##mission_rows", ImVec2(0, 0), false);
  // The list reports what was clicked, and that is applied after the child region ends, so the
  // board does not change under the rows being drawn.
  MissionListOutcome outcome = show_sidebar_mission_list(board, query);
  ImGui::EndChild();
  apply_mission_list_outcome(board, std::move(outcome));
}

// A frame drawn behind a group of items once their size is known.
struct FramedGroup {
  // The frame's outer top-left corner on the screen; the contents start inside it by the padding.
  ImVec2 min;
  ImVec2 pad;
};
// Opens a frame whose size is not known yet. The contents go to the upper draw channel, leaving
// the lower one for the fill and border. ImGui does not support nested channel splits, so frames
// in one window must follow each other, and each needs its `end_framed_group`.
FramedGroup begin_framed_group(ImVec2 pad) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.ChannelsSplit(2);
  dl.ChannelsSetCurrent(1);
  FramedGroup g{ImGui::GetCursorScreenPos(), pad};
  ImGui::SetCursorScreenPos(ImVec2(g.min.x + pad.x, g.min.y + pad.y));
  ImGui::BeginGroup();
  return g;
}
// Closes what `begin_framed_group` opened. The group's measured size sets the height, and the
// width grows when the contents need more than was asked.
void end_framed_group(const FramedGroup& g, float width, Rgba fill, Rgba stroke, float stroke_width,
                      float radius) {
  ImGui::EndGroup();
  const ImVec2 inner_max = ImGui::GetItemRectMax();
  // From x 10 with a width of 200 and a padding of 8, contents ending at 190 leave the edge at
  // 210, while contents ending at 215 push it to 223.
  const ImVec2 max(std::max(g.min.x + width, inner_max.x + g.pad.x), inner_max.y + g.pad.y);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.ChannelsSetCurrent(0);
  dl.AddRectFilled(g.min, max, im_colour(fill), radius);
  dl.AddRect(g.min, max, im_colour(stroke), radius, 0, stroke_width);
  dl.ChannelsMerge();
  // Goes back and lays one blank item over the whole frame, so layout continues below it and a
  // following probe gets the frame's rectangle, not that of the last item inside.
  ImGui::SetCursorScreenPos(g.min);
  ImGui::Dummy(ImVec2(max.x - g.min.x, max.y - g.min.y));
}

// Lists the leftover worktrees with a two-step removal: Remove asks, and the question in the row
// confirms or cancels. It draws nothing when there are none.
void leftover_strip(BoardState& board, const BoardJobs& jobs, const fs::path& root) {
  if (board.orphan_worktrees.empty()) return;
  const Rgba accent = rgb(216, 162, 0);
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(accent));
  ImGui::TextUnformatted("\xEE\x93\xA0 Orphan campaign worktrees");
  ImGui::PopStyleColor();
  probe_last_item("Orphan campaign worktrees");
  ImGui::PushTextWrapPos(0.0f);
  hub_weak_label(
      "Leftover integration trees from Done/Aborted campaigns. Remove frees disk like a successful promote "
      "cleanup.");
  ImGui::PopTextWrapPos();
  std::optional<OrphanWorktree> asked;
  for (const OrphanWorktree& w : board.orphan_worktrees) {
    // The buttons carry the same text in each row, so the worktree's path keeps their IDs apart.
    ImGui::PushID(w.path.string().c_str());
    const std::string label = clip_with_ellipsis(leftover_label(w), 42);
    const char* remove = "\xEE\x92\xA6 Remove";
    // The button's left edge is fixed first, and the label must end before it. The buttons thus
    // line up whatever the length of the names.
    const float remove_x = control_start_x(button_width(remove));
    text_before(label, remove_x);
    probe_last_item("Leftover " + w.branch);
    if (ImGui::IsItemHovered()) show_tooltip("%s\n%s", w.path.string().c_str(), w.branch.c_str());
    same_line_at_screen_x(remove_x);
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(rgb(255, 107, 107)));
    ImGui::BeginDisabled(board.worktree_removing);
    // Keeps a copy of the row's worktree; the question is put to the board after the loop, so it
    // first appears in the next frame.
    if (ImGui::SmallButton(remove)) asked = w;
    ImGui::EndDisabled();
    ImGui::PopStyleColor();
    probe_last_item("Remove leftover " + w.branch);
    if (ImGui::IsItemHovered()) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      show_tooltip("Force-remove this leftover campaign worktree and its branch");
    }
    // The second confirmation sits in the row it belongs to.
    if (board.pending_worktree_removal == w) {
      ImGui::PushTextWrapPos(0.0f);
      ImGui::PushStyleColor(ImGuiCol_Text, im_colour(rgb(255, 180, 84)));
      ImGui::TextUnformatted(worktree_removal_question(w).c_str());
      ImGui::PopStyleColor();
      ImGui::PopTextWrapPos();
      probe_last_item("Leftover removal question");
      ImGui::PushStyleColor(ImGuiCol_Button, im_colour(scale_color(rgb(255, 107, 107), 0.6f)));
      if (ImGui::SmallButton("Remove for good")) confirm_worktree_removal(board, jobs, root);
      ImGui::PopStyleColor();
      probe_last_item("Confirm leftover removal");
      ImGui::SameLine();
      if (ImGui::SmallButton("Keep it")) cancel_worktree_removal(board);
      probe_last_item("Keep leftover");
    }
    ImGui::PopID();
  }
  if (asked) ask_worktree_removal(board, *asked);
  ImGui::Dummy(ImVec2(0, 4));
}

// Runs the delete dialog while a campaign waits for deletion. The dialog only settles two flags,
// `open` and `confirmed`; what they mean for the board is decided after the window has been drawn.
void delete_confirmation(BoardState& board, std::optional<CampaignAction>& campaign_action) {
  bool open = board.pending_campaign_delete.has_value();
  bool confirmed = false;
  ModalSizeLimits limits;
  limits.min_width = 420;
  limits.max_width = 420;
  limits.max_height = 0;
  limits.default_width = 420;
  limits.default_height = 0;
  limits.resizable = false;
  const std::string title =
      board.pending_campaign_delete ? board.pending_campaign_delete->second : std::string();
  show_modal_window(
      kDeleteModalId, limits,
      [&](bool* still_open) {
        ModalTitleResponse r = draw_modal_title_bar_str("Delete campaign", still_open);
        const Rgba red = rgb(255, 107, 107);
        const Rgba amber = rgb(255, 180, 84);
        ImDrawList& dl = *ImGui::GetWindowDrawList();
        // The badge.
        const ImVec2 badge = ImGui::GetCursorScreenPos();
        const ImVec2 icon = ImGui::CalcTextSize("\xEE\x93\xA2");
        const ImVec2 badge_max(badge.x + icon.x + 16, badge.y + icon.y + 12);
        dl.AddRectFilled(badge, badge_max, im_colour(scale_color(red, 0.16f)), 8.0f);
        dl.AddRect(badge, badge_max, im_colour(scale_color(red, 0.8f)), 8.0f, 0, 1.0f);
        dl.AddText(ImVec2(badge.x + 8, badge.y + 6), im_colour(red), "\xEE\x93\xA2");
        ImGui::Dummy(ImVec2(badge_max.x - badge.x, badge_max.y - badge.y));
        ImGui::SameLine();
        ImGui::BeginGroup();
        ImGui::TextUnformatted("Delete this campaign?");
        ImGui::PushTextWrapPos(392.0f);
        ImGui::TextUnformatted("This removes the campaign and every mission in it.");
        ImGui::PopTextWrapPos();
        ImGui::EndGroup();
        // The warning box needs its contents' height before its background can be drawn, so it
        // uses the same deferred frame as the campaign cards.
        const FramedGroup frame = begin_framed_group(ImVec2(10, 8));
        ImGui::PushStyleColor(ImGuiCol_Text, im_colour(amber));
        ImGui::TextUnformatted("\xEE\x92\xA6");
        ImGui::SameLine();
        ImGui::BeginGroup();
        ImGui::TextUnformatted("Campaign selected for deletion");
        ImGui::PopStyleColor();
        ImGui::PushTextWrapPos(360.0f);
        ImGui::TextUnformatted(title.c_str());
        probe_last_item("Delete campaign title");
        ImGui::PushStyleColor(ImGuiCol_Text, im_colour(red));
        ImGui::TextUnformatted("This cannot be undone; its missions leave the board too.");
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
        ImGui::EndGroup();
        end_framed_group(frame, 392.0f, widget_colours().card, scale_color(amber, 0.55f), 1.0f, 7.0f);
        ImGui::Separator();
        const float gap = ImGui::GetStyle().ItemSpacing.x;
        ImGui::SetCursorPosX(
            std::max(ImGui::GetCursorPosX(), ImGui::GetCursorPosX() + 392.0f - 132.0f - 86.0f - gap));
        if (ImGui::Button("Cancel##confirm_campaign", ImVec2(86, 28))) *still_open = false;
        probe_last_item("Cancel delete campaign");
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Button, im_colour(red));
        ImGui::PushStyleColor(ImGuiCol_Text, im_colour(rgb(14, 20, 26)));
        if (ImGui::Button("\xEE\x92\xA6  Delete campaign##confirm_campaign", ImVec2(132, 28))) {
          // Closing alone would count as a cancel, so the confirmation is recorded together with
          // the close.
          confirmed = true;
          *still_open = false;
        }
        ImGui::PopStyleColor(2);
        probe_last_item("Confirm delete campaign");
        return r;
      },
      &open);
  // Cancel, confirm and the title bar's close meet here. Without a pending deletion `open` is
  // false from the start, so the first check keeps idle frames from finishing anything.
  if (board.pending_campaign_delete && !open) finish_campaign_delete(board, campaign_action, confirmed);
}

// Gives each action a fixed word for the probe names, independent of the label on the button. The
// switch has no default, so a compiler that checks enum switches can point out a new action; until
// it has a case it would read "Delete".
const char* campaign_button_word(CampaignCardAction kind) {
  switch (kind) {
    case CampaignCardAction::OpenReport:
      return "View report";
    case CampaignCardAction::LaunchToTest:
      return "Launch";
    case CampaignCardAction::Ship:
      return "Ship";
    case CampaignCardAction::Abort:
      return "Cancel";
    case CampaignCardAction::Start:
      return "Start";
    case CampaignCardAction::Resume:
      return "Resume";
    case CampaignCardAction::Delete:
      break;
  }
  return "Delete";
}

}  // namespace

// Stands between the two unnamed namespaces, so it has external linkage, unlike the helpers around
// it.
ImU32 campaign_header_hover_fill() { return im_colour(scale_color(widget_colours().selection_fill, 0.12f)); }

namespace {

// The values go in by position: text line, framed control, line plus 4, and the vertical spacing.
// A line of 14 gives 18 for the third. `CardRows` steps by the same spacing, so the style must not
// change between planning and drawing.
CampaignCardMetrics campaign_card_metrics() {
  const float line = ImGui::GetTextLineHeight();
  return CampaignCardMetrics{line, ImGui::GetFrameHeight(), line + 4.0f, ImGui::GetStyle().ItemSpacing.y};
}

// What a card shows and the room it takes, known before it is drawn.
struct CampaignCardPlan {
  float width = 0;  // the frame's
  // The room inside the frame: its width less 8 of padding on each side.
  float inner = 0;
  bool shipping = false;
  CampaignPlacement placement;
  std::vector<CampaignCardButton> buttons;
  std::vector<float> button_widths;
  // Goes in step with `buttons` and `button_widths`; true means that the button opens a new row.
  std::vector<bool> row_starts;
  std::vector<float> rows;  // each row's height, top to bottom
  std::string failure;      // the last ship's failure, wrapped under the buttons
  bool approach_below = false;
  float height = 0;
};

// Measures with the current font and style and draws nothing, so it can run for cards outside the
// view too. Whatever makes `campaign_card` add or drop a row must be reflected in the shape built
// here, or the drawing and the reserved height part ways.
CampaignCardPlan plan_campaign_card(BoardState& board, const BoardJobs& jobs, const fs::path& root,
                                    const CampaignRow& row) {
  const Campaign& c = row.campaign;
  CampaignCardPlan plan;
  // With 300 units available the card is 288 wide and 272 inside. The lower limits keep the sizes
  // usable in a very narrow tab.
  plan.width = std::max(0.0f, ImGui::GetContentRegionAvail().x - 12.0f);
  plan.inner = std::max(1.0f, plan.width - 16.0f);
  // Either sign is enough: a ship job held by the board, or a stored status that says promoting.
  plan.shipping = board.ship_jobs.count(c.id) > 0 || c.status == CampaignState::Promoting;
  plan.placement = campaign_placement(board, jobs, root, c);
  plan.buttons = campaign_card_buttons(row, plan.placement.isolated, plan.shipping, plan.width);
  for (const CampaignCardButton& b : plan.buttons)
    plan.button_widths.push_back(ImGui::CalcTextSize(b.label.c_str()).x +
                                 ImGui::GetStyle().FramePadding.x * 2);
  plan.row_starts = campaign_button_row_starts(plan.button_widths, plan.inner);
  CampaignCardShape shape;
  shape.shipping = plan.shipping;
  shape.goal = !trim_unicode(c.goal).empty();
  shape.reason = !row.display.reason.empty();
  // Each true entry starts a row, so counting them gives the number of button rows: true, false,
  // true is two rows.
  shape.button_rows =
      static_cast<std::size_t>(std::count(plan.row_starts.begin(), plan.row_starts.end(), true));
  {
    // Where the work lands, with the approach chip beside it while both fit
    // the card's width, else the chip on a row of its own under it.
    const CampaignShipLabels labels =
        campaign_ship_labels(c.id, plan.placement.isolated, plan.placement.worktree, board.checkout_branch);
    const float label_w = ImGui::CalcTextSize(labels.target.c_str()).x;
    const float chip_w = board_chip_width(labels.approach_word);
    // With 272 inside, a label of 150, a gap of 8 and a chip of 60 need 218 and share a row; a
    // label of 220 needs 288 and sends the chip below.
    plan.approach_below = label_w + ImGui::GetStyle().ItemSpacing.x + chip_w > plan.inner;
    shape.approach_below = plan.approach_below;
  }
  if (auto failure = board.ship_failures.find(c.id); failure != board.ship_failures.end()) {
    plan.failure = campaign_ship_failure_text(failure->second);
    const float line = std::max(1.0f, ImGui::GetTextLineHeight());
    const float tall = ImGui::CalcTextSize(plan.failure.c_str(), nullptr, false, plan.inner).y;
    // Turns the wrapped height back into lines: 42 at a line height of 14 is 3. Rounding absorbs
    // small font fractions, and a failure takes at least one line.
    shape.failure_lines = static_cast<std::size_t>(std::max(1.0f, std::round(tall / line)));
  }
  const CampaignCardMetrics metrics = campaign_card_metrics();
  // The row list and the total height come from the same shape and metrics, so the frame's
  // reserved height agrees with its rows.
  plan.rows = campaign_card_rows(shape, metrics);
  plan.height = campaign_card_height(shape, metrics);
  return plan;
}

// Each row starts where the reservation put it, whatever the one above
// drew.
class CardRows {
 public:
  // Takes the cursor as the first row's corner, so it must be made after the frame has been opened
  // and moved the cursor in by its padding.
  CardRows(const std::vector<float>& rows, float spacing)
      : rows_(rows),
        spacing_(spacing),
        x_(ImGui::GetCursorScreenPos().x),
        y_(ImGui::GetCursorScreenPos().y) {}
  void next() {
    // With rows of 14 and 18, a spacing of 4 and a start at 100, the next rows begin at 118 and
    // 140. There is no bounds check: each call uses up one reserved row, so there must be one
    // left.
    y_ += rows_[i_++] + spacing_;
    ImGui::SetCursorScreenPos(ImVec2(x_, y_));
  }

 private:
  // A reference, so the plan must outlive this object.
  const std::vector<float>& rows_;
  float spacing_;
  float x_, y_;
  std::size_t i_ = 0;
};

// Draws one card in the order in which its rows were reserved, moving on with `rows.next()` after
// each. Route changes go through the jobs at once, while button clicks go through
// `click_campaign_button`, which may fill the output's action.
void campaign_card(BoardState& board, const BoardJobs& jobs, const fs::path& root, const CampaignRow& row,
                   const CampaignCardPlan& plan, float pulse, MissionsTabOutput& out) {
  const Campaign& c = row.campaign;
  const float width = plan.width;
  const float inner = plan.inner;
  const bool shipping = plan.shipping;
  const Rgba status = campaign_chip_colour(c.status, row.live);
  const SignalColours& signals = widget_colours().signals;
  ImGui::PushID(c.id.c_str());
  const float stroke = row.live ? 1.5f : row.blocked > 0 ? 1.2f : 1.0f;
  // A live campaign outranks a blocked one. Its border follows the pulse from 0.4 of the status
  // colour at pulse 0 to full at 1, with 0.7 halfway.
  const Rgba border = row.live          ? scale_color(status, pulse * 0.6f + 0.4f)
                      : row.blocked > 0 ? scale_color(signals.notice, 0.75f)
                                        : widget_colours().separator;
  const FramedGroup frame = begin_framed_group(ImVec2(8, kCampaignCardPadY));
  CardRows rows(plan.rows, ImGui::GetStyle().ItemSpacing.y);
  // Header: dot, title, counts; a click shows the campaign's missions.
  // The title gives way to the counts at the row's right end.
  const std::string counts = fmt::format("{}/{}", row.done, row.total);
  const float counts_w = ImGui::CalcTextSize(counts.c_str()).x;
  const std::string whole_title = fold_text_for_ui_font(c.title);
  // Of 272 inside, the dot takes 14, counts 24 wide take their share and the gap 8, which leaves
  // 226 for the title.
  const std::string title =
      text_cut_to(ImGui::GetFont(), ImGui::GetFontSize(), whole_title,
                  std::max(1.0f, inner - 14.0f - counts_w - ImGui::GetStyle().ItemSpacing.x));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + 5, at.y + ImGui::GetTextLineHeight() * 0.5f),
                                              4.0f, im_colour(status));
  ImGui::SetCursorScreenPos(ImVec2(at.x + 14, at.y));
  const ImU32 hover_fill = campaign_header_hover_fill();
  // Hovered and pressed share one fill, so the row does not change colour during a click.
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, hover_fill);
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, hover_fill);
  // The title is cut to the room its counts leave, which a finished mission
  // changes: the row is known by its id alone, so such a change between the
  // press and the release keeps the click.
  if (ImGui::Selectable(fmt::format("{}###title", title).c_str(), false, 0, ImVec2(inner - 14, 0))) {
    focus_board_campaign(board, c.id);
  }
  ImGui::PopStyleColor(2);
  probe_last_item("Campaign row " + c.title);
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (title != whole_title) {
      show_tooltip("%s\nShow this campaign's missions on the board", whole_title.c_str());
    } else {
      show_tooltip("Show this campaign's missions on the board");
    }
  }
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), inner - counts_w + 8.0f));
  ImGui::TextUnformatted(counts.c_str());
  rows.next();
  // Chips.
  const auto [state_word, state_colour] = campaign_state_chip(c.status, row.live, row.asking);
  // Chips keep inside the card, cut when the narrow list leaves no room.
  const float card_right = at.x + inner;
  // The room left is measured from the cursor to the card's edge, and again for each later chip,
  // so every chip in the row stops at the same edge.
  board_chip(state_word, state_colour, card_right - ImGui::GetCursorScreenPos().x);
  probe_last_item(fmt::format("Chip {}", state_word));
  const bool active = c.status == CampaignState::Planning || c.status == CampaignState::Running ||
                      c.status == CampaignState::Paused;
  auto chip = [card_right](const std::string& text, Rgba colour) {
    ImGui::SameLine(0, 5);
    board_chip(text, colour, card_right - ImGui::GetCursorScreenPos().x);
    probe_last_item("Chip " + text);
  };
  if (shipping) chip("shipping", signals.live);
  // Liveness alone is not enough: the chip is kept for campaigns that are planning, running or
  // paused.
  if (row.live && active) chip("driving now", signals.info);
  if (row.blocked > 0) chip(fmt::format("{} blocked", row.blocked), signals.notice);
  rows.next();
  // A campaign that waits says why and what moves it on.
  if (!row.display.reason.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
    const bool cut = text_before(row.display.reason, at.x + inner);
    ImGui::PopStyleColor();
    probe_last_item("Campaign waits " + c.title + ": " + row.display.reason);
    if (cut && ImGui::IsItemHovered()) show_tooltip("%s", row.display.reason.c_str());
    rows.next();
  }
  if (shipping) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(signals.live));
    ImGui::TextUnformatted("Shipping \xE2\x80\x94 fmt + check. Stay on this card until it finishes.");
    ImGui::PopStyleColor();
    rows.next();
  }
  // The same trimmed test as in the plan, so a goal of blanks alone neither reserves a row nor
  // draws one.
  if (const std::string_view goal = trim_unicode(c.goal); !goal.empty()) {
    const std::string whole_goal = fold_text_for_ui_font(goal);
    const std::string shown_goal = text_cut_to(ImGui::GetFont(), ImGui::GetFontSize(), whole_goal, inner);
    hub_weak_label(shown_goal);
    if (shown_goal != whole_goal && ImGui::IsItemHovered()) show_tooltip("%s", whole_goal.c_str());
    rows.next();
  }
  // Default model.
  hub_weak_label("Default model");
  rows.next();
  const std::optional<std::string> route = c.model_route;
  // A route of blanks alone counts as none and gets no Reset button.
  const bool resettable = route && !trim_unicode(*route).empty();
  const char* reset = "Reset##route";
  // The picker keeps inside the card, leaving the Reset button its room.
  const float picker_room =
      inner - (resettable ? button_width(reset) + ImGui::GetStyle().ItemSpacing.x : 0.0f);
  if (auto picked = route_picker("campaign_model_route", route, "Inherit assigned agent / app",
                                 board.model_options, picker_room)) {
    // Runs only when the picker returned a choice, so the route is not written on each frame.
    set_campaign_route(board, jobs, root, c.id, *picked);
  }
  if (resettable) {
    ImGui::SameLine();
    if (ImGui::SmallButton(reset)) set_campaign_route(board, jobs, root, c.id, std::nullopt);
    if (ImGui::IsItemHovered())
      show_tooltip("Clear the campaign default so missions inherit the assigned agent, then the app.");
  }
  rows.next();
  // Where the work lands.
  const CampaignPlacement& placement = plan.placement;
  const CampaignShipLabels labels =
      campaign_ship_labels(c.id, placement.isolated, placement.worktree, board.checkout_branch);
  // Follows the plan's decision and does not measure again, because the extra row exists only if
  // the plan reserved it.
  if (plan.approach_below) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
    const bool cut = text_before(labels.target, at.x + inner);
    ImGui::PopStyleColor();
    if (cut && ImGui::IsItemHovered()) show_tooltip("%s", labels.target.c_str());
    rows.next();
  } else {
    hub_weak_label(labels.target);
    ImGui::SameLine();
  }
  board_chip(labels.approach_word, placement.isolated ? signals.info : widget_colours().text,
             card_right - ImGui::GetCursorScreenPos().x);
  probe_last_item("Approach " + labels.approach_word);
  // Buttons, row by row as reserved.
  for (std::size_t i = 0; i < plan.buttons.size(); ++i) {
    const CampaignCardButton& b = plan.buttons[i];
    // A button that starts a row moves to the next reserved one; the others follow beside their
    // neighbour. This uses the same flags that were counted for the card's height.
    if (plan.row_starts[i]) {
      rows.next();
    } else {
      ImGui::SameLine(0, 5);
    }
    int colours = 0;
    // Accent wins over danger when a button has both. The count of pushed colours is kept so that
    // a plain button pops none.
    if (b.accent) {
      ImGui::PushStyleColor(ImGuiCol_Button, im_colour(status));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, im_colour(scale_color(status, 0.85f)));
      ImGui::PushStyleColor(ImGuiCol_Text, im_colour(rgb(14, 20, 26)));
      colours = 3;
    } else if (b.danger) {
      ImGui::PushStyleColor(ImGuiCol_Button, im_colour(scale_color(signals.error, 0.25f)));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, im_colour(scale_color(signals.error, 0.45f)));
      ImGui::PushStyleColor(ImGuiCol_Text, im_colour(signals.error));
      colours = 3;
    }
    ImGui::BeginDisabled(b.disabled);
    // The index in the ID keeps the buttons apart even if two labels are equal; the text after
    // "##" is not shown.
    const bool clicked = ImGui::Button(fmt::format("{}##b{}", b.label, i).c_str());
    ImGui::EndDisabled();
    if (colours) ImGui::PopStyleColor(colours);
    probe_last_item(fmt::format("{} campaign {}", campaign_button_word(b.kind), c.title));
    // Disabled buttons normally report no hover. The flag lets them show their tooltip too.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) show_tooltip("%s", b.hover.c_str());
    if (clicked) click_campaign_button(board, out.campaign_action, c, b.kind);
  }
  rows.next();
  if (!plan.failure.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(signals.error));
    // Wrap positions are local to the window, so the cursor is added. The resulting width is the
    // one the plan used to count the failure's lines.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner);
    ImGui::TextUnformatted(plan.failure.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    probe_last_item("Campaign ship failed " + c.title + ": " + plan.failure);
    rows.next();
  }
  // Progress: done, then blocked, over the rest.
  const ImVec2 bar(ImGui::GetCursorScreenPos().x, ImGui::GetCursorScreenPos().y + kCampaignCardBarRow - 6.0f);
  paint_split_progress_bar(*ImGui::GetWindowDrawList(), BoardRect{bar.x, bar.y, bar.x + inner, bar.y + 6},
                           row.done, row.blocked, row.total);
  probe_rect("Campaign progress " + c.title, Rect{bar.x, bar.y, bar.x + inner, bar.y + 6});
  // Painting and probing the bar take no layout room, so this item claims the row. The bar fills
  // its lowest 6 units.
  ImGui::Dummy(ImVec2(inner, kCampaignCardBarRow));
  end_framed_group(frame, width, widget_colours().card, border, stroke, 6.0f);
  probe_last_item("Campaign card " + c.title);
  ImGui::PopID();
}

// The missions agents drive now, in a strip whose border pulses: the
// agent, the mission and its status; a click centres the blueprint on it.
void live_swarm(BoardState& board, const std::vector<LiveRow>& live, float pulse) {
  const Rgba accent = rgb(90, 209, 230);
  // Scales the border colour between 0.4 and 1 for a pulse from 0 to 1; at the low end a channel
  // of 90 becomes 36.
  const float k = 0.4f + 0.6f * pulse;
  ImGui::PushStyleColor(ImGuiCol_Border, im_colour(Rgba{static_cast<std::uint8_t>(0x5a * k),
                                                        static_cast<std::uint8_t>(0xd1 * k),
                                                        static_cast<std::uint8_t>(0xe6 * k), 255}));
  const float line = std::max(14.0f, ImGui::GetTextLineHeight());
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  // One line is added for the heading. Three missions with a line of 14, a spacing of 4 and a
  // padding of 8 need 18 * 4 + 16 = 88, so the strip fits its rows without scrolling.
  const float height =
      (line + spacing) * static_cast<float>(live.size() + 1) + ImGui::GetStyle().WindowPadding.y * 2;
  ImGui::BeginChild("##live_strip", ImVec2(0, height), true, ImGuiWindowFlags_NoScrollbar);
  const float right = ImGui::GetWindowContentRegionMax().x;
  const std::string running = fmt::format("{} running", live.size());
  text_before_control("\xEE\x8B\x9E  Live swarm", ImGui::CalcTextSize(running.c_str()).x);
  probe_last_item("Live swarm");
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(accent));
  ImGui::TextUnformatted(running.c_str());
  ImGui::PopStyleColor();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  for (const LiveRow& row : live) {
    ImGui::PushID(row.mission_id.c_str());
    const auto [word, colour] = live_swarm_status(row.status, row.asking);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // The row's left edge in window coordinates, as `right` is too. Their difference is a plain
    // width, which can then be added to the screen position.
    const float x0 = ImGui::GetCursorPosX();
    dl.AddCircleFilled(ImVec2(start.x + 6.0f, start.y + line * 0.5f), 3.5f + 1.5f * pulse,
                       im_colour(scale_color(colour, 0.5f + 0.5f * pulse)));
    // The status word keeps the row's right end; the agent and the title
    // give way to it.
    const float word_x = control_start_x(ImGui::CalcTextSize(word.data(), word.data() + word.size()).x);
    ImGui::Dummy(ImVec2(12.0f, line));
    ImGui::SameLine();
    text_before(fmt::format("{} {}", row.glyph, row.agent_name), word_x);
    ImGui::SameLine();
    text_before(clip_with_ellipsis(row.title, 22), word_x);
    same_line_at_screen_x(word_x);
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
    ImGui::TextUnformatted(word.data(), word.data() + word.size());
    ImGui::PopStyleColor();
    // The whole row takes the click.
    const ImVec2 end(start.x + (right - x0), start.y + line);
    // Goes back over the text already drawn, so the click area covers the row. It takes its place
    // from `start`, not from how the text was cut.
    ImGui::SetCursorScreenPos(start);
    const bool clicked = ImGui::InvisibleButton("##live_row", ImVec2(std::max(1.0f, end.x - start.x), line));
    probe_last_item("Live mission " + row.title);
    if (ImGui::IsItemHovered()) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      dl.AddRectFilled(ImVec2(start.x - 3.0f, start.y - 1.0f), ImVec2(end.x + 3.0f, end.y + 1.0f),
                       im_colour(scale_color(accent, 0.12f)), 3.0f);
      show_tooltip("Focus this mission on the blueprint");
    }
    if (clicked) focus_live_mission(board, row.mission_id);
    ImGui::PopID();
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

// Below this height the heading, the search, the filters and the notices
// above the campaigns would leave the list less room than one campaign's
// card: they scroll with the list then, rather than stand over it.
constexpr float kCampaignListOneScrollHeight = 600.0f;

// The list's heading, search, filters and rows; the rows in a scrolling
// region of their own unless `one_scroll` (the caller's region holds it all).
void campaign_list_body(BoardState& board, const BoardJobs& jobs, const fs::path& root,
                        const MissionsTabContext& ctx, MissionsTabOutput& out, bool one_scroll) {
  // One pulse value serves the strip and the cards, so they brighten and fade together.
  const float pulse = campaign_pulse(ctx.now);
  const std::vector<LiveRow> live = live_rows(board);
  if (!live.empty()) {
    live_swarm(board, live, pulse);
    perf_count("campaign.live");
    // Keeps the animation going by asking for another frame; the interval depends on whether the
    // window has focus.
    request_repaint_after(campaign_repaint_ms(ctx.window_focused));
    ImGui::Dummy(ImVec2(0, 6));
  }
  const char* plan = "+  Plan a campaign";
  // The button stays beside the heading while the heading fits; in a
  // narrower tab it goes under it.
  const char* heading = "\xEE\x83\xB2  Campaigns";
  if (fits_before_control(heading, button_width(plan))) {
    text_before_control(heading, button_width(plan));
  } else {
    ImGui::TextUnformatted(heading);
  }
  probe_last_item("Campaigns heading");
  if (ImGui::Button(plan)) {
    // The planner dialog is drawn later in the same frame, so it appears at once.
    board.planner_open = true;
    out.plan_campaign = true;
  }
  probe_last_item("Plan a campaign");
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    show_tooltip("Describe a multi-mission goal; the agent decomposes and materializes it.");
  }
  message_lines(board);
  if (board.campaigns.empty()) {
    empty_state_block("\xEE\x89\x84", "No campaigns yet", "Plan one to run a multi-mission goal end to end.");
    probe_last_item("No campaigns yet");
    leftover_strip(board, jobs, root);
    // Leaves before the search, the filters and the rows' child region, none of which an empty
    // board needs. Leftover worktrees are still offered above, as they can outlast their
    // campaigns.
    return;
  }
  ImGui::Dummy(ImVec2(0, 3));
  hub_text_field("##campaign_query", "Search campaigns...", board.campaign_query);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5.0f, 5.0f));
  for (std::size_t i = 0; i < kCampaignStatusCount; ++i) {
    const std::string name(campaign_short_name(kStatuses[i]));
    chip_flow(i == 0, name + "##status", ImVec2(7.0f, 3.0f));
    if (filter_chip(name + "##status", board.campaign_status_filters[i],
                    campaign_chip_colour(kStatuses[i], false), ImVec2(7.0f, 3.0f))) {
      board.campaign_status_filters[i] = !board.campaign_status_filters[i];
    }
    probe_last_item("Status chip " + name);
  }
  ImGui::PopStyleVar();
  // Taken after the search field and the chips, so a change made in this frame already shows in
  // the rows and the counts.
  const std::vector<CampaignRow> rows = campaign_rows(board);
  // The rows are the campaigns that passed the filters: 12 on the board and 9 shown leave 3
  // hidden. The subtraction is unsigned, so there must never be more rows than campaigns.
  const std::size_t hidden = board.campaigns.size() - rows.size();
  hub_weak_label(fmt::format("{} campaigns shown \xC2\xB7 {} total", rows.size(), board.campaigns.size()));
  probe_last_item("Campaign list header");
  if (hidden > 0) hub_weak_label(fmt::format("{} hidden by filters", hidden));
  leftover_strip(board, jobs, root);
  bool any_live = false;
  if (!one_scroll) ImGui::BeginChild("##campaign_rows", ImVec2(0, 0), false);
  std::optional<unsigned> last_group;
  if (rows.empty()) {
    ImGui::Dummy(ImVec2(0, 8));
    hub_weak_label("No campaigns match these filters.");
  }
  for (const CampaignRow& row : rows) {
    any_live = any_live || row.live;
    const unsigned group = campaign_list_rank(row).first;
    // A heading appears when the group differs from the row before, so the rows must arrive sorted
    // by group or a heading would repeat. The empty optional makes the first row print one without
    // a gap above.
    if (!last_group || *last_group != group) {
      if (last_group) ImGui::Dummy(ImVec2(0, 5));
      ImGui::PushStyleColor(ImGuiCol_Text, im_colour(campaign_group_colour(group)));
      ImGui::TextUnformatted(std::string(campaign_group_header(group)).c_str());
      ImGui::PopStyleColor();
      probe_last_item(std::string("Campaign group ") + std::string(campaign_group_header(group)));
      last_group = group;
    }
    // Only cards in view are drawn; the others take their reserved room.
    const CampaignCardPlan plan = plan_campaign_card(board, jobs, root, row);
    const float top = ImGui::GetCursorPosY();
    const float view_top = ImGui::GetScrollY();
    const float view_bottom = view_top + ImGui::GetWindowHeight();
    // Both sides are in content coordinates. With a scroll of 500 and a height of 400 the view is
    // 500 to 900: a card at 450 that is 60 tall ends at 510 and is drawn, one at 920 is not. The
    // current window is the scrolling one in either layout.
    if (top + plan.height >= view_top && top <= view_bottom) {
      campaign_card(board, jobs, root, row, plan, pulse, out);
    } else {
      // Takes the planned size, so the length of the list and the scroll position stay steady as
      // cards come into view.
      ImGui::Dummy(ImVec2(plan.width, plan.height));
    }
    ImGui::Dummy(ImVec2(0, 4));
  }
  if (!one_scroll) ImGui::EndChild();
  const bool shipping = std::any_of(board.campaigns.begin(), board.campaigns.end(),
                                    [](const Campaign& c) { return c.status == CampaignState::Promoting; });
  // Checks the whole board for promoting campaigns, so one hidden by a filter still keeps the
  // frames coming. `any_live` covers just the listed rows, in view or not.
  if (shipping || any_live || !board.ship_jobs.empty()) {
    perf_count("campaign.pulse");
    request_repaint_after(campaign_repaint_ms(ctx.window_focused));
  }
}

void campaign_list(BoardState& board, const BoardJobs& jobs, const fs::path& root,
                   const MissionsTabContext& ctx, MissionsTabOutput& out) {
  const PerfSpan span("board.campaign_sidebar");
  // Decided once and passed on, so the region is begun either here or inside the body, not in
  // both. A space of 480 gives one scroll for everything, a space of 700 scrolls the rows alone.
  const bool one_scroll = ImGui::GetContentRegionAvail().y < kCampaignListOneScrollHeight;
  if (one_scroll) ImGui::BeginChild("##campaign_rows", ImVec2(0, 0), false);
  campaign_list_body(board, jobs, root, ctx, out, one_scroll);
  if (one_scroll) ImGui::EndChild();
  // The confirmation is its own window, opened from the tab's own ID scope
  // whichever way the list scrolls.
  delete_confirmation(board, out.campaign_action);
}

}  // namespace

// Shows the planner's form while the board has it open. `submitted` is only ever set to true here,
// so the caller must start it at false. The title and goal stay in the board after closing, where
// the caller can read them.
void show_new_campaign_modal(BoardState& board, bool& submitted) {
  if (!board.planner_open) return;
  bool open = true;
  bool plan = false;
  ModalSizeLimits limits;
  limits.min_width = 440;
  limits.max_width = 440;
  limits.default_width = 440;
  limits.resizable = false;
  limits.keeps_position = true;
  show_modal_window(
      "new_campaign_modal", limits,
      [&](bool* still_open) {
        ModalTitleResponse r = draw_modal_title_bar_str("Plan a new campaign", still_open);
        ImGui::TextUnformatted("Title");
        ImGui::SetNextItemWidth(-1.0f);
        hub_text_field("##planner_title", "Optional \xE2\x80\x94 e.g. Harden the substrate",
                       board.planner_title);
        // Adds a second, fixed probe name to the same field, which the helper has already probed
        // under its hint.
        probe_last_item("Planner title");
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::TextUnformatted("Goal");
        hub_text_box("##planner_goal", board.planner_goal, -1.0f, ImGui::GetTextLineHeight() * 4 + 8);
        probe_last_item("Planner goal");
        if (board.planner_goal.empty()) {
          hub_weak_label(
              "Describe the multi-mission goal. The agent decomposes it into missions with verification "
              "commands and dependencies.");
        }
        ImGui::Dummy(ImVec2(0, 8));
        hub_weak_label("The agent plans the missions; you press Start when ready.");
        probe_last_item("Planner hint");
        // The buttons stand on a line of their own, under the whole hint.
        const float gap = ImGui::GetStyle().ItemSpacing.x;
        const float plan_w = ImGui::CalcTextSize("Plan it").x + ImGui::GetStyle().FramePadding.x * 2;
        const float cancel_w = ImGui::CalcTextSize("Cancel").x + ImGui::GetStyle().FramePadding.x * 2;
        ImGui::Dummy(ImVec2(0, 2));
        // Right-aligns the pair: an edge at 424 less 60, 56 and a gap of 8 starts Cancel at 300.
        // In a narrow window the cursor stays where it is rather than moving left.
        ImGui::SetCursorPosX(
            std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - plan_w - cancel_w - gap));
        if (ImGui::Button("Cancel##planner")) *still_open = false;
        probe_last_item("Cancel planner");
        ImGui::SameLine();
        // Read after the fields have been drawn, so the button answers to text typed in this
        // frame.
        ImGui::BeginDisabled(!planner_ready(board));
        if (ImGui::Button("Plan it##planner")) {
          plan = true;
          *still_open = false;
        }
        ImGui::EndDisabled();
        probe_last_item("Plan it");
        return r;
      },
      &open);
  if (!open) board.planner_open = false;
  // Plan it both closes the form and submits it; Cancel and the title bar's close leave
  // `submitted` untouched.
  if (plan) submitted = true;
}

// Draws one frame of the tab and returns what the caller must carry out. Without an open folder it
// says so and returns an empty output, touching neither the board nor the jobs.
MissionsTabOutput show_missions_tab(BoardState& board, const BoardJobs& jobs,
                                    const std::optional<fs::path>& root, const MissionsTabContext& ctx) {
  MissionsTabOutput out;
  if (!root) {
    ImGui::TextUnformatted("No folder open.");
    return out;
  }
  // Comes before the drawing, so the header and the list work from the board as the refresh leaves
  // it.
  refresh_board_if_stale(board, jobs, *root);
  if (ctx.avatars) ensure_roster_avatars(board, *ctx.avatars, *root);
  // The header may switch the mode, so it runs before the branch and the new list shows in the
  // same frame.
  header(board);
  if (board.campaigns_tab) {
    campaign_list(board, jobs, *root, ctx, out);
  } else {
    mission_list(board, jobs, *root);
  }
  // Outside the branch, so an open planner stays up when the mode changes.
  show_new_campaign_modal(board, out.planner_submitted);
  return out;
}

}  // namespace mossvane
