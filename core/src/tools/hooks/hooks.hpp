// Lifecycle hooks of a workspace: the "hooks.json" file in the workspace's
// ".mossvane" folder (reading and validating it), matching a hook to the
// moment of a run, running one hook command (`sh -c` through the process
// spawner, with the hook variables, the payload on standard input and a time
// limit), turning its output into a decision, and the run's hook stages that
// run every matching hook in order and condense their outcomes.
//
// Whether a workspace's hooks may run at all (the operator's trust in them) is
// decided by the caller before it hands a hook list to a stage: the `allowed`
// flag read from the file is reported, never acted upon here.
//
// Threads: every function may be called on any thread except the interface
// thread; the stages and `run_hook_command` block until the hooks have ended
// or were stopped (time limit, or the stop token). Failures are values: the
// loader returns an error text that starts with the file's path; a hook that
// cannot start becomes an error text (stages turn it into a warning).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mossvane {

enum class HookEvent {
  SessionStart,
  UserPromptSubmitted,
  PreToolUse,
  PostToolUse,
  RunFinished,
  PreMissionComplete,
  Stop,
};

struct HookDef {
  HookEvent event = HookEvent::SessionStart;
  std::string matcher;
  std::vector<std::string> paths;
  std::string command;
  bool enabled = true;
  std::string name;
};

struct HooksConfig {
  std::vector<HookDef> hooks;
  bool allowed = false;
};

struct HookValidationError {
  std::size_t index = 0;  // zero-based position in the file's list
  std::string message;
  // "hook #<index + 1>: <message>"
  std::string text() const;
};

// The canonical name ("SessionStart", ..., "Stop").
std::string_view hook_event_name(HookEvent event);
// Accepts the canonical names and their snake / kebab forms, after trimming.
std::optional<HookEvent> parse_hook_event(std::string_view text);

// <root>/.mossvane/hooks.json
std::filesystem::path hooks_config_path(const std::filesystem::path& workspace_root);
struct ValidatedHooks {
  std::vector<HookDef> hooks;                // the enabled hooks, in file order
  std::optional<HookValidationError> error;  // the first failure; `hooks` is then empty
};
// Validates every hook (disabled ones too) and keeps the enabled ones.
ValidatedHooks validate_hooks(std::vector<HookDef> hooks);
// Reads the file afresh: a missing file is an empty configuration; any other
// problem refuses the whole file with "<path>: <reason>".
Result<HooksConfig> load_hooks_config(const std::filesystem::path& workspace_root);
// The file's bytes as they are (none when it does not exist), for callers
// that must parse and fingerprint the very same content. A ".mossvane"
// that is a symbolic link is refused.
Result<std::optional<std::string>> read_hooks_file(const std::filesystem::path& workspace_root);
// Parses and validates the text of a hooks file; errors start with
// "<path>: " (the path only names the file in messages).
Result<HooksConfig> parse_hooks_config(std::string_view text, const std::filesystem::path& path);

// ---- matching --------------------------------------------------------------

struct HookContext {
  HookEvent event = HookEvent::SessionStart;
  // The canonical tool name (aliases resolved, so a hook for "Bash" also
  // sees a call the model spelled another way); tool events only.
  std::optional<std::string> tool_name;
  std::vector<std::string> touched_paths;
};

bool hook_matches(const HookDef& hook, const HookContext& context);

// The context of a tool event: the paths named by the call's arguments,
// resolved inside the workspace and made relative to it, sorted, duplicates
// removed. Paths that leave the workspace are dropped.
HookContext hook_tool_paths(HookEvent event, std::string_view tool_name, const Json& arguments,
                            const std::filesystem::path& workspace_root);

// ---- running one hook --------------------------------------------------------

