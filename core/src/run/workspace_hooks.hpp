// The run's hook service (`WorkspaceRunHooks`, the default `RunHooks` of a
// run): it loads the hooks this user trusts (tools/hooks/hook_trust.hpp)
// from the run's brain root (the operator's project, so a mission in a
// worktree sees the operator's hooks) and runs each stage in the workspace
// root. Every hook stage passes a stop token that fires when the run's
// cancel flag is set, so a Stop kills a running hook's process group.
//
// Threads: a `WorkspaceRunHooks` is used by one run at a time; its stages
// block the calling (run) thread until the hooks have ended or were
// stopped. Failures: an unreadable or invalid hooks file counts as no hooks.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "run/run_services.hpp"
#include "tools/hooks/hook_trust.hpp"
#include "tools/hooks/hooks.hpp"

namespace mossvane {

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
