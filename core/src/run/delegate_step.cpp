// Delegated sub-agent runs of the lead's tool calls: two or more Delegate
// calls of one reply run side by side, a single one runs in its turn.
#include <fmt/format.h>

#include "base/utf8.hpp"
#include "run/delegation.hpp"
#include "run/run_classifiers.hpp"
#include "run/run_loop_internal.hpp"
#include "tools/budget.hpp"

namespace mossvane::run_loop_detail {

namespace am = api_message;

namespace {

// `concurrent` and `brief` keep their defaults here. `poll_delegations` marks the batched requests
// concurrent itself, and without a brief source `drive_agent_run` renders the project brief of the
// task.
DelegationRequest delegation_request(const TurnLoop& loop, const ApiToolCall& call, const Json& arguments,
                                     std::optional<Agent> agent, std::shared_ptr<RunEventSink> sink) {
  DelegationRequest request;
  request.provider = loop.in_.provider;
  request.call_id = call.id;
  request.arguments = arguments;
  request.agent = std::move(agent);
  request.lead_context = loop.in_.context;
  request.http = loop.in_.http;
  request.log = loop.in_.log;
  request.sink = std::move(sink);
  request.services = loop.in_.services;
  request.timings = loop.in_.timings;
  return request;
}

}  // namespace

// Returns the ids of the calls answered here, each with its ToolDone event and tool message
// already written, so running one again would answer the same call twice. An empty result means
// nothing was touched, as with a lone Delegate call, which goes through `run_delegate`.
std::vector<std::string> TurnLoop::delegate_batch(const std::vector<const ApiToolCall*>& valid) {
  if (!in_.can_delegate) return {};
  std::vector<const ApiToolCall*> delegates;
  for (const ApiToolCall* call : valid) {
    if (call->name == "Delegate") delegates.push_back(call);
  }
  if (delegates.size() < 2) return {};

  std::vector<std::string> done;
  std::vector<DelegationRequest> queued;
  for (const ApiToolCall* call : delegates) {
    Result<Json> arguments = tool_call_arguments(*call);
    // A call with unreadable arguments is answered on the spot and counted as done. The other
    // calls still run: of three with one bad, two are queued.
    if (!arguments) {
      std::string text = fmt::format(
          "[error] Delegate was not executed — {} Re-send the tool call with valid JSON arguments.",
          arguments.error().message);
      log("tool-args-invalid", fmt::format("Delegate :: {}", arguments.error().message));
      emit(tool_start_event(*call, ""));
      emit(remote_event::ToolDone{call->id, false, text});
      append_message(in_.messages, am::Tool{call->id, std::move(text)});
      done.push_back(call->id);
      continue;
    }
    DelegatePick pick = delegate_summary(*arguments);
    log("tool-start", fmt::format("{} (swarm)", pick.label));
    emit(tool_start_event(*call, pick.label));
    // The picked agent travels with the request, so the sub-run uses the one already shown on the
    // card instead of picking again.
    queued.push_back(delegation_request(*this, *call, *arguments, std::move(pick.agent),
                                        forward_subagent_tool_start(call->id, in_.sink)));
  }
  if (queued.empty()) return done;

  const std::size_t workers = in_.delegate_workers > 0 ? in_.delegate_workers : worker_parallelism();
  std::unique_ptr<PendingDelegations> pending = poll_delegations(std::move(queued), workers);
  // Results come in finishing order, so a quick second call is answered before a slow first one.
  // Messages are appended on this thread alone, not by the workers.
  while (std::optional<DelegationDone> finished = pending->next()) {
    const bool ok = finished->outcome.ok;
    std::string text = ok ? std::move(finished->outcome.text) : "[error] " + finished->outcome.text;
    log("tool-done", fmt::format("Delegate ok={} chars={} (swarm)", ok, utf8_count(text)));
    // Budgeted before the operator sees it, failed or not.
    OverflowOutcome visible =
        overflow_tool_result(in_.context.workspace_root, "Delegate", text, kToolResultBudget);
    emit(remote_event::ToolDone{finished->call_id, ok, visible.text});
    append_message(in_.messages, am::Tool{finished->call_id, std::move(visible.text)});
    done.push_back(std::move(finished->call_id));
  }
  return done;
}

DelegatePick TurnLoop::delegate_summary(const Json& arguments) {
  const std::filesystem::path& root = state_root(in_.context);
  DelegatePick pick = pick_delegate(root, arguments);
  // In `delegate_batch` the card goes out before the tool start, since that event needs the label
  // returned from here.
  if (pick.agent) emit(remote_event::Roster{{agent_card(root, *pick.agent)}});
  return pick;
}

ToolResult TurnLoop::run_delegate(const ApiToolCall& call, const Json& arguments,
                                  std::optional<Agent> agent) {
  // `drive_agent_run` clears this flag for its sub-runs, which keeps delegation one level deep.
  if (!in_.can_delegate) {
    return ToolResult::failure(
        "[error] Delegation is only available to the lead agent; sub-agents cannot delegate further.");
  }
  // Blocks until the sub-run ends. The request is not concurrent, so the operator channel stays
  // and the sink passes questions on.
  const DelegationOutcome outcome = drive_agent_run(delegation_request(
      *this, call, arguments, std::move(agent), forward_subagent_events(call.id, in_.sink)));
  ToolResult result =
      outcome.ok ? ToolResult::success(outcome.text) : ToolResult::failure("[error] " + outcome.text);
  OverflowOutcome visible =
      overflow_tool_result(in_.context.workspace_root, "Delegate", result.text, kToolResultBudget);
  result.text = std::move(visible.text);
  // Marks the text as already cut to the budget here.
  result.budget_applied = true;
  return result;
}

}  // namespace mossvane::run_loop_detail
