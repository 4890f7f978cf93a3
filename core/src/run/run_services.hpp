// What a run needs from its surroundings, each behind a small interface so
// the loop runs end to end now and the real services plug in as their
// subsystems land: the event sink, the missions of the quest store, the
// workspace hooks, the maintenance model (summaries and memory capture),
// the MCP and extension tool sources and the automatic diagnostics. Every
// interface's base class is its null stand-in: nothing configured, nothing
// claimed, nothing to report. Missions default to the quest store, the
// diagnostics to the type-check of the workspace's project kind.
//
// Threads: a run calls its services from its own thread, one call at a
// time; implementations shared between runs must lock for themselves.
// Failures: the interfaces return values; a service that fails reports
// "nothing" (no card, no nudge, no hooks) rather than stopping the run.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "brain/mission_card.hpp"
#include "providers/api_message.hpp"
#include "remote/event_sink.hpp"
#include "run/compaction.hpp"
#include "tools/context.hpp"

namespace mossvane {

// What the run loop needs of missions and campaigns.
class RunMissions {
 public:
  virtual ~RunMissions() = default;
  // The session holds a live mission claim in the project (brain) root.
  virtual bool session_has_claimed_mission(const ToolContext& context);
  virtual std::optional<MissionCard> claimed_mission_card(const ToolContext& context);
  // A campaign that is neither done nor aborted.
  virtual bool has_unfinished_campaign(const std::filesystem::path& brain_root);
  // The continuation text while the claimed mission has steps left.
  virtual std::optional<std::string> continue_nudge(const ToolContext& context);
  // The harness text for a claimed mission worked on without ticking its
  // checklist; none when there is nothing to say.
  virtual std::optional<std::string> stale_card_nudge(const ToolContext& context);
  // The claimed mission has no plan and its agent is a novice.
  virtual bool plan_gate_applies(const ToolContext& context);
  // Aborts the claimed mission when it is still an empty shell; the
  // aborted mission's card, or none when nothing changed.
  virtual std::optional<MissionCard> settle_on_cancel(const ToolContext& context);
  // End-of-run bookkeeping of the claimed mission; its notices and cards go
  // to `sink` (may be null). Nothing happens for a cancelled run.
  virtual void finish_claimed_mission(const ToolContext& context, RunEventSink* sink,
                                      std::span<const std::string> changed_files, bool edited,
                                      bool diagnostics_found, bool cancelled);
  // Commits the workspace to the checkpoint branch when the run changed files.
  virtual void commit_workspace_checkpoint(const ToolContext& context,
                                           std::span<const std::string> changed_files, bool edited,
                                           std::string_view final_text);
};

// The outcome of one hook stage.
struct HookStageOutcome {
  std::size_t hooks_run = 0;
  std::vector<std::string> warnings;
  std::vector<std::string> context_texts;
  std::vector<std::string> output_lines;
  std::optional<std::string> block_reason;
  std::optional<std::string> approval_reason;
};

// Hooks of the workspace that this user has not approved yet: what the
// approval question shows (one label per hook, each naming its command)
// and the fingerprint of exactly the content shown.
struct HooksApprovalRequest {
  std::vector<std::string> labels;
  std::string digest;
};

// The workspace's lifecycle hooks (stage names "SessionStart",
// "UserPromptSubmitted", "RunFinished"; RunFinished feedback comes back as
// `context_texts`).
class RunHooks {
 public:
  virtual ~RunHooks() = default;
  // Lead runs only, before `load`: hooks that wait for the operator's
  // approval, or none.
  virtual std::optional<HooksApprovalRequest> pending_approval(const ToolContext& context);
  // Records the operator's approval of exactly that content; the error text
  // when it could not be recorded.
  virtual std::optional<std::string> approve(const ToolContext& context, const HooksApprovalRequest& request);
  // Lead runs only: loads the hooks the run uses (once per run).
  virtual void load(const ToolContext& context);
  virtual std::size_t count_stage_hooks(std::string_view stage);
  virtual HookStageOutcome run_stage(std::string_view stage, const ToolContext& context,
                                     std::string_view prompt);
  // The tool stages ("PreToolUse", "PostToolUse", "PreMissionComplete") for
  // one call; `result_text` only for PostToolUse. PostToolUse feedback comes
  // back as `context_texts`.
  virtual HookStageOutcome run_tool_stage(std::string_view stage, const ToolContext& context,
                                          std::string_view tool_name, const Json& arguments,
                                          std::optional<std::string_view> result_text);
};

// The maintenance model and the brain's memory capture.
class RunMaintenance {
 public:
  virtual ~RunMaintenance() = default;
  // None when no maintenance model is configured. A summary in flight ends
  // when the run is cancelled.
  virtual ConversationSummariser summariser(const ToolContext& context);
  // Hands a transcript to the brain after a compaction / at the end of a run
  // that edited files; what the brain changed comes back later as notices
  // through `sink` (may be null). Must return at once.
  virtual void compaction_capture(const ToolContext& context, std::string transcript,
                                  std::shared_ptr<RunEventSink> sink);
  virtual void run_end_capture(const ToolContext& context, std::string transcript,
                               std::shared_ptr<RunEventSink> sink);
};

// Tools beyond the core catalogue: MCP servers and extensions. Both are
// read from the operator's project (`brain_root`) for every request; the
// extension tools are the project extensions' (plan mode drops their
// run-command tools).
class RunToolSources {
 public:
  virtual ~RunToolSources() = default;
  virtual std::vector<Json> mcp_tool_definitions(const ToolContext& context, bool delegated);
  virtual std::vector<Json> extension_tool_definitions(const ToolContext& context);
};

// What the automatic type-check found: the report of problems, or none;
// `note` says why no check ran when that is worth a line in the agent log
// (refused by the sandbox mode, plan mode or the posture, a tool missing).
struct DiagnosticsOutcome {
  std::optional<std::string> report;
  std::optional<std::string> note;
};

// The automatic type-check after a run edited files (run/auto_diagnostics.hpp).
// It runs in the run's workspace root under the run's sandbox mode, plan
// mode, posture and cancel flag, so it takes the whole context.
class RunDiagnostics {
 public:
  virtual ~RunDiagnostics() = default;
  virtual DiagnosticsOutcome run(const ToolContext& context, std::span<const std::string> changed_files);
};

// The missions of the quest store (run/quest_run_missions.hpp).
std::shared_ptr<RunMissions> make_quest_run_missions();
// The type-check of the workspace's project kind (run/auto_diagnostics.hpp).
std::shared_ptr<RunDiagnostics> make_auto_diagnostics();
// The hooks of the workspace's hooks file, trusted per user
// (run/workspace_hooks.hpp).
std::shared_ptr<RunHooks> make_workspace_run_hooks();
// The maintenance model and the brain's capture passes
// (run/maintenance_service.hpp).
std::shared_ptr<RunMaintenance> make_brain_run_maintenance();

struct RunServices {
  std::shared_ptr<RunMissions> missions = make_quest_run_missions();
  std::shared_ptr<RunHooks> hooks = make_workspace_run_hooks();
  std::shared_ptr<RunMaintenance> maintenance = make_brain_run_maintenance();
  std::shared_ptr<RunToolSources> tool_sources = std::make_shared<RunToolSources>();
  std::shared_ptr<RunDiagnostics> diagnostics = make_auto_diagnostics();
};

}  // namespace mossvane
