// Campaign drafts: validating a drafted plan (names, dependency positions,
// cycles), filling in a verification command for each mission that changes
// code, and turning a valid draft into a campaign with one quest per
// mission. Also the draft document the CampaignDraft tool answers with.
//
// Threads: any worker thread. Validation is pure (it may look at a few
// files under the workspace root); creation takes the brain write lock step
// by step, so other writers may interleave between steps.
// Failures: error texts, the first problem only; creation has no rollback.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "brain/campaign.hpp"
#include "providers/route_catalog.hpp"

namespace mossvane {

struct CampaignDraft {
  std::string goal;
  std::vector<CampaignDraftMission> missions;
  std::vector<std::string> notes;
  bool operator==(const CampaignDraft&) const = default;
};

struct CreatedCampaign {
  Campaign campaign;
  std::vector<std::string> mission_ids;  // in draft order
};

// Validates and completes a draft; touches no store. Without a root the
// verify command is inferred from the mission's wording alone.
Result<CampaignDraft> parse_campaign_draft(std::string_view goal, std::vector<CampaignDraftMission> missions,
                                           const std::optional<std::filesystem::path>& root);

// "CampaignDraft: dependency cycle detected: #1 A -> #2 B -> #1 A." for the
// first cycle a depth-first walk meets.
Status check_campaign_draft_cycles(const std::vector<CampaignDraftMission>& missions);

// The verify command a code mission gets when it names none: from the files
// at the root, else from its wording; none when nothing fits.
std::optional<std::string> infer_verify_command(const CampaignDraftMission& mission,
                                                const std::optional<std::filesystem::path>& root);

Result<CreatedCampaign> create_campaign_from_draft(const std::filesystem::path& root, std::string_view title,
                                                   std::string_view goal,
                                                   const std::vector<CampaignDraftMission>& missions,
                                                   bool start,
                                                   const std::optional<std::string>& plan_artifact);

// Every failed or blocked mission of the campaign back to active with no
// board column; save errors ignored.
void reopen_stalled_campaign_missions(const std::filesystem::path& root, std::string_view campaign_id);

// The document, pretty-printed with two-space indentation.
std::string campaign_draft_json_text(const CampaignDraft& draft);
// Reads the document strictly: exact keys, others skipped, a repeated key
// an error, null read as unset where a value is optional.
Result<CampaignDraft> parse_campaign_draft_document(std::string_view text);

}  // namespace mossvane
