// Applying a conversation's run events: `apply_run_event` takes the
// pending events of `AgentPanel.session` off its run event channel (at most
// 128 or 2 ms worth per call, consecutive text and reasoning fragments
// merged) and turns them into transcript items, run state, usage and cost,
// pending questions, requests to the application, dispatch cards and, at
// `End` and `Error`, the run's end: the summary line, the run record, one
// telemetry line, the performance record, steering handed back, and the
// outcome sent to a conversation in another project that waits for it.
//
// Threads: the interface thread, which reads and writes no file here: the
// run end's file work (learned memories, the mission's checks, the restore
// point, the telemetry line, the model-history archive) is a job whose
// result a later drain applies (panel_jobs.hpp); the performance record is
// written on a thread of its own. Nothing here fails: problems leave
// notes, or nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "remote/remote_event.hpp"
#include "run/run_outcome.hpp"

namespace mossvane {

inline constexpr std::size_t kMaxEventsPerCall = 128;
inline constexpr std::uint64_t kEventBudgetNs = 2'000'000;

// Applies the pending events of `panel.session`. `root` is the workspace
// the events are applied against; `foreground` says whether the call
// serves the foreground conversation.
void apply_run_event(AgentPanel& panel, const PanelGui& gui, const std::optional<std::filesystem::path>& root,
                     bool foreground);

// Notes whether the conversation's last run was stopped by the operator
// (kept by its key; an empty key keeps nothing).
void mark_run_stopped(AgentPanel& panel, const LiveSession& session, bool stopped);
bool last_run_stopped(const AgentPanel& panel, const LiveSession& session);

// How many messages the items from `before` on add to a chat's unread
// count: answers with text, tool calls, notes and errors (a reply's
// reasoning and run summary go with the reply). Saturates.
std::uint32_t unread_items_added(const std::vector<TranscriptItem>& transcript, std::size_t before);

// ---- run end ------------------------------------------------------------------

// "Copilot auto -> {model}", the route label, "model {model}" or
// "model unknown".
std::string run_model_label(const LiveSession& session);
// The status word of a stop reason.
std::string run_status_word(std::string_view stop_reason);
// "1.2k tok · in 1k / out 200 · ..." of a usage snapshot.
std::string run_token_line(const UsageSnapshot& usage);
// What kept a prompt from the model ("hooks declined", ...), for a stop
// reason that means it was never sent; empty otherwise.
std::string_view unsent_cause(std::string_view stop_reason);
// The run status line; `time_of_day` is the local "9:05 PM" text. A run
// that otherwise completed but had every tool call refused says "refused",
// one whose calls all refused or failed says "calls failed", so neither
// ever reads as a success.
std::string run_status_line(const LiveSession& session, std::string_view stop_reason,
                            std::uint64_t duration_ms, std::string_view time_of_day, std::uint32_t tool_calls,
                            RunCallsOutcome calls = RunCallsOutcome::NoCalls);
// How the last run's tool calls (after the newest user item) came out.
RunCallsOutcome run_calls_outcome(const std::vector<TranscriptItem>& transcript);
// Whether the last run made tool calls and every one of them was refused
// (a posture, plan mode, a denied approval).
bool run_tools_all_refused(const std::vector<TranscriptItem>& transcript);
// Whether a Plan-mode run left a plan to approve: its prompt reached the
// model, not every tool call was refused, and it answered in words.
bool run_left_a_plan(const std::vector<TranscriptItem>& transcript, std::string_view stop_reason);
// "%I:%M %p" without leading zeros, in local time.
std::string local_time_of_day(std::chrono::system_clock::time_point when);
// Approvals over the finished tool items of the last run (after the last
// prompt); a failed call approves nothing.
ApprovalTally tally_approvals(const std::vector<TranscriptItem>& transcript);
// Tool items since the newest user item.
std::uint32_t run_tool_calls(const std::vector<TranscriptItem>& transcript);

// The run end of `End {stop_reason}` (called by `apply_run_event`).
void handle_run_end(AgentPanel& panel, const PanelGui& gui, const std::optional<std::filesystem::path>& root,
                    const remote_event::End& end);

// ---- review findings, failures, dispatches ----------------------------------

// The findings of the newest assistant item's review-findings block; none
// when it has no readable block.
std::optional<std::vector<ReviewFinding>> read_review_findings(const std::vector<TranscriptItem>& transcript);
// Sets `panel.review_findings` from the foreground conversation's answer.
void scan_review_findings(AgentPanel& panel);

// The provider whose sign-in a failed run's error text blames, given the
// provider in use; none when the failure is no such rejection.
std::optional<AuthRecovery> classify_auth_recovery(std::string_view error, SubscriptionProvider active);

void handle_run_error(AgentPanel& panel, const PanelGui& gui,
                      const std::optional<std::filesystem::path>& root, std::string text);

// Adds a dispatch card to the foreground conversation and queues the
// dispatch; returns the card id.
std::uint64_t add_dispatch_card(AgentPanel& panel, std::string specialist, std::string title,
                                std::string task);
TranscriptItem new_dispatch_card_item(DispatchCard card);
// Broadcasts the card with that id to the phones (nothing when no
// conversation carries it).
void publish_dispatch_card(const AgentPanel& panel, std::uint64_t card_id);

// ---- cross-project delivery ---------------------------------------------------

// Leaves the outcome in the conversation that handed the work over,
// wherever it sits, with a follow-up kickoff; a note in the foreground
// conversation when it is gone.
void deliver_cross_project_result(AgentPanel& panel, const CrossProjectOrigin& origin,
                                  std::string_view message, const PanelGui& gui);
// The outcome text of a stop reason.
std::string cross_project_outcome(std::string_view stop_reason);

}  // namespace mossvane
