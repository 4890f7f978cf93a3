// The campaign planner's actions: what the planner modal's buttons do to
// the foreground conversation's draft. Draft plan asks the conversation's
// agent for a plan-mode draft through the kickoff path; Approve validates
// the edited rows and creates the campaign and its missions on a job (the
// stores are written under the brain write lock), then adds the campaign
// card, hands the campaign to the conductor and closes the modal.
//
// Interface thread; the approval's store work on the panel's runtime.
// Failures are texts in `campaign_draft.error`; nothing is created then.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "board/campaign_draft_rules.hpp"
#include "providers/route_catalog.hpp"

namespace mossvane {

inline constexpr std::string_view kPlannerNoTitleMessage = "Give the campaign a title before running it.";

// Removes row `row` and keeps every dependency pointing at the same rows
// (indices above it drop by one, the row itself is forgotten). An index
// past the end changes nothing.
void delete_draft_row(std::vector<CampaignDraftMission>& rows, std::size_t row);

// The plan-mode prompt for a goal (already trimmed).
std::string planner_prompt(std::string_view goal);

// The kickoff's label: "Plan: " and the goal shortened in the middle to 60
// characters.
std::string planner_kickoff_label(std::string_view goal);

// The draft the rows make: names, descriptions and verify commands trimmed
// (an empty command is none); routes, rationales, efforts and dependencies
// as the draft gave them.
std::vector<CampaignDraftMission> planner_missions(const std::vector<CampaignDraftMission>& rows);

// Carries out the frame's outputs on the foreground conversation. `root` is
// the open workspace (the pump closes the planner without one).
void apply_campaign_planner(AgentPanel& panel, const PanelGui& gui, const std::filesystem::path& root,
                            const PlannerOutputs& out);

}  // namespace mossvane
