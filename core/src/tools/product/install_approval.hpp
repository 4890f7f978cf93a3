// The operator's approval of the tools that bring outside code onto this
// machine: CloneRepo (fetches a repository, which then opens as the
// project), SkillInstall (fetches instructions that reach later runs),
// ExtInstall from a folder outside the workspace or into the per-user
// folder, and ExtCreate in the per-user folder (an extension there applies
// to every project).
//
// Each builder gives the gate's question for a call (none when the call
// needs no approval or fails its own checks first, so the body reports
// them); the bodies refuse with `install_approval_refusal` unless the gate
// recorded a grant for the very call (`take_app_tool_approval`).
//
// Threads: any. Failures: none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "tools/app/app_approval.hpp"
#include "tools/context.hpp"

namespace mossvane {

std::optional<ToolApprovalQuestion> clone_approval_question(const Json& arguments, std::string_view call_id);
std::optional<ToolApprovalQuestion> skill_install_approval_question(const Json& arguments,
                                                                    const ToolContext& context,
                                                                    std::string_view call_id);
std::optional<ToolApprovalQuestion> ext_create_approval_question(const Json& arguments,
                                                                 const ToolContext& context,
                                                                 std::string_view call_id);
std::optional<ToolApprovalQuestion> ext_install_approval_question(const Json& arguments,
                                                                  const ToolContext& context,
                                                                  std::string_view call_id);

// Whether ExtCreate's or ExtInstall's scope names the per-user folder.
bool is_global_extension_scope(std::string_view scope);

// What a body answers when no grant was recorded for its call (a run
// without an operator, or a path that skipped the question).
std::string install_approval_refusal(std::string_view tool, std::string_view nothing_done);

}  // namespace mossvane
