// The mission harness: keeps a run that holds the claim on a mission on
// track. It gives the texts the turn loop adds when the model wants to stop
// while steps are open (the continue nudge), when it has worked a while
// without ticking its checklist (the stale-card nudge) and when it edits a
// novice's mission that has no plan (the plan gate), and settles the
// claimed mission at the end of a run: a mission with every step done and
// nothing left to verify is completed, an empty mission shell of a run that
// changed nothing is aborted so it does not clutter the board.
//
// Everything starts from the mission the run's session claims in the
// operator's project (`brain_root`, else `workspace_root`). The harness
// keeps no state; how often the loop asks is the loop's business.
//
// Threads: the run's thread; store writes take the brain write lock.
// Failures: none are reported. A store that cannot be read means "no
// mission"; a completion or abort that fails leaves the mission as it was.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "brain/quest.hpp"
#include "run/run_services.hpp"

namespace mossvane {

inline constexpr std::string_view kAllStepsDoneNudge =
    "You've checked off every step but haven't FINALIZED the mission. Run its verification and call "
    "MissionComplete now (with evidence) so the work is recorded and merged — don't just stop with a "
    "summary. "
    "If a verification command fails, fix it first; if you are genuinely blocked, call MissionBlock with the "
    "reason.";
inline constexpr std::string_view kNoChecklistNudge =
    "Harness: you have been working this claimed mission without a live checklist. Call MissionTodos NOW "
    "with "
    "the remaining steps (exactly one in-progress), then continue from the current step. Do not re-plan work "
    "you already finished.";
inline constexpr std::string_view kAutoCompletedChecklistNotice =
    "Auto-completed this mission because every todo was Done, the run changed files, and no verification "
    "gate remained.";
inline constexpr std::string_view kAutoCompletedUnplannedNotice =
    "Auto-completed this unplanned chat mission because the run changed files, passed diagnostics, and left "
    "no todo plan to resume.";
inline constexpr std::string_view kAutoAbortedShellNotice =
    "Auto-aborted an empty mission shell (no plan, no file changes) so it doesn't clutter the board.";
inline constexpr std::string_view kAutoAbortedShellReason =
    "Auto-aborted empty mission shell with no workspace changes";

// What the end-of-run settlement needs from other subsystems.
struct MissionHarnessServices {
  // Completes the mission with the evidence; an error leaves it unchanged.
  // Empty: `complete_mission` (tools/product/mission_complete.hpp).
  std::function<Status(const std::filesystem::path& root, const std::string& mission_id,
                       const std::vector<std::string>& evidence)>
      complete_mission;
  // Whether a background job of the project is still running. Empty:
  // `background_job_running`.
  std::function<bool(const std::filesystem::path& project_root)> job_running;
};

// The open-steps nudge, the all-done nudge, or none (no claimed mission,
// a novice's mission, a mission not hailing, assigned or in progress, or
// one without checklist).
std::optional<std::string> mission_continue_nudge(const ToolContext& context);

// The stale-card text listing the open steps, the no-checklist text, or
// none (no claimed active mission, or no open step).
std::optional<std::string> stale_card_nudge(const ToolContext& context);

// The claimed mission exists, has no checklist, and its assigned agent is
// on the roster with mastery tier 0.
bool plan_gate_applies(const ToolContext& context);

// End-of-run bookkeeping of the claimed mission (see the module comment);
// emits a `Notice` and the mission's card when it completed or aborted it.
void finish_claimed_mission(const ToolContext& context, RunEventSink* sink,
                            std::span<const std::string> changed_files, bool edited, bool diagnostics_failed,
                            bool cancelled, const MissionHarnessServices& services = {});

}  // namespace mossvane
