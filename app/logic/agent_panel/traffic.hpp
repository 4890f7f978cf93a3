// Run admission and traffic: whether a run that wants to start may start
// now. At most one run edits the main checkout at a time; runs in their own
// worktree are limited by the effective mission concurrency; work waiting
// for the operator (a kickoff, queued prompts, an agent pick to confirm)
// keeps lower-priority work from jumping ahead. Deferrals leave short
// traffic notes (the newest 8) that the panel and the phones show.
//
// Threads: the interface thread; the snapshot and the start that follows it
// happen in one step. Nothing fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "agent_panel/agent_panel.hpp"
#include "remote/remote_event.hpp"

namespace mossvane {

struct AgentTraffic {
  std::uint64_t writers = 0;
  std::uint64_t writer_limit = 1;
  std::uint64_t worktrees = 0;
  std::uint64_t worktree_limit = 1;
  std::uint64_t pending_merges = 0;
  std::uint64_t open_sessions = 1;
  // Every conversation whose run goes, writing or not.
  std::uint64_t running_sessions = 0;
  // Of those, the ones going on by themselves: not held on a question to
  // the operator.
  std::uint64_t working_sessions = 0;
  // Conversations of the workspace, in front or behind, waiting on a
  // question to the operator (`pending_asks` counts the one in front).
  std::uint64_t asking_sessions = 0;
  std::uint64_t queued_prompts = 0;
  std::uint64_t pending_kickoffs = 0;
  std::uint64_t pending_dispatches = 0;
  std::uint64_t pending_asks = 0;
  std::uint64_t background_wakeups = 0;
  std::uint64_t inflight_missions = 0;
  std::uint64_t retrying_missions = 0;
  bool conductor_active = false;
};

namespace run_request {
struct OperatorPrompt {
  bool isolated = false;
};
struct OperatorQueue {
  bool isolated = false;
};
struct CampaignMission {
  std::string campaign_id;
  std::string mission_id;
  bool isolated = false;
};
struct BackgroundWakeup {
  std::string mission_session_id;
};
struct PhonePrompt {};
struct PendingKickoff {};
struct AutomationFire {
  std::string automation_id;
};
}  // namespace run_request

using RunRequest =
    std::variant<run_request::OperatorPrompt, run_request::OperatorQueue, run_request::CampaignMission,
                 run_request::BackgroundWakeup, run_request::PhonePrompt, run_request::PendingKickoff,
                 run_request::AutomationFire>;

enum class DeferReason : std::uint8_t {
  MainTreeWriterBusy,
  OperatorPromptWaiting,
  PendingKickoffWaiting,
  DispatchConfirmationWaiting,
  IsolatedWorktreeSlotsExhausted,
  MergeBacklogSerializesWorktrees,
};

// "main-tree writer busy", ...
std::string_view defer_note_text(DeferReason reason);

// The effective mission concurrency: MOSSVANE_MISSION_CONCURRENCY (an
// unsigned decimal, one leading "+" allowed, 0 ignored) else the setting
// (at least 1), capped at the machine's parallelism. `env_value` null:
// unset.
std::uint32_t effective_mission_concurrency(std::uint32_t setting, const char* env_value,
                                            std::uint32_t worker_parallelism);
std::uint32_t effective_mission_concurrency(std::uint32_t setting);

AgentTraffic snapshot_agent_traffic(const AgentPanel& panel);
std::optional<DeferReason> check_run_admission(const AgentTraffic& traffic, const RunRequest& request);
// What the admission of `request` counts: the snapshot, less the other
// chats' claims of the checkout for the operator's own prompt (its run
// waits for the checkout at its first write instead).
AgentTraffic admission_traffic(const AgentPanel& panel, const RunRequest& request);
std::optional<DeferReason> admission_defer_reason(const AgentPanel& panel, const RunRequest& request);
// Adds "{what} deferred: {reason}" unless it repeats the newest note.
void note_deferred_run(AgentPanel& panel, std::string_view what, DeferReason reason);
remote_event::Traffic traffic_report(const AgentPanel& panel);

}  // namespace mossvane
