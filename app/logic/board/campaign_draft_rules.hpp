// The rules of the campaign draft modal ("Plan Mode") that do not draw: the
// buttons the body hands to the planner step after drawing, the dependency
// text of a plan row, and when each button is offered.
//
// Interface thread. Pure; nothing fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "run/live_session.hpp"

namespace mossvane {

// What the modal's buttons asked for this frame.
struct PlannerOutputs {
  bool draft = false;         // Draft plan
  bool back_to_form = false;  // Re-draft
  bool approve = false;       // Approve & Run
  bool close = false;         // Cancel
  std::optional<std::size_t> delete_row;
};

// "after #1, #3": the dependencies as "#{index + 1}", sorted as texts (so
// #11 comes before #4); empty without dependencies.
std::string draft_dependency_text(const CampaignDraftMission& mission);

// Draft plan: a goal that is not blank and an idle agent.
bool draft_plan_enabled(std::string_view goal, bool busy);
// Approve & Run: an idle agent, a title, at least one mission and every
// mission named (all after trimming).
bool draft_approve_enabled(const CampaignDraftState& draft, bool busy);
// Re-draft: an idle agent.
bool draft_redraft_enabled(bool busy);

// "{} mission(s) — edit names, descriptions and verify gates; dependencies
// shown by #."
std::string draft_review_summary(std::size_t missions);

// The verify field's hint: an executable gate for a workspace like this one.
inline constexpr std::string_view kDraftVerifyHint =
    "executable gate, e.g. cargo test --manifest-path Cargo.toml -p mossvane-core";

}  // namespace mossvane
