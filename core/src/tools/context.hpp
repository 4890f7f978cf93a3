// The per-run record every tool call receives (`ToolContext`), the outcome
// of one tool call (`ToolResult`), the run's effect flags (`RunEffects`) and
// the headless context for callers without an operator or a window.
//
// One context is made when a run starts and is shared by reference with all
// of the run's tool calls; a sub-agent run gets its own (sharing its
// parent's editor handle). Shared members are reference-counted so the run,
// its tool calls and the window can hold them at once: flags are atomics,
// everything else sits behind its own mutex (`Guarded`), taken only for
// short reads and writes. Values of one call (the call id) live in a locked
// slot of the run's record.
//
// Threads: any; the plain members are set by the run's creator before the
// first call and only read afterwards. Nothing here fails.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "catalog/names.hpp"
#include "providers/route_catalog.hpp"

namespace mossvane {

// Types owned by the subsystems that build them; the tool layer only
// carries handles to them.
class OperatorChannel;        // questions and approvals to the operator (run loop)
class AppSeam;                // the window's one pending application action
class EditorIntelligence;     // the editor's language-server snapshot
class ReadCache;              // the `Read` tool's memory of earlier reads
class ToolRegistry;           // the tool bodies and outside services (mod.hpp)
struct ExtensionToolBinding;  // an extension's agent tool (extensions/registry.hpp)
class SteeringQueue;          // texts the operator types during a run (run/steering_queue.hpp)

// The run's sandbox mode as the settings store it: advisory (0), off (1),
// OS-enforced (2). The settings define the enumerators; the tool layer
// carries the value to the shell, web, GitHub and verification tools.
enum class SandboxMode;
inline constexpr SandboxMode kSandboxAdvisory = static_cast<SandboxMode>(0);
inline constexpr SandboxMode kSandboxOff = static_cast<SandboxMode>(1);
inline constexpr SandboxMode kSandboxOs = static_cast<SandboxMode>(2);

// A value behind its own mutex, shared by pointer between the run, its tool
// calls and the window.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Runs `f` on the value with the lock held; keep it short.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }
  // Moves the value out, leaving a default one behind.
  T take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, T{});
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

using SharedFlag = std::shared_ptr<std::atomic<bool>>;
inline SharedFlag make_shared_flag(bool value = false) { return std::make_shared<std::atomic<bool>>(value); }

// The outcome of one tool call: success with the output text, or failure
// with a failure text. Texts are UTF-8. The conversation's tool-result
// message is a different type; the run loop builds it from this.
struct ToolResult {
  bool ok = false;
  std::string text;
  // The text has already been through a result budget (replaced by a spill
  // notice, or cut), so no later budget step may spill it again. A flag
  // rather than a look at the text, which any tool output could imitate.
  bool budget_applied = false;
  // The files a successful call changed (written, created or deleted), as
  // workspace-relative paths with "/" separators, each once, in the order
  // the call changed them. The run keeps its list of changed files from
  // these, so a tool that changes files it was not named with (a patch, a
  // symbol edit) still reports them.
  std::vector<std::string> changed_paths;

  static ToolResult success(std::string text) { return ToolResult{true, std::move(text), false, {}}; }
  static ToolResult failure(std::string text) { return ToolResult{false, std::move(text), false, {}}; }
};

// The path of `resolved` (a path `resolve_workspace_path` gave) relative to
// the canonical workspace root, "/"-separated; none when it does not lie
// inside the root.
std::optional<std::string> workspace_relative_path(const std::filesystem::path& workspace_root,
                                                   const std::filesystem::path& resolved);

// Adds the workspace-relative form of `resolved` to the result's changed
// paths (once).
void note_changed_path(ToolResult& result, const std::filesystem::path& workspace_root,
                       const std::filesystem::path& resolved);

// What the run's successful tool calls have done; each flag is set by the
// gate after a successful call of its tools and never cleared.
struct RunEffects {
  std::atomic<bool> memory_remembered{false};  // MemoryRemember
  std::atomic<bool> mission_touched{
      false};                            // MissionAbort, MissionRelease, MissionComplete, MissionCheckpoint
  std::atomic<bool> notes_set{false};    // NotesSet
  std::atomic<bool> wiki_logged{false};  // WikiAppendLog
};

// Sets the flag that belongs to a (canonical) tool name; other names do
// nothing.
void note_run_effect(RunEffects& effects, std::string_view name);

// What the `Dispatch` product tool leaves for the run loop to pick up.
struct DispatchRequest {
  std::string specialist;
  std::string task;
};

// One image produced for the operator (shown in the chat and on the phone).
struct RunImage {
  std::string caption;
  std::string data_url;
};

struct ToolContext {
  // The folder the tools act in (the project, or a mission's worktree).
  std::filesystem::path workspace_root;
  // The operator's project folder whose `.mossvane/` holds the brain,
  // missions and sessions; equal to `workspace_root` outside worktrees.
  std::filesystem::path brain_root;
  // The conversation's key; empty when there is none (then no mission
  // nudge, and no claims or checkpoints can be filed).
  std::string session_id;
  std::string agent_id;
  std::string agent_name;
  // The run's id (text) and the id of the call being executed now.
  std::string run_id;
  std::shared_ptr<Guarded<std::optional<std::string>>> current_call_id;
  // The conversation's newest checkpoint number, raised by every checkpoint
  // a tool saves, so the conversation knows it without reading the index.
  std::shared_ptr<std::atomic<std::uint64_t>> checkpoint_seq;

