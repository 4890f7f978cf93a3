/*
 * Applies the planner's outputs to the session's campaign draft. A draft request queues a
 * plan-mode prompt in pending_kickoff. An approval cleans the rows and posts a job that parses the
 * draft and creates the campaign; the job returns an update through which finish_approval reports
 * to the conversation that asked. The approving flag guards the time between: it is set before the
 * post, makes apply_campaign_planner ignore its outputs meanwhile, and is cleared by the answer or
 * by a failed post.
 */
#include "hub/campaign_planner.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "agent_panel/campaign_start.hpp"
#include "agent_panel/panel_updates.hpp"
#include "base/utf8.hpp"
#include "brain/campaign_draft.hpp"
#include "prompt/prompt_task.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Text of nothing but whitespace becomes none, so a blank verify command is the same as no
// command.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t(trim_unicode(*text));
  if (t.empty()) return std::nullopt;
  return t;
}

// The approval's answer for the conversation that asked.
void finish_approval(AgentPanel& panel, const PanelGui& gui, const fs::path& root,
                     const Result<CreatedCampaign>& created, const std::string& title) {
  CampaignDraftState& draft = panel.session.campaign_draft;
  // Lowered before the result is checked, so after a failure the operator can correct the rows and
  // approve again.
  draft.approving = false;
  if (!created) {
    draft.error = created.error().message;
    return;
  }
  const Campaign& campaign = created.value().campaign;
  const std::size_t n = created.value().mission_ids.size();
  remote_event::CampaignCard card;
  card.id = campaign.id;
  card.title = campaign.title;
  card.goal = campaign.goal;
  card.mission_count = n;
  card.kind = "create";
  TranscriptItem item;
  item.role = TurnRole::Summary;
  item.text = campaign.title;
  item.campaign_card = card;
  panel.session.transcript.push_back(std::move(item));
  panel.session.dirty = true;
  start_campaign(panel, gui, root, campaign.id, true, "campaign start");
  push_system_note(panel,
                   fmt::format("Plan approved \xE2\x80\x94 campaign \"{}\" created with {} mission(s) and "
                               "is now running autonomously. Watch it advance on the board.",
                               title, n));
  // Reached only on success; after an error the planner stays open with the message and the rows.
  panel.session.campaign_planner_open = false;
}

void approve(AgentPanel& panel, const PanelGui& gui, const fs::path& root) {
  CampaignDraftState& draft = panel.session.campaign_draft;
  if (draft.approving) return;
  std::string title(trim_unicode(draft.title));
  if (title.empty()) {
    draft.error = std::string(kPlannerNoTitleMessage);
    return;
  }
  std::string goal(trim_unicode(draft.request));
  std::vector<CampaignDraftMission> missions = planner_missions(draft.missions);
  draft.error.reset();
  // Raised before the post, so that it cannot overwrite the lowering done by the answer.
  draft.approving = true;
  // The panel may hold another conversation by the time the job answers; this key leads the answer
  // back to the one that approved.
  const std::string key = panel.session.mission_session_id;
  const bool started =
      post_panel_job(panel, gui, [root, key, title, goal, missions = std::move(missions)]() -> PanelUpdate {
        // Called on the spot, so that a parse error can return early and still end up in the one
        // result handed on.
        Result<CreatedCampaign> created = [&]() -> Result<CreatedCampaign> {
          Result<CampaignDraft> parsed = parse_campaign_draft(goal, missions, root);
          if (!parsed) return parsed.error();
          return create_campaign_from_draft(root, title, goal, parsed.value().missions, true, std::nullopt);
        }();
        return [root, key, title, created = std::move(created)](AgentPanel& panel, const PanelGui& gui) {
          (void)with_conversation(panel, key, [&] { finish_approval(panel, gui, root, created, title); });
        };
      });
  if (!started) {
    // No update will come to lower the flag, and while it is up every planner output is ignored.
    draft.approving = false;
    draft.error = "The campaign could not be created: the program is shutting down.";
  }
}

}  // namespace

