// Delegated sub-agent runs: the lead agent's `Delegate` calls hand a focused
// question to one roster agent, who investigates it read-only in a run of
// its own and answers with a report.
//
// `drive_agent_run` performs one delegation: it picks the agent, writes the
// sub-agent's instructions, derives the sub-run's tool context from the
// lead's, runs the turn loop labelled "delegate:<name>" and turns its final
// answer into the `Delegate` result. `poll_delegations` runs several of
// them side by side under a worker limit and hands back their results in
// the order they finish. The card, the label and the worker count the turn
// loop shows and uses come from here too, and so do the two sinks that
// filter a sub-run's events into progress lines of the delegating call.
//
// Sub-runs never get the lead's lifecycle hooks or mission bookkeeping, and
// a sub-run that runs beside others gets no operator channel: its questions
// are answered "unavailable" at once, since nobody would see them.
//
// Threads: `drive_agent_run` blocks its calling thread for the whole
// sub-run; `poll_delegations` runs each delegation on a thread of its own
// and its `next` blocks the caller until one finishes. The filter sinks
// forward from any thread to the lead's sink (which must be thread-safe, as
// every run sink is). The roster functions read files on every call.
// Failures: none escape. A delegation that cannot start or whose sub-run
// ends without a report is an outcome with `ok` false and the error text.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "brain/agent_cards.hpp"
#include "roster/agent.hpp"
#include "run/run_loop.hpp"

namespace mossvane {

// The most tool calls a sub-agent is asked to make.
inline constexpr std::uint32_t kDelegateToolBudget = 25;

// The roster agent a delegation or a hand-off goes to: the first agent
// whose display name equals the trimmed request ignoring ASCII case, else
// the first whose class word does (or, with `class_display_names`, the name
// the operator gave its class in the class settings), else the roster's
// best match for the reason text (`choose_agent_for_reason`). None for an
// empty roster.
std::optional<Agent> pick_roster_agent(const std::filesystem::path& brain_root, std::string_view requested,
                                       std::string_view reason, bool class_display_names = false);

// The roster's best match for a text: a confident match is taken;
// otherwise the lead ("agt_lead") when its posture allows the shell and
// edit work the text calls for; otherwise the best match. None for an
// empty roster.
std::optional<Agent> choose_agent_for_reason(const std::filesystem::path& brain_root,
                                             std::string_view reason);

// The machine's available parallelism, 4 when it cannot be read, clamped to
// 1..8. `reported` is what the operating system reports (0: unknown).
std::size_t worker_parallelism();
std::size_t worker_parallelism_from(unsigned reported);

// A `Delegate` call's agent, picked once from its arguments ("agent", and
// the trimmed "task" as the reason) so the card, the label and the run all
// name the same one, and the call's label: "Delegate → {agent}: {first 72
// characters of the task}", naming the picked agent, else the requested
// name, else "best-fit"; secrets redacted.
struct DelegatePick {
  std::optional<Agent> agent;
  std::string label;
};
DelegatePick pick_delegate(const std::filesystem::path& brain_root, const Json& arguments);

// The card of the picked agent; none when no agent is picked.
std::optional<AgentCard> delegate_card(const std::filesystem::path& brain_root, const Json& arguments);
// The label of the pick.
std::string delegate_label(const std::filesystem::path& brain_root, const Json& arguments);

// Both trimmed; `b` empty → `a`; `a` empty → `b`; `b` equal to `a` or
// beginning with `a` and a blank → `b`; else `a`, a blank and `b`.
std::string join_texts(std::string_view a, std::string_view b);

// The sink of a single delegation: the sub-agent's `AskUser` and
// `AskResolved` pass to `lead` unchanged, each `ToolStart` becomes a
// `SubProgress` of `call_id`, everything else is dropped.
std::shared_ptr<RunEventSink> forward_subagent_events(std::string call_id,
                                                      std::shared_ptr<RunEventSink> lead);
// The sink of a delegation run beside others: only the `SubProgress` lines.
std::shared_ptr<RunEventSink> forward_subagent_tool_start(std::string call_id,
                                                          std::shared_ptr<RunEventSink> lead);

// The project brief written below the sub-agent's instructions for a task;
// empty for none. None given: the project brief of the task (prompt/brief.hpp).
using DelegateBriefSource =
    std::function<std::string(const std::filesystem::path& brain_root, std::string_view task)>;

struct DelegationRequest {
  std::shared_ptr<const ModelProvider> provider;
  std::string call_id;
  Json arguments;
  // The agent already picked for the call's card and label; none: picked
  // from the arguments.
  std::optional<Agent> agent;
  // The lead run's tool context; its cancel flag stops the sub-run.
  ToolContext lead_context;
  std::shared_ptr<const HttpClient> http;
  AgentLog log;
  // Where the sub-run's events go (one of the two filter sinks).
  std::shared_ptr<RunEventSink> sink;
  // Runs beside other delegations: no operator channel for the sub-agent.
  bool concurrent = false;
  // The lead's services; the sub-run keeps the maintenance model and the
  // tool sources and gets neither hooks nor missions.
  RunServices services;
  RunTimings timings;
  DelegateBriefSource brief;
};

struct DelegationOutcome {
  bool ok = false;
  std::string text;  // the report, or the error text
};

// The sub-agent's instructions (without the brief).
std::string delegate_instructions(const Agent& agent, std::string_view class_display_name,
                                  std::string_view specialty, ToolPosture posture);

// The sub-run's tool context, derived from the lead's: read-only (plan
// mode) with the agent's posture, fresh per-run slots and flags, no
// steering, image, dispatch or window channels; the cancel flag, the
// first-edit flag and (unless `concurrent`) the operator channel shared.
ToolContext subagent_context(const ToolContext& lead, const Agent& agent, ToolPosture posture,
                             bool concurrent);

// One delegation, run to its end on the calling thread.
DelegationOutcome drive_agent_run(DelegationRequest request);

struct DelegationDone {
  std::string call_id;
  DelegationOutcome outcome;
};

// Delegations running side by side, polled for results in finishing order.
class PendingDelegations {
 public:
  PendingDelegations() = default;
  ~PendingDelegations();
  PendingDelegations(const PendingDelegations&) = delete;
  PendingDelegations& operator=(const PendingDelegations&) = delete;

  // The next delegation to finish (blocks until one does); none once every
  // delegation has been handed back.
  std::optional<DelegationDone> next();

 private:
  friend std::unique_ptr<PendingDelegations> poll_delegations(std::vector<DelegationRequest> requests,
                                                              std::size_t worker_limit);
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t permits = 0;
    std::deque<DelegationDone> finished;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::vector<std::thread> threads_;
  std::size_t outstanding_ = 0;
};

// Starts every request (marked concurrent), at most min(`worker_limit`,
// number of requests) at a time (0 counts as 1); each keeps its permit
// until its sub-run ends. A delegation that gets its permit after the run
// was cancelled ends without starting its sub-run.
std::unique_ptr<PendingDelegations> poll_delegations(std::vector<DelegationRequest> requests,
                                                     std::size_t worker_limit);

}  // namespace mossvane
