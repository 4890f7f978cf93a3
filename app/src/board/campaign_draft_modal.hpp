// The campaign draft modal's body ("Plan Mode"): describe a goal, wait
// while the agent drafts, then review and edit the drafted missions (one
// row block each) with Approve & Run, Re-draft and Cancel. The body edits
// the draft in place and reports its buttons in `PlannerOutputs`; the
// planner step draws it inside its modal frame and carries them out after
// drawing. While an approval is being written every button is disabled.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "board/campaign_draft_rules.hpp"

namespace mossvane {

// The body, 580 points wide. `busy`: the agent is running.
void show_campaign_draft_modal(CampaignDraftState& draft, bool busy, PlannerOutputs& out);

// One editable row block of the plan: number, name, dependency text and
// "Remove" (which stores `index` in `remove`), the description, the verify
// command. Edits apply to `missions[index]` at once.
void campaign_plan_row(std::size_t index, std::vector<CampaignDraftMission>& missions,
                       const std::string& dependency_text, std::optional<std::size_t>& remove);

// Every drafted mission's row block in an outlined frame (no fill, 6-point
// margins), 4 points apart; "Remove" stores its row in `remove`.
void show_campaign_plan_rows(std::vector<CampaignDraftMission>& missions, std::optional<std::size_t>& remove);

}  // namespace mossvane
