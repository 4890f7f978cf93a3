// The turn loop's state and steps, shared by its source files
// (run_loop.cpp: start and turn preparation; model_request.cpp: request,
// retries and stream; tool_step.cpp: tool calls; finish_protocol.cpp:
// finish gates and run end). Not for use outside the run loop.
//
// Threads: one `TurnLoop` belongs to the thread that runs it.
// Failures: steps end the run through `end_run` instead of failing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "run/delegation.hpp"
#include "run/run_classifiers.hpp"
#include "run/run_loop.hpp"

namespace mossvane::run_loop_detail {

using Clock = std::chrono::steady_clock;

class StreamingCall;

// What the stream of one reply delivered.
struct StreamedReply {
  std::string text;
  std::vector<ApiToolCall> calls;
  std::optional<std::string> finish_reason;
  std::vector<Json> raw_items;
  std::optional<std::string> failure;     // stalled, interrupted or incomplete: retry
  std::optional<std::string> error_text;  // the provider reported an error inside the stream
  std::optional<std::string> broken;      // unusable body (past a size limit, unreadable): no retry
  bool cancelled = false;
  bool steered = false;
};

class TurnLoop {
 public:
  explicit TurnLoop(TurnLoopInput input);
  RunResult run();

  // ---- shared helpers (run_loop.cpp) ----
  void emit(RemoteEvent event);
  void log(std::string_view event, std::string_view message);
  bool cancelled() const;
  bool steering_pending() const;
  // A retry pause; false when the run was cancelled during it.
  bool pause(std::chrono::milliseconds duration);
  // Keeps a non-blank partial text as the final text and an assistant message.
  void keep_partial_text(const std::string& text);
  void notice(std::string text);
  bool delegated() const { return delegated_; }
  // The run's tool registry, and whether it offers `name` to the model:
  // harness texts that send the model to a tool leave that tool out when it
  // is not offered.
  const ToolRegistry& registry() const;
  bool offers(std::string_view canonical_name) const;

  // ---- run start and turn preparation (run_loop.cpp) ----
  bool start_gates();
  void prepare_turn();
  void build_request_body();
  void compact_before_request();
  void after_local_compaction(std::size_t elided, std::string_view budget_text);
  void check_image_anchor();

  // ---- request and stream (model_request.cpp) ----
  void request_turn();
  StreamedReply read_stream(StreamingCall& call, Clock::time_point head_at, const HttpResponseHead& head);
  void classify_reply(StreamedReply reply);
  void handle_stream_failure(StreamedReply& reply);
  // The longest one turn waits for usable model output, header waits,
  // retries, stream retries and their pauses included: the worst case of
  // the stall rule (three stalled attempts and the two pauses between them)
  // or of the header rule (four sends and three pauses), whichever is longer.
  std::chrono::milliseconds turn_wait_limit() const;
  // The loop's clock for that limit: steady time plus the retry pauses an
  // injected waiter skipped.
  Clock::time_point turn_now() const { return Clock::now() + skipped_waits_; }
  bool turn_wait_spent() const;
  // A retry pause inside the turn's wait limit; false when the run ended
  // (cancelled, or the pause would overrun the limit).
  bool retry_pause(std::chrono::milliseconds wait);
  void give_up_waiting();
  // A partial reply set aside by a stream retry goes into the conversation
  // only when the retried turn brings nothing in its place.
  void restore_set_aside_partial();
  bool native_compaction(std::uint64_t budget);

  // ---- tool calls (tool_step.cpp) ----
  // What the conversation's background jobs that are over changed (heard
  // of at a turn's start, or collected or killed by a call of the turn
  // before): counted among the run's changed files, since the call that
  // started them succeeded.
  void take_background_job_changes();
  void tool_step(const std::vector<ApiToolCall>& calls, const std::optional<std::string>& finish_reason,
                 const std::string& reply_text);
  ToolResult run_tool_call(const ApiToolCall& call, const Json& arguments);
  void drain_side_channels();
  // One valid call of the batch, from the cancel check to its mission card;
  // sets `checklist_updated` when a MissionTodos call changed the card.
  void tool_call_step(const ApiToolCall& call, bool& checklist_updated);
  // The PreToolUse stage and, when a hook asks for it, the operator's
  // approval; the refusal (block reason or denial) when the call must not run.
  std::optional<std::string> pre_tool_hooks(const ApiToolCall& call, const std::string& name,
                                            const Json& arguments, const std::string& summary);
  // Handoff, AskUser and Delegate are answered here; every other call goes
  // through the tool gate.
  // `delegate_agent`: the agent a Delegate call's card and label named.
  ToolResult dispatch_tool_call(const ApiToolCall& call, const std::string& name, const Json& arguments,
                                std::optional<Agent> delegate_agent);
  ToolResult handoff_call(const Json& arguments);
  // Creates and claims a mission for the session when the call starts
  // mission work and the session holds none.
  void auto_claim_mission(const std::string& name, const Json& arguments);
  // The staleness count, the hand-off end and the stale-card nudge.
  void after_tool_batch(const std::vector<const ApiToolCall*>& valid, bool checklist_updated);

