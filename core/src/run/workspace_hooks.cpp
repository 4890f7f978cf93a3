/*
 * Runs the hooks of a workspace at the stages of a run, as long as what they run still matches the
 * operator's approval. `load` puts the trusted hooks in a list guarded by a mutex, and the stage
 * methods take a copy, so the lock is not held while commands run. A stage parses its name, looks
 * for matching hooks, checks the approval again and only then starts them. What the runners return
 * is folded into one `HookStageOutcome`. Until `load` has found trusted hooks the list is empty
 * and stages do nothing.
 */
#include "run/workspace_hooks.hpp"

#include <utility>

#include "base/cancel_watch.hpp"

namespace mossvane {

namespace {

namespace fs = std::filesystem;

// A context without a flag counts as not cancelled.
bool is_cancelled(const ToolContext& context) { return context.cancel_flag && context.cancel_flag->load(); }

std::size_t count_matching(const std::vector<HookDef>& hooks, const HookContext& context) {
  std::size_t n = 0;
  for (const HookDef& hook : hooks) n += hook_matches(hook, context) ? 1 : 0;
  return n;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

constexpr const char* kHooksChangedText =
    "Workspace hooks were not run: the hooks file or a file its commands name changed since it was "
    "approved. Approve the hooks again to run them.";

// The loaded hooks, or none (with the notice) when what they run changed
// after the approval they were loaded under: a command of this run may
// have rewritten a script they name.
std::vector<HookDef> still_approved(std::vector<HookDef> hooks, const ToolContext& context,
                                    HookStageOutcome& outcome) {
  // Approval is looked up under the state root, while the commands run in the workspace root; the
  // two can differ. An empty list passes first, so a run without hooks gives no notice.
  if (hooks.empty() || workspace_hooks_still_approved(state_root(context))) return hooks;
  // Both lists are filled here because the caller returns as soon as no hook is left, before it
  // copies warnings into the output lines. The notice so appears once in each.
  outcome.warnings.push_back(kHooksChangedText);
  outcome.output_lines.push_back(kHooksChangedText);
  return {};
}

}  // namespace

// ---- WorkspaceRunHooks --------------------------------------------------------

WorkspaceRunHooks::WorkspaceRunHooks(HookRunLimits limits) : limits_(std::move(limits)) {}

std::optional<HooksApprovalRequest> WorkspaceRunHooks::pending_approval(const ToolContext& context) {
  std::optional<WorkspaceHooksDocument> document = pending_hooks_approval(state_root(context));
  if (!document) return std::nullopt;
  return HooksApprovalRequest{hook_approval_labels(document->config.hooks), document->sha256};
}

std::optional<std::string> WorkspaceRunHooks::approve(const ToolContext& context,
                                                      const HooksApprovalRequest& request) {
  // The digest comes from the request, so the approval is for the content the operator was shown,
  // not for whatever the file holds by now. A returned string is the error text; nullopt means
  // recorded.
  if (auto recorded = allow_workspace_hooks(state_root(context), request.digest); !recorded)
    return recorded.error().text();
  return std::nullopt;
}

void WorkspaceRunHooks::load(const ToolContext& context) {
  // The files are read before the lock is taken. The list is replaced whole, so loading again
  // after trust is lost empties it.
  std::vector<HookDef> hooks = load_trusted_workspace_hooks(state_root(context));
  std::lock_guard lock(mutex_);
  hooks_ = std::move(hooks);
}

std::vector<HookDef> WorkspaceRunHooks::hooks() const {
  std::lock_guard lock(mutex_);
  return hooks_;
}

std::size_t WorkspaceRunHooks::count_stage_hooks(std::string_view stage) {
  const std::optional<HookEvent> event = parse_hook_event(stage);
  if (!event) return 0;
  const std::vector<HookDef> hooks = this->hooks();
  // No tool is known yet, so tool hooks are counted by event alone: one for `Bash` and one for the
  // path `secrets` give 2, though a given call may match neither.
  if (*event == HookEvent::PreToolUse || *event == HookEvent::PostToolUse) {
    std::size_t n = 0;
    for (const HookDef& hook : hooks) n += hook.event == *event ? 1 : 0;
    return n;
  }
  return count_matching(hooks, HookContext{*event, std::nullopt, {}});
}

HookStageOutcome WorkspaceRunHooks::run_stage(std::string_view stage, const ToolContext& context,
                                              std::string_view prompt) {
  HookStageOutcome outcome;
  const std::optional<HookEvent> event = parse_hook_event(stage);
  if (!event || is_cancelled(context)) return outcome;
  const HookContext at{*event, std::nullopt, {}};
  std::vector<HookDef> loaded = this->hooks();
  // Counted before the approval check, so a stage that has no hooks does not report a changed
  // file.
  if (count_matching(loaded, at) == 0) return outcome;
  const std::vector<HookDef> hooks = still_approved(std::move(loaded), context, outcome);
  outcome.hooks_run = count_matching(hooks, at);
  if (outcome.hooks_run == 0) return outcome;

  // The watch is a local that lives until the stage returns, so its token works for as long as the
  // hooks run. The limits are copied to leave `limits_` without this stage's token.
  CancelWatch watch(context.cancel_flag);
  HookRunLimits limits = limits_;
  limits.stop = watch.token();
  const fs::path& root = context.workspace_root;
  switch (*event) {
    case HookEvent::SessionStart: {
      SessionStartHooksResult r = run_session_start_hooks(hooks, root, limits);
      outcome.context_texts = std::move(r.outputs);
      // Overwriting the warnings here loses nothing: the changed notice is only added when the
      // list is emptied, and then the stage has already returned.
      outcome.warnings = std::move(r.warnings);
      append(outcome.output_lines, outcome.context_texts);
      break;
    }
    case HookEvent::UserPromptSubmitted: {
      UserPromptHooksResult r = run_user_prompt_hooks(hooks, prompt, root, limits);
      outcome.context_texts = std::move(r.extra_context);
      outcome.warnings = std::move(r.warnings);
      outcome.block_reason = std::move(r.block);
      outcome.approval_reason = std::move(r.approval);
      break;
    }
    case HookEvent::RunFinished:
    case HookEvent::Stop: {
      StopHooksResult r = run_stop_hooks(hooks, root, limits);
      outcome.context_texts = std::move(r.feedback);
      outcome.warnings = std::move(r.warnings);
      outcome.block_reason = std::move(r.block);
      break;
    }
    // The count was set before the switch, so it goes back to zero when no runner was started.
    default:
      // Tool events go through `run_tool_stage`.
      outcome.hooks_run = 0;
      return outcome;
  }
  append(outcome.output_lines, outcome.warnings);
  return outcome;
}

HookStageOutcome WorkspaceRunHooks::run_tool_stage(std::string_view stage, const ToolContext& context,
                                                   std::string_view tool_name, const Json& arguments,
                                                   std::optional<std::string_view> result_text) {
  HookStageOutcome outcome;
  const std::optional<HookEvent> event = parse_hook_event(stage);
  const std::vector<HookDef> hooks = this->hooks();
  if (!event || hooks.empty() || is_cancelled(context)) return outcome;
  const fs::path& root = context.workspace_root;
  HookContext match;
  // The tool name is fixed here, so `tool_name` plays no part in matching this event.
  if (*event == HookEvent::PreMissionComplete) {
    match = HookContext{HookEvent::PreMissionComplete, std::string("MissionComplete"), {}};
  } else if (*event == HookEvent::PreToolUse || *event == HookEvent::PostToolUse) {
    match = hook_tool_paths(*event, tool_name, arguments, root);
  } else {
    return outcome;
  }
  if (count_matching(hooks, match) == 0) return outcome;
  const std::vector<HookDef> approved = still_approved(hooks, context, outcome);
  outcome.hooks_run = count_matching(approved, match);
  if (outcome.hooks_run == 0) return outcome;

  CancelWatch watch(context.cancel_flag);
  HookRunLimits limits = limits_;
  limits.stop = watch.token();
  if (*event == HookEvent::PostToolUse) {
    // The tool has already run, so its hooks give feedback but set no block or approval reason. A
    // missing result is passed as empty text.
    PostToolHooksResult r =
        run_post_tool_hooks(approved, match, arguments, result_text.value_or(""), root, limits);
    outcome.context_texts = std::move(r.feedback);
    outcome.warnings = std::move(r.warnings);
  } else {
    // Completion takes this branch too, so a hook that exits 2 there sets a block reason just as
    // before a tool.
    PreToolHooksResult r = run_gating_hooks(approved, match, arguments, root, limits);
    outcome.warnings = std::move(r.warnings);
    outcome.block_reason = std::move(r.block);
    outcome.approval_reason = std::move(r.approval);
  }
  append(outcome.output_lines, outcome.warnings);
  return outcome;
}

std::shared_ptr<RunHooks> make_workspace_run_hooks() { return std::make_shared<WorkspaceRunHooks>(); }

}  // namespace mossvane
