// Reading the CampaignDraft tool's answer into the conversation's planner
// draft: the plan document (an object with goal, notes and missions, or a
// bare array of missions) becomes the editable rows, each keeping its
// model route and reasoning effort, and a title when the planner has none.
//
// Interface thread (called while a run event is applied). Nothing fails:
// an unreadable plan becomes the draft's error.
#pragma once

#include <string_view>

#include "run/live_session.hpp"

namespace mossvane {

// Only while the draft is awaiting an answer; true when the draft changed.
bool read_campaign_draft_result(CampaignDraftState& draft, std::string_view text);

}  // namespace mossvane
