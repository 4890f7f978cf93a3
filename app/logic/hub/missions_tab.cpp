/*
 * Turns campaign data into card buttons, row heights and labels, and clicks into requests or
 * background jobs. A card click leaves a CampaignAction for the caller, while autonomy, worktree
 * and model changes run through BoardJobs and return by hand_back_outcome, which reloads the
 * board. Deleting a campaign or removing a worktree takes two steps, with a pending value in
 * BoardState holding the question until it is answered. Flags in BoardState keep a second autonomy
 * or removal job from starting while one runs. The planner functions build a prompt and move it
 * into an empty composer.
 */
#include "hub/missions_tab.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "brain/campaign_dispatch.hpp"
#include "brain/mission_create.hpp"
#include "git/mission_worktrees.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

LeftoverWorktree as_leftover(const OrphanWorktree& w) {
  return LeftoverWorktree{w.path.string(), w.branch, w.campaign_id};
}

// A path that ends in a slash has an empty file name, so the parent's name is used: "/w/m1/" gives
// "m1". The root path has neither and falls back to "worktree".
std::string folder_name(const OrphanWorktree& w) {
  std::string name = w.path.filename().string();
  if (name.empty()) name = w.path.parent_path().filename().string();
  return name.empty() ? std::string("worktree") : name;
}

// Hands a write's outcome back: the notice or the error, and a reload.
void hand_back_outcome(const BoardJobs& jobs, const fs::path& root, std::optional<std::string> notice,
                       std::optional<std::string> error, void (*done)(BoardState&)) {
  // The closure owns copies of all it needs, because it runs after this call has returned. It
  // clears the in-flight flag through done, replaces the notice or error only where there is a new
  // one, and forgets the workspace before asking for the reload.
  jobs.hand_back(
      [jobs, root, notice = std::move(notice), error = std::move(error), done](BoardState& b) mutable {
        if (done) done(b);
        if (notice) b.notice = std::move(notice);
        if (error) b.error = std::move(error);
        forget_board_workspace(b);
        reload_board(b, jobs, root);
      });
  if (jobs.waker) jobs.waker->request_repaint();
}

}  // namespace

// Either answer closes the question. Without confirmation, or with nothing pending,
// campaign_action keeps whatever it already held.
void finish_campaign_delete(BoardState& board, std::optional<CampaignAction>& campaign_action,
                            bool confirmed) {
  if (confirmed && board.pending_campaign_delete) {
    campaign_action = CampaignAction{CampaignActionKind::Delete, board.pending_campaign_delete->first};
  }
  board.pending_campaign_delete.reset();
}

// The wanted value is worked out here, on the board, and the job gets only that copy.
// autonomy_paused itself is not touched; the reload after the write is what brings the board up to
// date.
void toggle_autonomy(BoardState& board, const BoardJobs& jobs, const fs::path& root) {
  if (board.autonomy_saving) return;
  const bool paused = !board.autonomy_paused;
  board.autonomy_saving = true;
  const bool started = jobs.start([jobs, root, paused] {
    Result<std::string> saved = save_autonomy_config(root, paused);
    std::optional<std::string> notice, error;
    if (saved) {
      notice = std::move(*saved);
    } else {
      error = fmt::format("Couldn't change autonomy: {}", saved.error().text());
    }
    hand_back_outcome(jobs, root, std::move(notice), std::move(error),
                      [](BoardState& b) { b.autonomy_saving = false; });
  });
  // The callback that clears the flag never comes when the job did not start, so without this line
  // the toggle would stay blocked.
  if (!started) board.autonomy_saving = false;
}

void ask_worktree_removal(BoardState& board, const OrphanWorktree& leftover) {
  board.pending_worktree_removal = leftover;
}

void cancel_worktree_removal(BoardState& board) { board.pending_worktree_removal.reset(); }

std::string worktree_removal_question(const OrphanWorktree& leftover) {
  return worktree_removal_warning(as_leftover(leftover));
}

std::string leftover_label(const OrphanWorktree& leftover) {
  return fmt::format("{} \xC2\xB7 {}", folder_name(leftover),
                     leftover.campaign_id ? *leftover.campaign_id : leftover.branch);
}

