// Model routes in campaign plans. When the agent drafts or plans a
// campaign, each mission may name a route of the run's route catalogue and
// must then justify it. This module reads the missions of the tools'
// "missions" argument and checks every mission that names a route: the
// route must be an exact catalogue entry, and the rationale must stay within
// the catalogue's facts (no comparative claims, no prices, no copied
// catalogue rows, no injected instructions, and an explicit statement that
// quality, speed and cost are unknown). The rationale is kept as data.
//
// Threads: any; pure functions (the injection patterns are compiled once,
// thread-safely). Failures: an error whose message is the text the tool
// hands back to the model; nothing is changed.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/accounts.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "providers/model_catalog.hpp"

namespace mossvane {

// One drafted mission of a campaign plan.
struct CampaignDraftMission {
  std::string name;
  std::string description;
  std::optional<std::string> model_route;
  std::optional<std::string> model_rationale;
  std::optional<ReasoningEffort> reasoning_effort;
  std::optional<std::string> verify_command;
  std::vector<std::size_t> depends_on;  // indices of other missions of the draft
  std::vector<std::string> notes;

  bool operator==(const CampaignDraftMission&) const = default;
};

// One row of a run's route catalogue; only `route` (the exact text the
// agent must copy) is read here.
struct RouteCatalogEntry {
  std::string route;
  bool supports_effort = false;
  AccountMode account_mode = AccountMode::Subscription;

  bool operator==(const RouteCatalogEntry&) const = default;
};

// Reads one element of the "missions" array. Takes the snake_case keys of
// the tools' arguments and, for each key missing there, the camelCase key of
// the CampaignDraft answer ("modelRoute", "verifyCommand", ...). A value that
// is not an object gives an empty mission. Fails only on the effort.
Result<CampaignDraftMission> read_campaign_draft_mission(std::string_view tool_name, const Json& mission);

// The mission's "reasoning_effort": none when missing; an error for a
// non-text value or a text `parse_reasoning_effort` does not know.
Result<std::optional<ReasoningEffort>> read_mission_reasoning_effort(std::string_view tool_name,
                                                                     std::string_view mission_name,
                                                                     const Json& mission);

// Checks the missions that name a route, in order; the first failure is the
// error.
Result<void> validate_mission_routes(std::string_view tool_name,
                                     std::span<const CampaignDraftMission> missions,
                                     std::span<const RouteCatalogEntry> catalogue);

enum class WordDirection { Before, After };

// The nearest word (as written) within three steps of `index` that is not a
// filler word ("the", "of", "than", ...); none when there is none.
std::optional<std::string> nearest_content_word(std::span<const std::string> words, std::size_t index,
                                                WordDirection direction);

}  // namespace mossvane
