// Delegated sub-agent runs of the lead's tool calls.
#include "agent/run_classifiers.hpp"
#include "agent/run_loop_internal.hpp"

namespace mossvane::run_loop_detail {

// The batch is empty whatever calls come in.
std::vector<std::string> TurnLoop::delegate_batch(const std::vector<const ApiToolCall*>&) { return {}; }

std::string TurnLoop::delegate_summary(const Json& arguments) {
  return describe_tool_call("Delegate", arguments);
}

// Neither the call nor its arguments are looked at: the result is a failure either way, and
// `can_delegate` only picks the wording, so a lead is told to carry on itself.
ToolResult TurnLoop::run_delegate(const ApiToolCall&, const Json&) {
  return ToolResult::failure(
      in_.can_delegate ? "[error] Delegation is not available in this run; do the research yourself."
                       : "[error] Delegation is only available to the lead agent; sub-agents cannot "
                         "delegate further.");
}

}  // namespace mossvane::run_loop_detail