  // Run-loop state no tool reads: the first edit of the run still awaits
  // review.
  SharedFlag first_edit_pending;
  // The live edit-review switch the operator can flip during the run.
  SharedFlag edit_review_switch;
  std::shared_ptr<ReadCache> read_cache;
  // The command a shell tool is running now (read by `Bash` and `CiWatch`).
  std::shared_ptr<Guarded<std::optional<std::string>>> shell_slot;
  SharedFlag cancel_flag;
  // Set by `LoadTools`: deferred tools join the catalogue.
  SharedFlag deferred_unlocked;
  // The session holds a live mission claim (kept by the run loop).
  SharedFlag mission_claimed;
  // The workspace-relative files the run's calls changed so far, each once
  // (kept by the run loop): what a commit of the run's own work may take.
  std::shared_ptr<Guarded<std::vector<std::string>>> run_changed_files =
      std::make_shared<Guarded<std::vector<std::string>>>();
  std::shared_ptr<RunEffects> run_effects;

  // Present when an operator can be asked; absent in headless contexts.
  std::shared_ptr<OperatorChannel> operator_channel;
  // An isolated campaign mission run: nobody stands by, so a question gets
  // its recommended answer at once (a process question is refused).
  bool unattended = false;
  // Texts the operator typed during the run; drained by the run loop.
  std::shared_ptr<SteeringQueue> steer_queue;
  // One image (a data URL) a tool attaches to the next model turn.
  std::shared_ptr<Guarded<std::optional<std::string>>> pending_image;
  // The run's image list: images produced for the operator.
  std::shared_ptr<Guarded<std::vector<RunImage>>> screenshot_requests;
  // A folder a tool asked the window to open (run loop side channel).
  std::shared_ptr<Guarded<std::optional<std::filesystem::path>>> open_workspace_slot;
  std::shared_ptr<Guarded<std::optional<DispatchRequest>>> dispatch_slot;
  // The working notes `NotesSet` just saved (empty when cleared), for the
  // run loop to forward to the window.
  std::shared_ptr<Guarded<std::optional<std::string>>> working_notes_slot;
  std::shared_ptr<AppSeam> app_seam;
  std::shared_ptr<EditorIntelligence> editor_intelligence;
  // Run-loop setting copied into sub-agent contexts.
  std::uint32_t ask_timeout_secs = 0;

  // The operator granted Full access for the run: approval questions are
  // refused (the model is told to just do the work) and the MCP and
  // setting gates do not ask.
  bool full_access = false;
  // The run is in plan (read-only) mode, by the operator's permission mode
  // or by the run's own request.
  bool plan_mode = false;
  // Run-loop settings no tool reads (turn limit and wrap-up).
  bool auto_continue = false;
  // Standing right of the `Dispatch` product tool to hand work on.
  bool dispatch_permitted = false;
  // Standing permission for team-brain publication (`MemoryPublishTeam`).
  bool team_publication_permitted = false;
  bool extended_turns = false;
  // Shell commands are approved by risk class.
  bool command_approval = true;
  bool edit_review_always = false;
  bool edit_review_follows_switch = false;
  // The review gate of a supervised agent: `MissionComplete` sends a tier-0
  // agent's mission to Review instead of completing it.
  bool quality_gate = false;
  bool hooks_enabled = false;
  // `Dispatch` refuses while a campaign is starting the mission it would take.
  bool conductor_guard = true;
  // The operator lets the agent run, ship and abort campaigns.
  bool agent_handles_campaigns = false;
  // Team publication granted during this run (by the operator's answer);
  // a fresh flag for every sub-agent.
  SharedFlag team_publish_grant;
  // The model routes connected for this run: the only routes a campaign
  // plan may name.
  std::vector<RouteCatalogEntry> connected_routes;
  SandboxMode sandbox_mode = kSandboxAdvisory;
  // The agent's posture; none means unrestricted.
  std::optional<ToolPosture> tool_posture;

  // The tool bodies and outside services calls run with; null means the
  // process-wide `default_tool_registry()`.
  std::shared_ptr<const ToolRegistry> tool_registry;

  // Set only in the copy one call's body runs with: the extension tool the
  // operator gates resolved (and asked about) for this very call, so the
  // body runs exactly what was approved.
  std::shared_ptr<const ExtensionToolBinding> extension_call;
  // Set only in that copy too: the gate already judged this call's standing
  // refusals (plan mode, the posture, the protected paths) with the very
  // arguments the body gets, before any question, so the body's gate does
  // not judge them again.
  bool standing_refusals_judged = false;
};

// Where the run's product state lives (missions, roster, checkpoints):
// `brain_root`, or `workspace_root` when no brain root was set.
inline const std::filesystem::path& state_root(const ToolContext& context) {
  return context.brain_root.empty() ? context.workspace_root : context.brain_root;
}

// A fresh edit-review switch for a creator that supplies none: on when the
// run follows the switch and review is not already always on.
SharedFlag make_edit_review_switch(bool edit_review_always, bool edit_review_follows_switch);

// Whether edit review holds this call: only the five edit tools, then when
// review is always on, or else when the run follows the switch and it is on.
bool edit_review_required(const ToolContext& context, std::string_view name);

// The context for callers without an operator or a window (the local MCP
// server, `mossvane-headless tool`): both roots are `workspace_root`, fresh
// flags and slots, no operator, window, editor or side channels, plan mode
// and edit review off, no posture. It grants no standing rights (no team
// publication, no dispatch); shell commands are approved by risk class;
// the sandbox mode is the operator's setting, passed in by the caller.
ToolContext headless_tool_context(const std::filesystem::path& workspace_root, SandboxMode sandbox_mode);

}  // namespace mossvane