void confirm_worktree_removal(BoardState& board, const BoardJobs& jobs, const fs::path& root) {
  // Taking the value out first means that each confirmation uses up the question, even when one of
  // the checks below ends the call.
  std::optional<OrphanWorktree> pending = std::exchange(board.pending_worktree_removal, std::nullopt);
  if (!pending || board.worktree_removing) return;
  // Only what git listed as a leftover is ever force-removed.
  if (std::find(board.orphan_worktrees.begin(), board.orphan_worktrees.end(), *pending) ==
      board.orphan_worktrees.end()) {
    // The list may have been reloaded while the question stood open; an entry that has gone or
    // changed since then stops here, before the flag is set.
    return;
  }
  board.worktree_removing = true;
  // The job works on its own copy of the leftover, since a reload may replace the board's list
  // meanwhile. DiscardWork::Yes is passed because the user has already answered the warning.
  const bool started = jobs.start([jobs, root, w = *pending] {
    Result<WorktreeRemoval> removed = remove_worktree(root, as_leftover(w), DiscardWork::Yes);
    std::optional<std::string> notice, error;
    if (removed) {
      notice = fmt::format("Removed orphan worktree {} ({})", folder_name(w), w.branch);
    } else {
      error = fmt::format("Couldn't remove orphan worktree {}: {}", w.path.string(), removed.error().text());
    }
    hand_back_outcome(jobs, root, std::move(notice), std::move(error),
                      [](BoardState& b) { b.worktree_removing = false; });
  });
  if (!started) board.worktree_removing = false;
}

// No flag marks this write as running, hence the null done callback. Success gives no notice, only
// the reload; an absent route is handed on as it is.
void set_campaign_route(BoardState& board, const BoardJobs& jobs, const fs::path& root,
                        const std::string& campaign_id, std::optional<std::string> route) {
  (void)board;
  (void)jobs.start([jobs, root, campaign_id, route = std::move(route)] {
    const Status set = set_campaign_model_route(root, campaign_id, route);
    std::optional<std::string> error;
    if (!set) error = fmt::format("Couldn't set the campaign's model: {}", set.error().text());
    hand_back_outcome(jobs, root, std::nullopt, std::move(error), nullptr);
  });
}

// Decides whether a campaign counts as isolated, by the first source that knows: the choice held
// in the board, the campaign's recorded approach, the default while it is still planning, and last
// whether a worktree branch exists. The worktree field is filled in on every path, whichever
// source decides.
CampaignPlacement campaign_placement(BoardState& board, const BoardJobs& jobs,
                                     const std::optional<fs::path>& root, const Campaign& campaign) {
  CampaignPlacement out;
  // The leading slash and the match at the very end keep ids apart: for id "7", "x/campaign-7"
  // matches but "x/campaign-17" does not.
  const std::string suffix = "/campaign-" + campaign.id;
  out.worktree = std::any_of(board.campaign_worktree_branches.begin(), board.campaign_worktree_branches.end(),
                             [&](const std::string& b) {
                               return b.size() >= suffix.size() &&
                                      b.compare(b.size() - suffix.size(), suffix.size(), suffix) == 0;
                             });
  if (auto choice = board.campaign_isolation.find(campaign.id); choice != board.campaign_isolation.end()) {
    out.isolated = choice->second;
    return out;
  }
  if (campaign.approach) {
    out.isolated = *campaign.approach == CampaignApproach::Isolated;
    return out;
  }
  if (campaign.status == CampaignState::Planning) {
    out.isolated = board.isolation_default;
    return out;
  }
  out.isolated = out.worktree;
  // The insert succeeds only the first time an id is seen, so repeated calls start no further job
  // for it. The root is tested first: without one the id is not marked, and a later call that has
  // a root can still record the approach.
  if (root && board.approach_settled.insert(campaign.id).second) {
    const CampaignApproach approach = out.worktree ? CampaignApproach::Isolated : CampaignApproach::Serial;
    (void)jobs.start(
        [root = *root, id = campaign.id, approach] { (void)settle_campaign_approach(root, id, approach); });
  }
  return out;
}

// Tells for each button whether it opens a new row, filling rows greedily from the left. With
// widths 60, 50, 40, an inner width of 120 and a gap of 10, the second just fits (60 + 10 + 50 =
// 120) and the third does not, giving true, false, true. A button wider than the card gets a row
// to itself.
std::vector<bool> campaign_button_row_starts(const std::vector<float>& widths, float inner, float gap) {
  std::vector<bool> starts;
  float used = 0;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    const bool fits = i > 0 && used + gap + widths[i] <= inner;
    starts.push_back(!fits);
    used = fits ? used + gap + widths[i] : widths[i];
  }
  return starts;
}

// Lists the row heights from top to bottom; the card's drawing has to follow the same rows, or the
// computed height will not fit it.
std::vector<float> campaign_card_rows(const CampaignCardShape& shape, const CampaignCardMetrics& m) {
  std::vector<float> rows{m.text_line, m.chip_line};
  if (shape.reason) rows.push_back(m.text_line);
  if (shape.shipping) rows.push_back(m.text_line);
  if (shape.goal) rows.push_back(m.text_line);
  rows.push_back(m.text_line);
  rows.push_back(m.frame_line);
  // Text and chips share this row, so the taller of the two sets its height.
  rows.push_back(std::max(m.text_line, m.chip_line));
  if (shape.approach_below) rows.push_back(m.chip_line);
  for (std::size_t i = 0; i < shape.button_rows; ++i) rows.push_back(m.frame_line);
  // All failure lines form a single row, so no spacing is added between them.
  if (shape.failure_lines > 0) rows.push_back(m.text_line * static_cast<float>(shape.failure_lines));
  rows.push_back(kCampaignCardBarRow);
  return rows;
}

