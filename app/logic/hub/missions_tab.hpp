// The Missions tab's own host logic beside the board's: the campaign
// deletion's confirmation, the autonomy switch, the removal of a leftover
// campaign worktree behind its second confirmation, a campaign's default
// model route, the settling of a campaign's unset approach, the buttons a
// campaign card offers with their texts and the requests they post, and
// the campaign planner's prompt. Writes run on the lent jobs (they take
// the brain write lock or run git) and reload the board; their outcomes
// are the board's `notice` or `error`.
//
// Interface thread; the writes on the lent jobs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "board/board_loading.hpp"
#include "board/board_state.hpp"
#include "board/campaign_rows.hpp"
#include "commands/panel_requests.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

// The delete confirmation's answer: confirmed posts the deletion to the
// campaign-action slot (which detaches the campaign from the conductor
// and deletes it on a job); either way the confirmation goes.
void finish_campaign_delete(BoardState& board, std::optional<CampaignAction>& campaign_action,
                            bool confirmed);

// The autonomy switch: writes the opposite of the paused flag shown, on a
// job (one at a time); the outcome is the `notice` or the `error`, and the
// board reloads.
void toggle_autonomy(BoardState& board, const BoardJobs& jobs, const std::filesystem::path& root);

// A leftover's Remove asks first; only the confirmation removes it, and
// only while the listing still holds it (worktree and branch with their
// unsaved work, on a job).
void ask_worktree_removal(BoardState& board, const OrphanWorktree& leftover);
void confirm_worktree_removal(BoardState& board, const BoardJobs& jobs, const std::filesystem::path& root);
void cancel_worktree_removal(BoardState& board);
// The confirmation's text (shared with the source control panel's).
std::string worktree_removal_question(const OrphanWorktree& leftover);
// A leftover's row label: folder name (or "worktree") and the campaign id,
// else the branch.
std::string leftover_label(const OrphanWorktree& leftover);

// The campaign's default model route (none: inherit), on a job.
void set_campaign_route(BoardState& board, const BoardJobs& jobs, const std::filesystem::path& root,
                        const std::string& campaign_id, std::optional<std::string> route);

// Whether the card treats the campaign as isolated, and its integration
// worktree exists: the agent panel's choice for it, else its record's
// approach. An unset approach of a campaign that has run is stored once per
// reload, on a job; one not started yet goes the way the panel's switch says
// and is left for its start to fix.
struct CampaignPlacement {
  bool isolated = false;
  bool worktree = false;
};
CampaignPlacement campaign_placement(BoardState& board, const BoardJobs& jobs,
                                     const std::optional<std::filesystem::path>& root,
                                     const Campaign& campaign);

// A card's buttons: kind, label (the icon alone when narrow, "View report"
// always whole), hover text, disabled, and what a click posts.
struct CampaignCardButton {
  CampaignCardAction kind = CampaignCardAction::Delete;
  std::string label;
  std::string hover;
  bool disabled = false;
  bool accent = false;  // start and resume
  bool danger = false;  // abort
};
inline constexpr float kNarrowCardWidth = 220.0f;
std::vector<CampaignCardButton> campaign_card_buttons(const CampaignRow& row, bool isolated, bool shipping,
                                                      float width);
// Which buttons start a row of their own: the first, and each one that
// would run past `inner` after the row's others with `gap` between them.
std::vector<bool> campaign_button_row_starts(const std::vector<float>& widths, float inner, float gap = 5.0f);

// A campaign card's height is reserved before it is drawn, from the rows
// its content asks for and the toolkit's own row heights, and every row is
// drawn at that pitch: so nothing a row shows can move the cards below,
// and a card not drawn at all (scrolled out of view) takes the same room.
struct CampaignCardMetrics {
  float text_line = 0;   // a line of text
  float frame_line = 0;  // a framed widget: a button, the route picker
  float chip_line = 0;   // a chip: a text line and 2 above and below
  float spacing = 0;     // between rows
};
struct CampaignCardShape {
  bool shipping = false;  // the shipping notice line
  bool goal = false;
  std::size_t button_rows = 0;
  bool reason = false;  // why a waiting campaign waits, under the chips
  // The lines of the last ship's failure, under the buttons (0: none).
  std::size_t failure_lines = 0;
  // The approach chip stands under where the work lands, not beside it
  // (a narrow card).
  bool approach_below = false;
};
inline constexpr float kCampaignCardPadY = 6.0f;
inline constexpr float kCampaignCardBarRow = 8.0f;  // 2 above the 6-high progress bar
// The rows top to bottom: header, chips, the reason it waits, the shipping
// notice, the goal,
// "Default model", the route picker, where the work lands (and the
// approach chip under it when it does not fit beside), the buttons,
// the last ship's failure, the progress bar.
std::vector<float> campaign_card_rows(const CampaignCardShape& shape, const CampaignCardMetrics& m);
// The whole card with its frame's margins.
float campaign_card_height(const CampaignCardShape& shape, const CampaignCardMetrics& m);

// A click: the request for the campaign-action slot, or (delete) the
// pending confirmation.
void click_campaign_button(BoardState& board, std::optional<CampaignAction>& campaign_action,
                           const Campaign& campaign, CampaignCardAction kind);

// Campaign group headers and colours by `campaign_list_rank`'s group.
std::string_view campaign_group_header(unsigned group);
Rgba campaign_group_colour(unsigned group);

// The planner: enabled with a goal that is not blank; "Plan it" gives the
// prompt for the composer.
bool planner_ready(const BoardState& board);
std::string campaign_planner_prompt(std::string_view title, std::string_view goal);
// The planner's prompt reached the composer only when it was blank: then
// the texts go; otherwise they stay and the notice says so. True when it
// went in.
bool deliver_planner_prompt(BoardState& board, std::string& composer);

}  // namespace mossvane
