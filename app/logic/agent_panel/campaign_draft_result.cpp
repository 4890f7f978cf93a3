/*
 * Turns a drafting answer into planner rows, notes and a title, moving the draft from Awaiting to
 * Ready, or to None with an error. A failed parse returns before rows, notes or title are touched.
 */
#include "agent_panel/campaign_draft_result.hpp"

#include <string>

#include "base/utf8.hpp"
#include "brain/campaign_draft.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

bool read_campaign_draft_result(CampaignDraftState& draft, std::string_view text) {
  if (draft.state != CampaignDraftPhase::Awaiting) return false;
  const std::string_view body = trim_unicode(text);
  // A bare array is the missions alone.
  const std::string document =
      body.starts_with("[") ? "{\"missions\":" + std::string(body) + "}" : std::string(body);
  Result<CampaignDraft> parsed = parse_campaign_draft_document(document);
  if (!parsed) {
    draft.error = "Couldn't read the drafted plan: " + parsed.error().message;
    draft.state = CampaignDraftPhase::None;
    return true;
  }
  // A title already there is kept. Otherwise the goal is used, or the request when the goal is
  // blank, cut to 60 characters.
  if (is_blank_text(draft.title)) {
    const std::string_view goal = trim_unicode(parsed.value().goal);
    const std::string_view source = goal.empty() ? trim_unicode(draft.request) : goal;
    draft.title = ellipsize_middle(source, 60);
  }
  draft.missions = std::move(parsed.value().missions);
  draft.notes = std::move(parsed.value().notes);
  draft.error.reset();
  draft.state = CampaignDraftPhase::Ready;
  return true;
}

}  // namespace mossvane