float campaign_card_height(const CampaignCardShape& shape, const CampaignCardMetrics& m) {
  const std::vector<float> rows = campaign_card_rows(shape, m);
  // Spacing goes between rows only, one less than their number. Six rows are always present, so
  // the subtraction cannot wrap below zero.
  float h = 2 * kCampaignCardPadY + m.spacing * static_cast<float>(rows.size() - 1);
  for (float r : rows) h += r;
  return h;
}

// campaign_card_actions chooses the kinds and their order; this function gives them their labels,
// hover texts and flags, then may add a held Start button.
std::vector<CampaignCardButton> campaign_card_buttons(const CampaignRow& row, bool isolated, bool shipping,
                                                      float width) {
  const Campaign& c = row.campaign;
  const bool active = c.status == CampaignState::Planning || c.status == CampaignState::Running ||
                      c.status == CampaignState::Paused;
  // The derived state says which control moves a waiting campaign on.
  const CampaignControl control = row.display.control;
  const bool startable = active && (control == CampaignControl::Start || control == CampaignControl::Resume);
  const bool narrow = width < kNarrowCardWidth;
  std::vector<CampaignCardButton> out;
  // The returned pointer goes into the vector and is good only until the next button is added, so
  // callers set their flag through it at once.
  auto add = [&](CampaignCardAction kind, const char* icon, const char* text, std::string hover) {
    CampaignCardButton b;
    b.kind = kind;
    b.label = narrow ? std::string(icon) : fmt::format("{}  {}", icon, text);
    b.hover = std::move(hover);
    out.push_back(std::move(b));
    return &out.back();
  };
  for (CampaignCardAction kind : campaign_card_actions(c.report_artifact, c.status, row.live, startable)) {
    // The derived control decides the wording: Resume only when it says so, Start otherwise,
    // whichever of the two the list held.
    if (kind == CampaignCardAction::Start || kind == CampaignCardAction::Resume)
      kind = control == CampaignControl::Resume ? CampaignCardAction::Resume : CampaignCardAction::Start;
    switch (kind) {
      // Built without add because this label has no icon and keeps its words on a narrow card too.
      case CampaignCardAction::OpenReport: {
        CampaignCardButton b;
        b.kind = kind;
        b.label = "View report";
        b.hover = "Open the campaign's report in the editor.";
        out.push_back(std::move(b));
        break;
      }
      case CampaignCardAction::LaunchToTest:
        add(kind, "\xEE\x8F\x90", "Launch",
            "Ask the AI to launch the project so you can test before promoting.");
        break;
      case CampaignCardAction::Ship: {
        const char* icon = isolated ? "\xEE\x8A\x80" : "\xEE\x89\xBA";
        // While shipping runs, the button keeps its place but is disabled, which prevents a second
        // request from this card.
        if (shipping) {
          CampaignCardButton* b = add(
              kind, icon, "Shipping\xE2\x80\xA6",
              "Fmt + check is running. The campaign closes when it finishes \xE2\x80\x94 watch chat for the "
              "result.");
          b->disabled = true;
        } else if (isolated) {
          add(kind, icon, "Merge to main",
              "Run the final Grade gate (can take a few minutes), merge into main, clean up, and close it. "
              "Progress shows on this card and in chat.");
        } else {
          add(kind, icon, "Commit / finalize",
              "Run the final Grade gate (can take a few minutes), commit/finalize on local main, and close "
              "it. "
              "Progress shows on this card and in chat.");
        }
        break;
      }
      case CampaignCardAction::Abort:
        add(kind, "\xEE\x93\xB6", "Cancel",
            "Abort this campaign \xE2\x80\x94 stops the Conductor, force-removes its integration "
            "worktree/branch, and leaves missions on the board.")
            ->danger = true;
        break;
      case CampaignCardAction::Start:
        add(kind, "\xEE\x8F\x90", "Start", "Start running this campaign.")->accent = true;
        break;
      case CampaignCardAction::Resume:
        add(kind, "\xEE\x8F\x90", "Resume", "Resume running this campaign.")->accent = true;
        break;
      case CampaignCardAction::Delete:
        add(kind, "\xEE\x92\xA6", "Delete",
            "Permanently remove this campaign and its missions from the board.");
        break;
    }
  }
  // While it runs or waits, the Start slot keeps a greyed button at least as
  // wide, so a second click where Start was never lands on Delete.
  const bool has_start = std::any_of(out.begin(), out.end(), [](const CampaignCardButton& b) {
    return b.kind == CampaignCardAction::Start || b.kind == CampaignCardAction::Resume;
  });
  if (active && !has_start) {
    auto abort = std::find_if(out.begin(), out.end(), [](const CampaignCardButton& b) {
      return b.kind == CampaignCardAction::Abort;
    });
    CampaignCardButton held;
    held.kind = CampaignCardAction::Start;
    held.label =
        narrow ? std::string("\xEE\x8F\x90")
               : fmt::format("\xEE\x8F\x90  {}", row.live ? "Running\xE2\x80\xA6" : "Waiting\xE2\x80\xA6");
    held.hover = row.live ? "It runs now. Cancel stops it."
                          : (row.display.reason.empty() ? std::string("Nothing to press here now.")
                                                        : row.display.reason);
    held.disabled = true;
    // The held button goes right after Cancel, or to the front when there is none: Ship, Cancel,
    // Delete becomes Ship, Cancel, held Start, Delete.
    out.insert(abort == out.end() ? out.begin() : abort + 1, std::move(held));
  }
  return out;
}