// Removes a row and renumbers the dependencies, which are indices into the same list. Deleting row
// 1 turns [0, 1] into [0] and [1, 2] into [1]. A dependency on the deleted row is dropped, not
// replaced by that row's own prerequisites. A row past the end changes nothing.
void delete_draft_row(std::vector<CampaignDraftMission>& rows, std::size_t row) {
  if (row >= rows.size()) return;
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(row));
  for (CampaignDraftMission& m : rows) {
    std::vector<std::size_t> kept;
    for (std::size_t d : m.depends_on) {
      if (d == row) continue;
      kept.push_back(d > row ? d - 1 : d);
    }
    m.depends_on = std::move(kept);
  }
}

std::string planner_prompt(std::string_view goal) {
  // Braces in the goal are not parsed by fmt, as it is an argument, so it appears in the prompt as
  // typed.
  return fmt::format(
      "{} You are in PLAN MODE. The operator's intention:\n\n{}\n\nBreak this into a concrete campaign of "
      "missions for the Mossvane swarm. For each mission give: a short imperative name; a one-line "
      "description; `depends_on` (0-based indices of prerequisite missions in this list); and "
      "`verify_command` \xE2\x80\x94 a shell command that must exit 0 in THIS repository (e.g. `npm test`, "
      "`cargo test -p crate`, `pytest`, `make check`). Discover the project's real gate from its docs or "
      "manifest; never copy another project's CI script and never assume `scripts/ci.sh` exists. Omit only "
      "when the mission is purely advisory. Order missions so dependencies come first. Then call the "
      "CampaignDraft tool with `goal` and `missions`. Call ONLY CampaignDraft \xE2\x80\x94 do not implement "
      "anything and do not call any other tool.",
      prompt::kPlanModeDraftMarker, goal);
}

// Only the label is shortened; the prompt carries the whole goal.
std::string planner_kickoff_label(std::string_view goal) { return "Plan: " + ellipsize_middle(goal, 60); }

// Works on copies, so the draft's own rows keep the text as typed. Rows with an empty name are
// kept as well: dropping one would shift the indices in depends_on.
std::vector<CampaignDraftMission> planner_missions(const std::vector<CampaignDraftMission>& rows) {
  std::vector<CampaignDraftMission> out;
  out.reserve(rows.size());
  for (const CampaignDraftMission& row : rows) {
    CampaignDraftMission m = row;
    m.name = std::string(trim_unicode(row.name));
    m.description = std::string(trim_unicode(row.description));
    m.verify_command = trimmed_or_none(row.verify_command);
    out.push_back(std::move(m));
  }
  return out;
}

void apply_campaign_planner(AgentPanel& panel, const PanelGui& gui, const fs::path& root,
                            const PlannerOutputs& out) {
  LiveSession& s = panel.session;
  CampaignDraftState& draft = s.campaign_draft;
  // While an approval is being written the rows must stay as they were sent.
  if (draft.approving) return;
  // Done before the approval below, so when both come in one call the deleted row is not sent.
  if (out.delete_row) delete_draft_row(draft.missions, *out.delete_row);
  if (out.back_to_form) {
    // Only the phase and the error are reset; the request and the rows stay.
    draft.state = CampaignDraftPhase::None;
    draft.error.reset();
  }
  if (out.draft) {
    const std::string goal(trim_unicode(draft.request));
    // A blank request is ignored, with the phase and any earlier error left as they were.
    if (!goal.empty()) {
      draft.error.reset();
      draft.state = CampaignDraftPhase::Awaiting;
      // The draft run is a plan-mode one: it may read the project to find
      // its real gate but change nothing.
      s.pending_kickoff = PendingKickoff{planner_kickoff_label(goal), planner_prompt(goal), true};
    }
  }
  if (out.approve) approve(panel, gui, root);
  if (out.close) s.campaign_planner_open = false;
}

}  // namespace mossvane
