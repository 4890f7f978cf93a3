// Work that finishes outside any conversation and reports through the
// drain: a campaign's draft pull request and a scheduled automation whose
// background conversation has finished. Each becomes transcript entries of
// the foreground conversation, a phone notification or an entry of the
// panel's attention inbox, and the automation's bookkeeping in
// "automations.json".
//
// Threads: the interface thread; marking an automation fired, or pausing
// it, takes the brain write lock and rewrites the automations file, so it
// runs as a panel job and its note follows when it is done. Nothing fails:
// failures become notes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/drain.hpp"

namespace mossvane {

inline constexpr std::size_t kAttentionInboxLimit = 12;

// Tells the operator and the phone how a draft pull request went; true.
bool apply_draft_pr_result(AgentPanel& panel, DraftPrResult result);

// One finished automation conversation, as the drain found it.
struct AutomationRunReport {
  std::string automation_id;
  std::optional<std::string> last_error;
  std::optional<std::string> synthesis;
};

// Worker: marks the automation fired (its last run now, a once-scheduled
// one disabled); the error text when the lock, the store or the
// automation failed.
std::optional<std::string> mark_automation_fired(const std::filesystem::path& root, const std::string& id);
// Worker: pauses the automation with the reason; failures are dropped.
void pause_automation(const std::filesystem::path& root, const std::string& id, const std::string& reason);

// Takes every finished automation conversation out of the panel and
// reports each (the newest attention items kept).
void report_automation_results(AgentPanel& panel, const PanelGui& gui, const std::filesystem::path& root);

// The drain hooks of the panel: draft pull requests, campaign ships and
// automation results.
AgentDrainHooks panel_result_hooks(const PanelGui& gui);

}  // namespace mossvane