// Delete only raises the question that finish_campaign_delete later settles; the other kinds leave
// their request at once. The request's text differs by kind: the artifact for a report, the title
// for a launch, the id for the rest.
void click_campaign_button(BoardState& board, std::optional<CampaignAction>& campaign_action,
                           const Campaign& campaign, CampaignCardAction kind) {
  switch (kind) {
    case CampaignCardAction::OpenReport:
      if (campaign.report_artifact)
        campaign_action = CampaignAction{CampaignActionKind::OpenArtifact, *campaign.report_artifact};
      return;
    case CampaignCardAction::LaunchToTest:
      campaign_action = CampaignAction{CampaignActionKind::LaunchTest, campaign.title};
      return;
    case CampaignCardAction::Ship:
      campaign_action = CampaignAction{CampaignActionKind::Ship, campaign.id};
      return;
    case CampaignCardAction::Abort:
      campaign_action = CampaignAction{CampaignActionKind::Abort, campaign.id};
      return;
    case CampaignCardAction::Start:
    // Both buttons send the same Start request; they differ only in what the card shows.
    case CampaignCardAction::Resume:
      campaign_action = CampaignAction{CampaignActionKind::Start, campaign.id};
      return;
    case CampaignCardAction::Delete:
      board.pending_campaign_delete = std::make_pair(campaign.id, campaign.title);
      return;
  }
}

std::string_view campaign_group_header(unsigned group) {
  static constexpr std::string_view kHeaders[] = {"Driving now",      "Needs attention",   "Ready to run",
                                                  "Ready for review", "Completed history", "Abandoned"};
  // Group 5 and anything above it read as "Abandoned", in step with the default colour in
  // campaign_group_colour.
  return group < 6 ? kHeaders[group] : kHeaders[5];
}

Rgba campaign_group_colour(unsigned group) {
  switch (group) {
    case 0:
    case 2:
      return rgb(90, 209, 230);
    case 1:
      return rgb(255, 180, 84);
    case 3:
      return rgb(157, 140, 255);
    case 4:
      return rgb(57, 217, 138);
    default:
      return rgb(208, 87, 87);
  }
}

// A goal of nothing but whitespace does not count; the title may stay empty.
bool planner_ready(const BoardState& board) { return !trim_unicode(board.planner_goal).empty(); }

std::string campaign_planner_prompt(std::string_view title, std::string_view goal) {
  const std::string t(trim_unicode(title));
  const std::string g(trim_unicode(goal));
  // The title part brings its own leading space, so without a title the sentence still reads "Plan
  // a campaign for this goal".
  const std::string title_part = t.empty() ? std::string() : fmt::format(" titled \"{}\"", t);
  return fmt::format(
      "Plan a campaign{} for this goal: {}. Decompose it into missions with verification commands and "
      "dependencies, then call CampaignPlan to materialize it so I can run it from the board.",
      title_part, g);
}

// The planner closes in both cases. True means the prompt is in the composer and the draft is
// cleared; false means the composer held text, which is left alone, and the draft stays for
// another try.
bool deliver_planner_prompt(BoardState& board, std::string& composer) {
  board.planner_open = false;
  if (!trim_unicode(composer).empty()) {
    board.notice = "The composer already has text; your campaign plan is still in the planner.";
    return false;
  }
  composer = campaign_planner_prompt(board.planner_title, board.planner_goal);
  board.planner_title.clear();
  board.planner_goal.clear();
  return true;
}

}  // namespace mossvane