inline constexpr std::chrono::milliseconds kHookTimeLimit{60'000};

struct HookRunLimits {
  std::chrono::milliseconds time_limit = kHookTimeLimit;
  // Between TERM and KILL of the hook's process group once it is stopped.
  std::chrono::milliseconds kill_grace{500};
  // Stops a running hook (its whole process group) when the run is stopped.
  std::stop_token stop;
};

struct HookRunOutput {
  std::string stdout_text;       // empty when the output was not valid UTF-8
  std::optional<int> exit_code;  // none when killed (time limit, signal, stop)
  std::string stderr_text;       // invalid UTF-8 replaced
};

// The compact JSON handed to a hook on standard input.
std::string hook_stdin_payload(HookEvent event, std::string_view tool_name, const Json& arguments,
                               const std::filesystem::path& workspace,
                               const std::optional<std::string>& result);

// Runs `sh -c <command>` in the workspace with the hook variables set. The
// error text is "hook failed to launch: <reason>".
Result<HookRunOutput> run_hook_command(std::string_view command, HookEvent event, std::string_view tool_name,
                                       const std::filesystem::path& workspace, std::string_view payload,
                                       const HookRunLimits& limits = {});

// ---- decisions ---------------------------------------------------------------

struct HookAllow {};
struct HookRequireApproval {
  std::string reason;
};
struct HookBlock {
  std::string reason;
};
struct HookNote {
  std::string text;
};
using HookDecision = std::variant<HookAllow, HookRequireApproval, HookBlock, HookNote>;

std::optional<HookDecision> parse_hook_decision_json(std::string_view text);
// The decision object of stdout, else of stderr.
std::optional<HookDecision> parse_hook_decision(std::string_view stdout_text, std::string_view stderr_text);
HookDecision pre_tool_hook_decision(std::optional<int> exit_code, std::string_view stdout_text,
                                    std::string_view stderr_text);

std::string first_nonblank_text(std::string_view a, std::string_view b, std::string_view fallback);
std::string prefix_hook_name(std::string_view name, std::string_view message);
std::string hook_block_message(std::string_view name, std::string_view reason);
std::string hook_approval_message(std::string_view name, std::string_view reason);

// ---- the run's stages --------------------------------------------------------

struct SessionStartHooksResult {
  std::vector<std::string> outputs;
  std::vector<std::string> warnings;
};

struct UserPromptHooksResult {
  std::vector<std::string> extra_context;
  std::vector<std::string> warnings;
  std::optional<std::string> block;
  std::optional<std::string> approval;
};

struct PreToolHooksResult {
  std::vector<std::string> warnings;
  std::optional<std::string> block;
  std::optional<std::string> approval;
};

struct PostToolHooksResult {
  std::vector<std::string> feedback;
  std::vector<std::string> warnings;
};

struct StopHooksResult {
  std::vector<std::string> feedback;
  std::vector<std::string> warnings;
  std::optional<std::string> block;
};

SessionStartHooksResult run_session_start_hooks(const std::vector<HookDef>& hooks,
                                                const std::filesystem::path& workspace_root,
                                                const HookRunLimits& limits = {});
UserPromptHooksResult run_user_prompt_hooks(const std::vector<HookDef>& hooks, std::string_view prompt,
                                            const std::filesystem::path& workspace_root,
                                            const HookRunLimits& limits = {});
PreToolHooksResult run_pre_tool_hooks(const std::vector<HookDef>& hooks, std::string_view tool_name,
                                      const Json& arguments, const std::filesystem::path& workspace_root,
                                      const HookRunLimits& limits = {});
PostToolHooksResult run_post_tool_hooks(const std::vector<HookDef>& hooks, std::string_view tool_name,
                                        const Json& arguments, std::string_view result_text,
                                        const std::filesystem::path& workspace_root,
                                        const HookRunLimits& limits = {});
// The same stages for a caller that already built the event's context
// (`hook_tool_paths`, or the mission-completion context) to count the
// matching hooks first, so the paths are not resolved twice. The gating
// form serves PreToolUse and PreMissionComplete alike.
PreToolHooksResult run_gating_hooks(const std::vector<HookDef>& hooks, const HookContext& context,
                                    const Json& arguments, const std::filesystem::path& workspace_root,
                                    const HookRunLimits& limits = {});
PostToolHooksResult run_post_tool_hooks(const std::vector<HookDef>& hooks, const HookContext& context,
                                        const Json& arguments, std::string_view result_text,
                                        const std::filesystem::path& workspace_root,
                                        const HookRunLimits& limits = {});
// The hooks that gate a mission completion: decided like PreToolUse hooks
// (the first block stops the rest), told the tool "MissionComplete" and
// the call's arguments; never matched by path.
PreToolHooksResult run_pre_mission_complete_hooks(const std::vector<HookDef>& hooks, const Json& arguments,
                                                  const std::filesystem::path& workspace_root,
                                                  const HookRunLimits& limits = {});
StopHooksResult run_stop_hooks(const std::vector<HookDef>& hooks, const std::filesystem::path& workspace_root,
                               const HookRunLimits& limits = {});

// Labels of the first `max` hooks: the trimmed name, else "<Event> (<command>)".
std::vector<std::string> hook_labels(const std::vector<HookDef>& hooks, std::size_t max);

}  // namespace mossvane
