// One agent run from the operator's prompt to the model's last word.
// `start_agent_run` opens the workspace agent log, assembles the first
// conversation, creates the run's side channels and drives the turn loop;
// `run_turn_loop` repeats turns: preparation (steering, job notes, scope
// nudges, compaction, images, the context breakdown), the model request with
// its header deadline and retries, the streamed reply with its stall rules,
// then the tool-call step or the finish protocol. Every end of a run passes
// through one run end that emits `History` and then `End`.
//
// Everything the operator learns arrives as `RemoteEvent`s through the
// run's `RunEventSink`. Every time constant and every retry wait is
// injectable (`RunTimings`), so tests run whole retry schedules at once.
//
// Threads: a run is one blocking call; run it on a task of the agent
// runtime (`spawn_agent_run`), never on the interface thread. The cancel
// flag, the steering queue and the pending-image slot of the tool context
// may be touched from any thread while it runs; every wait is sliced into
// ticks (200 ms) between which the loop looks at them.
// Failures: none escape; a run always returns its result and has always
// emitted `End` with the stop reason.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accounts/runtime.hpp"
#include "base/time.hpp"
#include "net/http_client.hpp"
#include "providers/api_message.hpp"
#include "providers/provider.hpp"
#include "run/agent_log.hpp"
#include "run/run_services.hpp"
#include "tools/context.hpp"

namespace mossvane {

using std::chrono::milliseconds;

// Waits `duration` in ticks, looking at the cancel flag between them; true
// when the whole duration passed, false as soon as the flag is seen set.
bool wait_unless_cancelled(milliseconds duration, const std::atomic<bool>& cancel,
                           milliseconds tick = milliseconds(200), const Sleeper& sleeper = real_sleeper());

// A retry pause: true when it ran to its end, false when cancelled.
using RetryWaiter = std::function<bool(milliseconds duration, const std::atomic<bool>& cancel)>;

struct RunTimings {
  // The longest step of any wait between looks at the cancel flag.
  milliseconds tick{200};
  // No response headers this long after sending: a header time-out.
  milliseconds header_deadline{90'000};
  // No data, or no usable event, for this long: the stream stalled.
  milliseconds stall_after{120'000};
  // Every retry pause goes through this; none means `wait_unless_cancelled`.
  RetryWaiter wait;
};

struct RunResult {
  std::vector<ApiMessage> messages;
  std::string final_text;
  std::string stop_reason;
  // Steering texts the run never read, handed back for the panel to re-queue.
  std::vector<std::string> unread_steering;
};

// Everything one turn loop needs.
struct TurnLoopInput {
  std::string label = "main";  // "delegate:<name>" for a sub-agent
  bool can_delegate = true;    // the lead run
  std::optional<std::uint32_t> max_turns;
  std::shared_ptr<const ModelProvider> provider;
  std::shared_ptr<const HttpClient> http;
  AgentLog log;
  std::shared_ptr<RunEventSink> sink;
  ToolContext context;
  std::vector<ApiMessage> messages;
  std::size_t prompt_index = 0;  // the message the operator's images go with
  std::vector<std::string> images;
  std::string prompt;
  RunServices services;
  RunTimings timings;
  // Parallel Delegate calls run at most this many at a time; 0 means the
  // machine's worker parallelism.
  std::size_t delegate_workers = 0;
};

RunResult run_turn_loop(TurnLoopInput input);

struct AgentRunRequest {
  std::shared_ptr<const ModelProvider> provider;
  std::optional<std::uint32_t> max_turns;
  std::string agent_name;
  std::string system_prompt;
  // The chat's earlier conversation (its System messages are left out).
  std::vector<ApiMessage> history;
  // The attached files already rendered as one system text; empty for none.
  std::string attached_files_context;
  std::string prompt;
  std::vector<std::string> images;
  bool can_delegate = true;
  bool full_access = false;
  // Roots, conversation key, flags, cancel flag, steering queue, operator
  // channel; slots left empty are created for the run.
  ToolContext context;
  RunServices services;
  RunTimings timings;
  // The run's HTTP client (its connect time-out is set to 30 s).
  HttpClientOptions http_options;
};

// Runs to the end on the calling thread.
RunResult start_agent_run(AgentRunRequest request, std::shared_ptr<RunEventSink> sink);

// Runs on a task of the runtime.
JoinHandle<RunResult> spawn_agent_run(AgentRuntime& runtime, AgentRunRequest request,
                                      std::shared_ptr<RunEventSink> sink);

// The run's conversation without System messages and the wrap-up and
// mission prompts: what the panel keeps as the chat's history.
std::vector<ApiMessage> collect_history(const std::vector<ApiMessage>& messages);

// The scope nudge for this turn, or none (not for delegates, not for caps
// of 9 or less). Without `can_remember` it names no memory tool.
std::optional<std::string> scope_nudge(std::uint32_t turn_index, std::uint32_t turn_cap, bool delegated,
                                       bool can_remember = true);

// The default turn cap: 18 for a delegate, 200 with auto-continue or the
// extended-turns flag, else 30.
std::uint32_t default_turn_cap(bool delegated, bool auto_continue, bool extended_turns);

// Sets the context's deferred-tools flag when lazy loading is on and either
// a campaign is unfinished or the prompt speaks of delivery work.
void preload_all_tools_for_prompt(const ToolContext& context, std::string_view last_user_text,
                                  RunMissions& missions, bool lazy_tools);

}  // namespace mossvane
