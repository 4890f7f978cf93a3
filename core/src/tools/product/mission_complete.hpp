// `MissionComplete`, the only way an agent closes a mission as done, and
// `complete_mission`, the completion itself.
//
// The tool is a gate: it refuses while a background job runs or checklist
// items are open, freshly runs every registered verification command,
// refuses code-changing work without a command and non-code campaign work
// without artifact evidence, lets the operator's trusted completion hooks
// block, and sends a supervised novice's mission to Review. Only then does
// `complete_mission` record the completion: the "verified" and "completed"
// events, the change-log line, the outcome credit, the campaign mission's
// commit and the campaign's next step. A mission completed before is not
// completed twice and earns nothing again.
//
// Threads: the tool thread of a run (commands and hooks may take minutes,
// before any lock is taken). `complete_mission` holds the brain write lock
// from its first read until it returns, so two completions of one mission
// serialise and the second finds it completed.
// Failures: refusals and store errors are failed results that leave the
// mission open; the change-log line, the commit and the campaign step are
// best effort after the completion is saved.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "brain/hygiene.hpp"
#include "brain/quest.hpp"
#include "sessions/change_log.hpp"
#include "tools/context.hpp"
#include "tools/hooks/hooks.hpp"
#include "tools/product/verification.hpp"

namespace mossvane {

// The awards of this completion; empty for a mission completed before.
Result<std::vector<XpAward>> complete_mission(const std::filesystem::path& root, std::string_view mission_id,
                                              const std::vector<std::string>& evidence);

// `complete_mission` for callers that need only whether it worked: the
// run's mission harness and the board hygiene.
Status complete_mission_status(const std::filesystem::path& root, const std::string& mission_id,
                               const std::vector<std::string>& evidence);
// Board hygiene that completes stale finished missions through
// `complete_mission`.
HygieneServices completing_hygiene_services();

struct MissionCompleteLimits {
  std::chrono::milliseconds verify_timeout = kVerifyCommandTimeout;
  HookRunLimits hooks;
};

ToolResult mission_complete_tool(const Json& arguments, const ToolContext& context,
                                 const MissionCompleteLimits& limits = {});

// ---- the gates -----------------------------------------------------------------

// The refusal of a call that names another mission than the session's own:
// the session holds a live claim on a different mission, or holds none and
// the mission is claimed live by another session. None when the call may
// go on (an unknown mission is left to the later steps).
std::optional<std::string> foreign_mission_refusal(const std::vector<Quest>& quests,
                                                   std::string_view session_id, std::string_view target_id);
// The refusal of a mission some of whose `dependsOn` missions are not
// completed, naming each with its board column; none when all are (a
// dependency missing from the store holds nothing up).
std::optional<std::string> open_dependencies_refusal(const std::vector<Quest>& quests,
                                                     std::string_view target_id);

bool mission_already_completed(const std::vector<Quest>& quests, std::string_view mission_id);
// A background job of the shell tools for this project has not exited.
bool background_job_running(const std::filesystem::path& project_root);
// The trimmed texts of the mission's open checklist items, or
// "Mission not found: <id>".
Result<std::vector<std::string>> unticked_todo_items(const std::filesystem::path& root,
                                                     std::string_view mission_id);
// The session made file checkpoints, the change log holds file records, the
// mission's wording names code work, or it is a campaign mission whose
// wording names no documentation or research work.
bool mission_changed_code(const std::filesystem::path& root, std::string_view mission_id,
                          std::string_view session_id);
bool is_campaign_mission(const std::filesystem::path& root, std::string_view mission_id);
// The call's evidence and the mission's logged evidence name at least one
// file path, web address or memory id.
bool has_artifact_evidence(const std::filesystem::path& root, std::string_view mission_id,
                           const std::vector<std::string>& evidence);
// The completion hooks this user trusts in the project's hooks file.
std::vector<HookDef> load_pre_mission_complete_hooks(const std::filesystem::path& root);

// The change-log type of a mission's name: fix, refactor, docs, spike, feat
// keyword lists in that order, else chore.
ChangeType classify_change_type(std::string_view mission_name);

}  // namespace mossvane
