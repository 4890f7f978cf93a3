// The campaign planner modal: the goal form, the wait for the agent's
// draft, and the editable draft (title, mission rows) with Re-draft,
// Approve & Run and Cancel. It edits the draft's fields in place and
// reports its buttons in `PlannerOutputs`; `apply_campaign_planner`
// carries them out. While an approval is being written every button is
// disabled.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include "hub/campaign_planner.hpp"

namespace mossvane {

void show_campaign_draft_modal(CampaignDraftState& draft, bool running, PlannerOutputs& out);

}  // namespace mossvane
