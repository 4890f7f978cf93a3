// The workspace's lifecycle hooks as a run uses them: the operator's trust
// in a hooks file, and the run's hook service (`WorkspaceRunHooks`, the
// default `RunHooks` of a run).
//
// Trust lives with the operator, not in the repository: approving a
// workspace's hooks records a per-user trust record (store/trust_store.hpp) keyed
// by the canonical workspace path and the SHA-256 of the hooks file's exact
// bytes. An `allowed: true` inside a cloned hooks file runs nothing by
// itself, and any change to the file asks again. Approving never rewrites
// the file, so the operator's switched-off hooks and unknown keys stay as
// they are.
//
// The hooks file is read from the run's brain root (the operator's
// project, so a mission in a worktree sees the operator's hooks); hooks run
// in the workspace root. Every hook stage passes a stop token that fires
// when the run's cancel flag is set, so a Stop kills a running hook's
// process group.
//
// Threads: the free functions may be called from any thread but the
// interface thread (they read files and the trust records). A
// `WorkspaceRunHooks` is used by one run at a time; its stages block the
// calling (run) thread until the hooks have ended or were stopped.
// Failures: an unreadable or invalid hooks file counts as no hooks (nothing
// to approve, nothing to run); recording an approval returns its error text.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "run/hooks.hpp"
#include "run/run_services.hpp"

namespace mossvane {

// The trust-record kind of an approved hooks file.
inline constexpr std::string_view kHooksTrustKind = "hooks";

// A hooks file as read once: its loaded form (the enabled hooks) and the
// SHA-256 (lower-case hex) of the bytes it was parsed from.
struct WorkspaceHooksDocument {
  HooksConfig config;
  std::string sha256;
};

// Reads and parses the hooks file of `root`; none when there is no file.
Result<std::optional<WorkspaceHooksDocument>> read_workspace_hooks(const std::filesystem::path& root);

// The document when it holds enabled hooks this user has not approved in
// this exact form; none otherwise (no file, unreadable, invalid, no enabled
// hook, or already trusted). The file's own `allowed` flag plays no part.
std::optional<WorkspaceHooksDocument> pending_hooks_approval(const std::filesystem::path& root);

// Records this user's approval of exactly the approved content. A file
// changed since it was shown stays unapproved (its digest differs).
Status allow_workspace_hooks(const std::filesystem::path& root, const WorkspaceHooksDocument& approved);
// The same, for a caller that kept only the shown document's SHA-256.
Status allow_workspace_hooks(const std::filesystem::path& root, std::string_view sha256);

// The hooks a run may use: the enabled hooks when this user trusts the
// file's current content, else none.
std::vector<HookDef> load_trusted_workspace_hooks(const std::filesystem::path& root);

// What the approval question lists for each hook: its `hook_labels` label,
// with the command added for a named hook, so every hook shows what runs.
std::vector<std::string> hook_approval_labels(const std::vector<HookDef>& hooks);

class WorkspaceRunHooks final : public RunHooks {
 public:
  // `limits.stop` is ignored: each stage makes its own from the run's
  // cancel flag.
  explicit WorkspaceRunHooks(HookRunLimits limits = {});

  std::optional<HooksApprovalRequest> pending_approval(const ToolContext& context) override;
  std::optional<std::string> approve(const ToolContext& context,
                                     const HooksApprovalRequest& request) override;
  void load(const ToolContext& context) override;
  std::size_t count_stage_hooks(std::string_view stage) override;
  HookStageOutcome run_stage(std::string_view stage, const ToolContext& context,
                             std::string_view prompt) override;
  HookStageOutcome run_tool_stage(std::string_view stage, const ToolContext& context,
                                  std::string_view tool_name, const Json& arguments,
                                  std::optional<std::string_view> result_text) override;

  // The hooks loaded for this run.
  std::vector<HookDef> hooks() const;

 private:
  HookRunLimits limits_;
  mutable std::mutex mutex_;
  std::vector<HookDef> hooks_;
};

}  // namespace mossvane