  // ---- delegation (delegate_step.cpp) ----
  // When the lead's batch holds two or more valid "Delegate" calls, runs
  // them concurrently and answers each (events and tool messages); returns
  // the ids it answered, which the per-call step then skips.
  std::vector<std::string> delegate_batch(const std::vector<const ApiToolCall*>& valid);
  // The agent and the summary of one Delegate call (emits the `Roster`
  // card of the agent it names).
  DelegatePick delegate_summary(const Json& arguments);
  // One Delegate call run as a sub-agent (by the agent its summary named).
  ToolResult run_delegate(const ApiToolCall& call, const Json& arguments, std::optional<Agent> agent);

  // ---- finish protocol and run end (finish_protocol.cpp) ----
  void finish_protocol(const std::string& reply_text, bool had_calls,
                       const std::optional<std::string>& finish_reason);
  void turn_cap_end();
  void end_run(std::string reason);
  void end_with_error(std::string text, std::string reason);
  // A gate refused the prompt before any request: ends with `text` and
  // `reason`, handing back the history without the prompt.
  void end_unsent(std::string text, std::string reason);
  void refresh_claimed_mission_card();
  // Takes the checkout's writer before a call of `canonical` that writes
  // (lead runs only; a specialist writes under its lead's claim). False when
  // the run was stopped while another run held it.
  bool claim_main_tree(std::string_view canonical);
  void settle_mission_on_cancel();
  // The files the run changed, noted as its campaign's own while its
  // mission's claim still holds (once a run).
  void note_campaign_run_files();
  void answer_unexecuted_calls();
  void run_end_capture();

  TurnLoopInput in_;
  RunResult result_;
  bool ended_ = false;
  bool campaign_files_noted_ = false;
  // This run writes its checkout (see run/main_tree_writer.hpp) until it ends.
  bool holds_main_tree_ = false;

  // Loop state.
  bool delegated_ = false;
  // A reply's text glued straight to the previous reply's (the answer to a
  // wrap-up request after the answer itself) starts a new paragraph.
  bool reply_text_started_ = false;
  bool last_event_text_ = false;
  bool auto_diagnostics_ = true;
  std::uint32_t turn_cap_ = 30;
  std::uint32_t turns_started_ = 0;
  std::uint32_t turn_index_ = 0;
  std::uint64_t tool_calls_so_far_ = 0;
  std::optional<std::size_t> prompt_anchor_;
  std::vector<std::string> images_;

  // Per turn.
  Json core_tools_;
  std::vector<Json> extra_tools_;
  std::uint64_t tools_estimate_ = 0;
  std::uint64_t window_ = 0;
  bool window_known_ = false;
  std::uint64_t reserve_ = 0;
  std::vector<std::string> turn_images_;
  std::optional<std::size_t> turn_image_anchor_;  // the message this turn's images go with
  bool report_only_ = false;
  Json body_;
  Clock::time_point turn_start_;
  std::uint32_t http_attempts_ = 0;
  std::uint32_t overflow_attempts_ = 0;
  bool auth_refreshed_ = false;

  // Per run.
  std::uint32_t stream_retries_ = 0;
  bool retrying_turn_ = false;                    // the next turn re-sends after a stream retry
  Clock::time_point quiet_since_;                 // last usable output, or the turn's first send
  Clock::duration skipped_waits_{};               // pauses an injected waiter did not sleep
  std::optional<std::string> set_aside_partial_;  // the cut reply a stream retry replaces
  bool report_phase_ = false;
  std::uint32_t report_attempts_ = 0;
  bool edited_ = false;
  std::vector<std::string> changed_files_;
  bool reflect_sent_ = false;
  bool closeout_sent_ = false;
  bool reflect_after_text_ = false;
  // The replies to the wrap-up prompt that followed a finished answer: shown
  // apart from it as reasoning, and never taken as the run's final text.
  bool wrap_up_after_answer_ = false;
  bool length_nudged_ = false;
  bool quality_nudged_ = false;
  bool harness_stopped_ = false;
  std::uint32_t auto_continue_passes_ = 0;
  std::uint32_t stop_hook_blocks_ = 0;
  std::uint32_t diagnostics_passes_ = 0;
  bool diagnostics_found_ = false;
  std::optional<CallKey> last_repeated_call_;
  std::uint32_t repeat_count_ = 0;
  // The last MissionTodos call that reached the duplicate check.
  struct TodosCall {
    std::optional<std::string> mission_id;
    std::string arguments;
  };
  std::optional<TodosCall> last_todos_call_;
  std::vector<std::string> announced_skills_;
  std::uint32_t stale_turns_ = 0;
  std::uint32_t stale_nudges_ = 0;
  bool handed_off_ = false;
};

// Appends a message built in place. g++ 12 at -O2 misreads moving a
// temporary message (its variant holds a JSON alternative) as a read of
// uninitialised memory, so the loop never pushes temporaries.
template <class T>
void append_message(std::vector<ApiMessage>& messages, T&& value) {
  messages.emplace_back().value.template emplace<std::remove_cvref_t<T>>(std::forward<T>(value));
}

// The working budget text of the compaction notices.
std::string working_budget_text(std::uint64_t window, bool known);
// The note a local compaction adds to the conversation.
std::string compaction_elision_note(std::uint64_t elided, std::string_view budget_text);

// Memory capture hand-offs only for lead runs that may write, not cancelled.
bool capture_allowed(const ToolContext& context, bool lead, bool cancelled);

}  // namespace mossvane::run_loop_detail
