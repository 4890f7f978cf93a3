// Operator approval of the tools that start work the operator did not ask
// for in this chat: `RestartMossvane` (builds and runs code from the
// workspace), `OpenProject` with a `prompt` (starts an agent run in another
// project) and `AutomationCreate` (starts agent runs later, on a schedule).
//
// The tool-call gate asks, the body checks. Before such a call runs, the
// gate gets the question from `app_tool_approval_question` and posts it to
// the operator (refusing option first, so a timed-out question refuses);
// it hands the answer to `accept_app_tool_answer`, which records a one-time
// grant for that run and call when the answer approves. The body then
// `take_app_tool_approval`s the grant and refuses without one, so a path
// that skipped the question can never build, restart or queue work.
//
// Threads: any. One process-wide lock guards the grants. Nothing fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "tools/context.hpp"

namespace mossvane {

struct ToolApprovalQuestion {
  // "approve-app-" followed by the call id.
  std::string id;
  std::string question;
  // The refusing option first.
  std::vector<std::string> options;
  // The tool result when the operator refuses.
  std::string denied_text;
};

inline constexpr std::string_view kAppApprovalIdPrefix = "approve-app-";

// The question for this call, or none when the call needs no approval (a
// tool that starts nothing, a run without a window, or a call that fails
// its own checks before it could act).
std::optional<ToolApprovalQuestion> app_tool_approval_question(std::string_view canonical_name,
                                                               const Json& arguments,
                                                               const ToolContext& context,
                                                               std::string_view call_id);

// Judges the operator's answer to the question of this call: true when it
// approves (the answer contains the approving option's text). An approval is
// recorded for the call (and, for a restart that confirmed the source tree,
// the tree is remembered as the product's own).
bool accept_app_tool_answer(std::string_view canonical_name, const Json& arguments,
                            const ToolContext& context, std::string_view call_id, std::string_view answer);

// Records a one-time grant for the call being run in `context` (its run id
// and current call id) and the tool.
void grant_app_tool_approval(const ToolContext& context, std::string_view call_id,
                             std::string_view canonical_name);

// True once per grant: whether the operator approved the call now running
// in `context` for this tool; the grant is used up.
bool take_app_tool_approval(const ToolContext& context, std::string_view canonical_name);

}  // namespace mossvane
