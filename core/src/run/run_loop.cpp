/*
 * Runs an agent from request to result. start_agent_run builds the HTTP client, the log, the
 * message list and the run's shared slots, then hands them to a TurnLoop. The loop passes the hook
 * gates once and then alternates prepare_turn, which gathers tools, steering, job notes and images
 * and compacts the history, with request_turn until ended_ is set or the turn cap is reached.
 * Cancellation is a shared flag polled between steps. Exceptions become an internal-error end, so
 * the caller still gets a result with the messages so far.
 */
#include "run/run_loop.hpp"

#include <cstdlib>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "catalog/defs.hpp"
#include "providers/harness_texts.hpp"
#include "providers/model_catalog.hpp"
#include "providers/request_helpers.hpp"
#include "remote/unsent_prompt.hpp"
#include "run/operator_channel.hpp"
#include "run/run_loop_internal.hpp"
#include "run/steering_queue.hpp"
#include "sessions/context_layers.hpp"
#include "tools/files/read_cache.hpp"
#include "tools/mod.hpp"
#include "tools/offered.hpp"
#include "tools/shell/background_jobs.hpp"
#include "tools/shell/job_notice.hpp"

namespace mossvane {

namespace am = api_message;

// Sleeps in slices of at most one tick and returns false as soon as a slice ends with the flag
// set, true once the deadline has passed.
bool wait_unless_cancelled(milliseconds duration, const std::atomic<bool>& cancel, milliseconds tick,
                           const Sleeper& sleeper) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  // A tick of zero would make each sleep empty and turn the loop into a busy wait.
  if (tick <= milliseconds(0)) tick = milliseconds(1);
  for (;;) {
    // Tested before the deadline, so a cancelled wait returns false even when its time is already
    // up.
    if (cancel.load()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return true;
    // The cast cuts off fractions: with 0.4 ms left it gives 0, and the added millisecond keeps
    // the last sleep from being empty.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1);
    sleeper(std::min(left, tick));
  }
}

std::uint32_t default_turn_cap(bool delegated, bool auto_continue, bool extended_turns) {
  // Delegation wins over the other two flags, so a delegated run never gets the long cap by
  // default.
  if (delegated) return 18;
  if (auto_continue || extended_turns) return 200;
  return 30;
}

// Returns a reminder on two turns of a run and nothing on the others. Integer division sets the
// marks: with a cap of 30 they are turn index 20 and 27. The index grows by one per turn, so each
// mark is met at most once.
std::optional<std::string> scope_nudge(std::uint32_t turn_index, std::uint32_t turn_cap, bool delegated,
                                       bool can_remember) {
  // Small caps squeeze the marks together: with a cap of 1 both would fall on turn 0.
  if (delegated || turn_cap <= 9) return std::nullopt;
  if (turn_index == turn_cap * 9 / 10) {
    return fmt::format(
        "[scope check] You're at {} of {} turns — nearly out. Land what you have NOW: finish or safely "
        "checkpoint the core task, write a brief handoff/lesson{} for anything unfinished, "
        "and "
        "stop expanding scope. Running out of turns mid-edit loses work.",
        turn_index, turn_cap, can_remember ? " (MemoryRemember)" : "");
  }
  if (turn_index == turn_cap * 2 / 3) {
    return fmt::format(
        "[scope check] You've used {} of {} turns on this task. If you've drifted beyond the original "
        "request, "
        "prefer landing the core task and filing the rest as a follow-up ({}) over widening scope. If "
        "you're still on the core task (e.g. a legitimate "
        "fix→verify "
        "loop), ignore this and continue.",
        turn_index, turn_cap,
        can_remember ? "a MemoryRemember lesson/open-question, or a new mission" : "a new mission");
  }
  return std::nullopt;
}

// Unlocks the deferred tools before the first request when an unfinished campaign exists or the
// user's text holds one of the phrases. The unlock is only ever set here, not taken back.
void preload_all_tools_for_prompt(const ToolContext& context, std::string_view last_user_text,
                                  RunMissions& missions, bool lazy_tools) {
  // Only the user's text is lowered before the search, so a phrase with a capital letter would
  // never match. Matches are plain substrings: "promote" is also found in "promoted".
  static constexpr std::string_view kPhrases[] = {
      "pull request", "open a pr", "open pr",        "create a pr", "create pr",     "github pr",
      "ci watch",     "watch ci",  "github actions", "campaign",    "mission board", "ready for review",
      "ship this",    "ship it",   "merge to main",  "finish this", "finish the",    "promote"};
  // Nothing to do when tools are not held back, when there is no flag to set, or when it is set
  // already.
  if (!lazy_tools || !context.deferred_unlocked || context.deferred_unlocked->load()) return;
  if (missions.has_unfinished_campaign(context.brain_root)) {
    context.deferred_unlocked->store(true);
    return;
  }
  const std::string folded = ascii_lowered(last_user_text);
  for (std::string_view phrase : kPhrases) {
    if (folded.find(phrase) != std::string::npos) {
      context.deferred_unlocked->store(true);
      return;
    }
  }
}

std::vector<ApiMessage> collect_history(const std::vector<ApiMessage>& messages) {
  std::vector<ApiMessage> out;
  for (const ApiMessage& m : messages) {
    if (is_operator_visible_message(m)) out.push_back(m);
  }
  return out;
}

namespace run_loop_detail {

// The two wordings tell an estimate for a known model from the fallback for an unknown one. The
// window is divided as an integer, so 128,000 reads as "~128k".
std::string working_budget_text(std::uint64_t window, bool known) {
  if (known) {
    return fmt::format(
        "Mossvane's ~{}k-token working budget (based on a model-family context estimate, not a live provider "
        "limit)",
        window / 1000);
  }
  return fmt::format(
      "Mossvane's conservative ~{}k-token fallback working budget (model context capacity unknown)",
      window / 1000);
}

std::string compaction_elision_note(std::uint64_t elided, std::string_view budget_text) {
  return fmt::format(
      "Mossvane compacted context — elided {} older message(s) near {}. This is local context management, "
      "not a provider limit error. Facts already saved in the project brain remain available.",
      elided, budget_text);
}

bool capture_allowed(const ToolContext& context, bool lead, bool cancelled) {
  return lead && !context.plan_mode && !cancelled;
}

// Fills each missing flag and service with a default object, so the rest of the loop can
// dereference them without a check.
TurnLoop::TurnLoop(TurnLoopInput input) : in_(std::move(input)) {
  if (!in_.context.cancel_flag) in_.context.cancel_flag = make_shared_flag();
  if (!in_.context.deferred_unlocked) in_.context.deferred_unlocked = make_shared_flag();
  if (!in_.context.mission_claimed) in_.context.mission_claimed = make_shared_flag();
  if (!in_.services.missions) in_.services.missions = std::make_shared<RunMissions>();
  if (!in_.services.hooks) in_.services.hooks = std::make_shared<RunHooks>();
  if (!in_.services.maintenance) in_.services.maintenance = std::make_shared<RunMaintenance>();
  if (!in_.services.tool_sources) in_.services.tool_sources = std::make_shared<RunToolSources>();
  if (!in_.services.diagnostics) in_.services.diagnostics = std::make_shared<RunDiagnostics>();
  if (in_.timings.tick <= milliseconds(0)) in_.timings.tick = milliseconds(1);
  // Kept apart from the input because compaction gets a pointer to it and the prompt's place in
  // the list can change.
  prompt_anchor_ = in_.prompt_index;
  images_ = in_.images;
}

// The loop's own events pass through here on their way to the sink, which may be null. It tracks
// whether the last visible event was text, so that two replies in a row are not glued together.
void TurnLoop::emit(RemoteEvent event) {
  if (wrap_up_after_answer_) {
    // The answer already stands; what the model says after the hidden
    // wrap-up prompt ("Nothing more to record.") would otherwise run on
    // as part of it.
    if (auto* extra = std::get_if<remote_event::Text>(&event.value))
      event = RemoteEvent(remote_event::Reasoning{std::move(extra->text)});
  }
  // Looked up after the rewrite above: text turned into Reasoning gives null here and counts as a
  // break between replies.
  auto* text = std::get_if<remote_event::Text>(&event.value);
  if (text && !text->text.empty()) {
    // Nothing came between this reply and the last one (no tool call, no
    // reasoning, no notice), so the panel would show them as one run-on
    // text: the new reply starts its own paragraph.
    if (!reply_text_started_ && last_event_text_) text->text = "\n\n" + text->text;
    // From now on the chunks of this reply are joined without a break; empty text changes neither
    // flag.
    reply_text_started_ = true;
    last_event_text_ = true;
  } else if (!text && !event.is<remote_event::Usage>() && !event.is<remote_event::ContextBreakdown>()) {
    // Usage and ContextBreakdown are exempt because they do not separate replies on the panel.
    // prepare_turn emits a breakdown before each request, which would otherwise suppress every
    // paragraph break.
    last_event_text_ = false;
  }
  if (in_.sink) in_.sink->emit(std::move(event));
}

void TurnLoop::log(std::string_view event, std::string_view message) {
  append_agent_log(in_.log, in_.label, event, message);
}

bool TurnLoop::cancelled() const { return in_.context.cancel_flag->load(); }

const ToolRegistry& TurnLoop::registry() const { return registry_of(in_.context); }

bool TurnLoop::offers(std::string_view canonical_name) const {
  return tool_is_offered(canonical_name, registry());
}

bool TurnLoop::steering_pending() const {
  return in_.context.steer_queue && in_.context.steer_queue->has_pending();
}

// Returns false when the run was cancelled. An injected wait replaces real sleeping, and its
// nominal duration is added to skipped_waits_.
bool TurnLoop::pause(milliseconds duration) {
  if (in_.timings.wait) {
    skipped_waits_ += duration;
    // The flag is read again because it can be set during a wait that itself reports success.
    return in_.timings.wait(duration, *in_.context.cancel_flag) && !cancelled();
  }
  return wait_unless_cancelled(duration, *in_.context.cancel_flag, in_.timings.tick);
}

// Saves text that was already streamed as an assistant message, and ignores blank text.
void TurnLoop::keep_partial_text(const std::string& text) {
  if (trim_unicode(text).empty()) return;
  // During the hidden wrap-up the answer already stands, so the late text joins the history
  // without replacing it.
  if (!wrap_up_after_answer_) result_.final_text = text;
  append_message(in_.messages, am::Assistant{text, {}});
}

void TurnLoop::notice(std::string text) { emit(remote_event::Notice{std::move(text)}); }

// Runs the whole loop once. The messages and the result are moved out at the end, so the object
// cannot be run again.
RunResult TurnLoop::run() {
  try {
    // A false return means the gate has already ended the run with its own stop reason.
    if (start_gates()) {
      while (!ended_) {
        // Checked before a turn is counted: a cap of 30 allows indexes 0 to 29, and a cap of 0
        // goes straight to the cap's end.
        if (turns_started_ >= turn_cap_) {
          turn_cap_end();
          break;
        }
        turn_index_ = turns_started_++;
        prepare_turn();
        // prepare_turn can end the run itself, on cancellation or when the report attempts are
        // used up; no request may follow then.
        if (ended_) break;
        request_turn();
      }
    }
  } catch (const std::exception& e) {
    // An exception thrown after the end was reported must not report a second one.
    if (!ended_)
      end_with_error(fmt::format("internal error: {}", e.what()),
                     std::string(remote_event::kStopInternalError));
  } catch (...) {
    if (!ended_) end_with_error("internal error", std::string(remote_event::kStopInternalError));
  }
  // Catches a path that left the loop without ending the run, so there is an end in each case.
  if (!ended_) end_run(std::string(remote_event::kStopInternalError));
  // Moved only now, as the end handling above still belongs to a loop with its messages in place.
  result_.messages = std::move(in_.messages);
  return std::move(result_);
}

namespace {

// Logs the hooks' output and emits one summary event for the stage, "failed" if there were
// warnings and "ran" otherwise.
void report_stage(TurnLoop& loop, std::string_view stage, const HookStageOutcome& outcome) {
  for (const std::string& line : outcome.output_lines) loop.log("hook", line);
  // No event for an empty stage: start_gates has already reported it as "skipped".
  if (outcome.hooks_run == 0) return;
  if (!outcome.warnings.empty()) {
    loop.emit(
        remote_event::Hook{std::string(stage), "failed",
                           fmt::format("Ran {} {} hook(s) with {} warning(s): {}", outcome.hooks_run, stage,
                                       outcome.warnings.size(), join_strings(outcome.warnings, "; "))});
  } else {
    loop.emit(remote_event::Hook{std::string(stage), "ran",
                                 fmt::format("Ran {} {} hook(s).", outcome.hooks_run, stage)});
  }
}

}  // namespace

// Takes the run through hook approval, the two start stages and the reset of its per-run flags, in
// that order. It returns false only after ending the run, and nothing has been sent to the model
// by then.
bool TurnLoop::start_gates() {
  const char* diagnostics = std::getenv("MOSSVANE_AUTO_DIAGNOSTICS");
  // An unset variable means on; only an empty value or "0" turns it off, so "1" and any other text
  // keep it on.
  auto_diagnostics_ = diagnostics == nullptr ||
                      !(std::string_view(diagnostics).empty() || std::string_view(diagnostics) == "0");
  RunHooks& hooks = *in_.services.hooks;
  const bool full_access = in_.context.full_access;

  // Only the lead run has hooks: the operator approves the workspace's
  // hooks here, and a delegated run's stages all report "skipped".
  if (in_.can_delegate) {
    if (std::optional<HooksApprovalRequest> pending = hooks.pending_approval(in_.context)) {
      std::optional<std::string> denial;
      // An approval that cannot be recorded is turned into a denial, so the hooks are not loaded
      // on a failed write.
      const auto record = [&] {
        if (std::optional<std::string> error = hooks.approve(in_.context, *pending))
          denial = "[denied] Could not record hooks allow: " + *error;
      };
      // Asked in every permission mode: Full access grants the agent's
      // own work, never a repository's hooks.
      {
        std::string configured = join_strings(pending->labels, ", ");
        if (configured.empty()) configured = "(unnamed hooks)";
        Json question = Json::object();
        question["question"] =
            "This workspace has hooks — allow?\n\nThey can run local commands at agent lifecycle points "
            "(before/after tools, session start). Same kind of trust as enabling an MCP "
            "server.\n\nConfigured: " +
            configured;
        question["options"] = Json::array({"Deny", "Allow once"});
        question["recommended"] = nullptr;
        ToolContext asking = in_.context;
        // Only this copy loses full access; the run's own context keeps it.
        asking.full_access = false;
        const AskOutcome answer = handle_ask_user("approve-hooks", question, asking, in_.sink.get());
        // Options count from 0, so 1 is "Allow once" in the array above. Reordering the array
        // means changing this test; a failed ask counts as a denial.
        if (answer.ok && answer.option == 1u) {
          record();
        } else {
          denial = "[denied] Workspace hooks were not approved: " + answer.text;
        }
      }
      if (denial) {
        end_unsent(*denial, std::string(remote_event::kStopHooksDenied));
        return false;
      }
    }
    // Reached only when nothing was pending or the approval was recorded.
    hooks.load(in_.context);
  } else {
    emit(remote_event::Hook{"SessionStart", "skipped", "No SessionStart hooks configured."});
    emit(remote_event::Hook{"UserPromptSubmitted", "skipped", "No UserPromptSubmitted hooks configured."});
  }

  if (in_.can_delegate) {
    if (hooks.count_stage_hooks("SessionStart") == 0) {
      emit(remote_event::Hook{"SessionStart", "skipped", "No SessionStart hooks configured."});
    }
    const HookStageOutcome session = hooks.run_stage("SessionStart", in_.context, in_.prompt);
    // Looked at before the outcome is used: a stop during the hooks ends the run as cancelled,
    // whatever they returned.
    if (cancelled()) {
      end_run(std::string(remote_event::kStopCancelled));
      return false;
    }
    report_stage(*this, "SessionStart", session);
    if (!session.context_texts.empty()) {
      // Appended behind the prompt, so the prompt's index, which anchors the images, stays right.
      in_.messages.push_back(
          am::User{"[SessionStart hook — workspace context]\n" + join_strings(session.context_texts, "\n")});
    }

    if (hooks.count_stage_hooks("UserPromptSubmitted") == 0) {
      emit(remote_event::Hook{"UserPromptSubmitted", "skipped", "No UserPromptSubmitted hooks configured."});
    }
    const HookStageOutcome prompt = hooks.run_stage("UserPromptSubmitted", in_.context, in_.prompt);
    if (cancelled()) {
      end_run(std::string(remote_event::kStopCancelled));
      return false;
    }
    for (const std::string& line : prompt.output_lines) log("hook", line);
    // A block is handled before a request for approval, so no one is asked about a prompt that is
    // refused anyway.
    if (prompt.block_reason) {
      emit(remote_event::Hook{"UserPromptSubmitted", "blocked",
                              "A UserPromptSubmitted hook blocked this prompt: " + *prompt.block_reason});
      end_unsent(*prompt.block_reason, std::string(remote_event::kStopPromptBlocked));
      return false;
    }
    if (prompt.approval_reason) {
      const std::string& reason = *prompt.approval_reason;
      emit(remote_event::Hook{"UserPromptSubmitted", "blocked",
                              "A UserPromptSubmitted hook requires operator approval: " + reason});
      std::optional<std::string> denial;
      if (full_access) {
        // Everything is granted for this run.
      } else if (in_.context.operator_channel) {
        Json question = Json::object();
        question["question"] = fmt::format(
            "A UserPromptSubmitted hook requires approval before this prompt is sent to the "
            "model.\n\nPrompt: "
            "{}\nReason: {}",
            utf8_cut(in_.prompt, 240), reason);
        question["options"] = Json::array({"Deny", "Allow prompt"});
        question["recommended"] = nullptr;
        // Unlike the question about workspace hooks, this one uses the run's own context.
        const AskOutcome answer =
            handle_ask_user("hook-prompt-approval", question, in_.context, in_.sink.get());
        // Two ways to be refused: the ask itself failed and its text explains why, or it was
        // answered with something other than option 1, "Allow prompt".
        if (!answer.ok) {
          denial = answer.text;
        } else if (answer.option != 1u) {
          denial = "[denied] The operator declined the hook-required prompt approval: " + reason;
        }
      } else {
        // With no one to ask, the prompt is denied rather than let through.
        denial = fmt::format(
            "[denied] {}\n\nA UserPromptSubmitted hook requires operator approval, but no operator approval "
            "channel is available in this context. The prompt was not sent to the model.",
            reason);
      }
      if (denial) {
        end_unsent(*denial, std::string(remote_event::kStopPromptDenied));
        return false;
      }
    } else {
      // Used only without an approval request, which has already emitted its own "blocked" event
      // for this stage.
      report_stage(*this, "UserPromptSubmitted", prompt);
    }
    if (!prompt.context_texts.empty()) {
      in_.messages.push_back(am::User{"[UserPromptSubmitted hook — extra context]\n" +
                                      join_strings(prompt.context_texts, "\n")});
    }
  }

  delegated_ = in_.label.starts_with("delegate:");
  // An explicit limit overrides the defaults, including a limit of 0.
  turn_cap_ = in_.max_turns
                  ? *in_.max_turns
                  : default_turn_cap(delegated_, in_.context.auto_continue, in_.context.extended_turns);

  // These flags sit behind shared pointers that the caller may have handed in, so old values are
  // cleared first. It must happen before the preload below, which returns early when the unlock is
  // already set.
  in_.context.deferred_unlocked->store(false);
  in_.context.mission_claimed->store(false);
  if (in_.services.missions->session_has_claimed_mission(in_.context))
    in_.context.mission_claimed->store(true);

  std::string last_user;
  for (auto it = in_.messages.rbegin(); it != in_.messages.rend(); ++it) {
    if (const auto* user = it->get_if<am::User>()) {
      last_user = user->text;
      break;
    }
  }
  preload_all_tools_for_prompt(in_.context, last_user, *in_.services.missions, lazy_tools_enabled());
  turns_started_ = 0;
  return true;
}

// Builds everything one request needs. The order matters: new messages are appended first,
// compaction then sees them, images are anchored after it, and the body is built last from the
// final list.
void TurnLoop::prepare_turn() {
  ToolContext& ctx = in_.context;
  // Read anew each turn, so an unlock or a claimed mission during the run changes the tools
  // offered next.
  const ToolCatalogueFlags flags{ctx.deferred_unlocked->load(), ctx.mission_claimed->load(), ctx.plan_mode};
  core_tools_ = offered_tool_definitions(flags, registry());
  extra_tools_.clear();
  // The tools of the operator's MCP servers are offered from the first
  // request, deferred loading or not: LoadTools names no server, so a tool
  // held behind it was one the model never learned existed.
  if (!delegated_) extra_tools_ = in_.services.tool_sources->mcp_tool_definitions(ctx, delegated_);
  if (!delegated_) {
    for (Json& def : in_.services.tool_sources->extension_tool_definitions(ctx))
      extra_tools_.push_back(std::move(def));
  }
  // Estimates tokens as characters divided by four: 40,000 characters of definitions count as
  // 10,000.
  tools_estimate_ = json_values_char_count(extra_tools_) / 4 + utf8_count(dump_json(core_tools_)) / 4;

  // Stops before the steering queue is read, so texts the operator queued are not taken by a run
  // that will not send them.
  if (cancelled()) {
    end_run(std::string(remote_event::kStopCancelled));
    return;
  }
  log("turn",
      fmt::format("#{} msgs={} tools_so_far={}", turn_index_, in_.messages.size(), tool_calls_so_far_));

  if (ctx.steer_queue) {
    for (std::string& text : ctx.steer_queue->take_texts()) {
      log("steer", text);
      append_message(in_.messages, am::User{"[operator steering, mid-run] " + text});
    }
  }

  // In plan mode finished jobs are left undrained and their changes are not taken.
  if (!ctx.plan_mode) {
    for (std::string& note : drain_finished_jobs(ctx.brain_root, ctx.session_id)) {
      log("bg-job", note);
      // The notice shows what finished; the BashOutput hint is for the model.
      const std::size_t cut = note.rfind(kJobFinishedCollect);
      notice(cut == std::string::npos ? note : note.substr(0, cut));
      // The note is moved away here, so the notice has to be built first.
      append_message(in_.messages, am::User{std::move(note)});
    }
    take_background_job_changes();
  }

  if (auto nudge = scope_nudge(turn_index_, turn_cap_, delegated_, offers("MemoryRemember"))) {
    log("scope-nudge", *nudge);
    append_message(in_.messages, am::User{std::move(*nudge)});
  }

  const std::optional<std::uint32_t> window = context_window_for_model(in_.provider->model());
  window_known_ = window.has_value();
  // An unknown model is treated as having a 128,000-token window; window_known_ only changes how
  // the budget is worded.
  window_ = window.value_or(128'000);
  // Room kept free for the tools plus a fixed 32,000 tokens: an estimate of 10,000 gives a reserve
  // of 42,000. Compaction below reads both the window and this value.
  reserve_ = tools_estimate_ + 32'000;
  compact_before_request();

  turn_images_.clear();
  // The anchor is a message index, so it is set only after compaction, which can shift the list.
  turn_image_anchor_.reset();
  if (ctx.pending_image) {
    // Taking the image empties the slot, so it is sent with this turn's request and not again.
    if (std::optional<std::string> image = ctx.pending_image->take()) {
      append_message(in_.messages, am::User{"[An image is attached below.]"});
      turn_images_.push_back(std::move(*image));
      turn_image_anchor_ = in_.messages.size() - 1;
    }
  }
  // An image taken above has this turn to itself. The prompt's images stay in images_ and are
  // attached again on later turns while their prompt is still in the list.
  if (turn_images_.empty() && prompt_anchor_) {
    turn_images_ = images_;
    turn_image_anchor_ = prompt_anchor_;
  }

  emit(context_breakdown(in_.messages, tools_estimate_));

  report_only_ = false;
  if (delegated_) {
    // Reserves the last two turns for the report: a cap of 18 gives index 16. The test keeps a cap
    // below 2 from wrapping around in unsigned arithmetic.
    const std::uint32_t report_from = turn_cap_ >= 2 ? turn_cap_ - 2 : 0;
    // Once entered, the phase is not left; 25 tool calls start it early.
    if (!report_phase_ && (turn_index_ >= report_from || tool_calls_so_far_ >= 25)) report_phase_ = true;
    if (report_phase_) {
      // Two report turns are allowed, and a third ends the run instead of asking again.
      if (report_attempts_ >= 2) {
        end_run(std::string(remote_event::kStopReportExhausted));
        return;
      }
      ++report_attempts_;
      append_message(in_.messages, am::User{"Research is finished. This is the reserved report-only phase: "
                                            "no tools are available. Using only "
                                            "evidence already gathered, return your concise report now: "
                                            "findings, file:line references when "
                                            "known, uncertainties and unfinished checks, and a "
                                            "recommendation. Do not plan further research or "
                                            "claim checks you did not perform."});
      // Makes build_request_body strip the tool fields, so the message's claim that no tools are
      // available holds.
      report_only_ = true;
    }
  }

  build_request_body();
  // Retry counts and the refresh mark belong to one turn, so trouble in an earlier turn does not
  // use up this one's attempts.
  http_attempts_ = 0;
  overflow_attempts_ = 0;
  auth_refreshed_ = false;
  turn_start_ = Clock::now();
}

void TurnLoop::build_request_body() {
  // Without an anchor there is no message to carry the images. The 0 passed below then goes with
  // an empty list.
  if (!turn_image_anchor_) turn_images_.clear();
  const RequestImages images{turn_images_, turn_image_anchor_.value_or(0)};
  body_ = in_.provider->build_request_body(in_.messages, images, core_tools_, extra_tools_);
  // The tools are removed from the finished body, whose layout depends on the provider.
  if (report_only_) strip_tool_fields(body_);
}

void TurnLoop::check_image_anchor() {
  // Compaction works on prompt_anchor_ through a pointer; an empty anchor means the prompt is no
  // longer in the list.
  if (prompt_anchor_ || images_.empty()) return;
  // The prompt that carried the images was compacted away: the images go
  // with it rather than riding on some other message.
  log("compact", fmt::format("dropped {} attached image(s) with the compacted prompt", images_.size()));
  notice(
      fmt::format("The {} attached image(s) were compacted out of the context together with the prompt "
                  "they came with, and are no longer sent to the model.",
                  images_.size()));
  images_.clear();
}

// Follow-up to messages being elided: tell the operator, drop images that lost their prompt, and
// pass a transcript to maintenance if this run may capture.
void TurnLoop::after_local_compaction(std::size_t elided, std::string_view budget_text) {
  log("compact", fmt::format("elided {} older messages near {}", elided, budget_text));
  notice(compaction_elision_note(elided, budget_text));
  check_image_anchor();
  // Only a lead run outside plan mode that has not been cancelled goes further.
  if (!capture_allowed(in_.context, in_.can_delegate, cancelled())) return;
  std::string transcript = summariser_transcript(in_.messages);
  // A transcript under 40 characters is replaced by an empty one, but the capture is still called.
  if (utf8_count(transcript) < 40) transcript.clear();
  in_.services.maintenance->compaction_capture(in_.context, std::move(transcript), in_.sink);
}

// Shrinks the history when it nears the budget, by the provider's own compaction where that
// applies and by local eliding otherwise.
void TurnLoop::compact_before_request() {
  const std::uint64_t budget = compaction_budget(window_, reserve_);
  if (in_.provider->id() == "codex" && window_ != 0) {
    bool has_item = false;
    // A history that already holds an Opaque item is not compacted natively again.
    for (const ApiMessage& m : in_.messages) has_item = has_item || m.get_if<am::Opaque>() != nullptr;
    // Characters are again divided by four: 400,000 make 100,000 tokens, which exceeds a budget of
    // 90,000. If native compaction reports failure, control falls through to the local one.
    if (!has_item && conversation_char_count(in_.messages) / 4 > budget && native_compaction(budget)) return;
  }
  // The address of prompt_anchor_ goes along so that the anchor can follow the prompt as messages
  // are removed.
  CompactionOptions options{in_.context.workspace_root,
                            in_.context.brain_root,
                            in_.services.maintenance->summariser(in_.context),
                            {&prompt_anchor_}};
  const std::size_t elided = maybe_compact(in_.messages, window_, reserve_, options);
  if (elided > 0) after_local_compaction(elided, working_budget_text(window_, window_known_));
}

}  // namespace run_loop_detail

RunResult run_turn_loop(TurnLoopInput input) {
  run_loop_detail::TurnLoop loop(std::move(input));
  return loop.run();
}

// Prepares a run on the calling thread and returns when it is over. The request is taken apart on
// the way: its parts are moved into the loop's input once the log line and messages have been
// built from them.
RunResult start_agent_run(AgentRunRequest request, std::shared_ptr<RunEventSink> sink) {
  ToolContext& ctx = request.context;
  if (!ctx.cancel_flag) ctx.cancel_flag = make_shared_flag();
  request.http_options.connect_timeout = milliseconds(30'000);
  // Only connecting is limited, to 30 seconds; a long streamed reply is not cut off by an overall
  // timeout.
  request.http_options.timeout.reset();
  // Every model request carries the account's key (x-api-key survives a
  // change of origin) and the whole conversation: neither may be re-sent
  // to wherever a redirect points.
  request.http_options.max_redirects = 0;
  Result<HttpClient> client = HttpClient::create(request.http_options);
  // Without a client no turn can run, but the sink still gets an Error and then an End, as for a
  // run that started.
  if (!client) {
    RunResult result;
    result.stop_reason = remote_event::kStopClientError;
    // Closing the queue returns the texts nobody read, which go to the caller in both the result
    // and the End event.
    if (ctx.steer_queue) result.unread_steering = ctx.steer_queue->close();
    if (sink) {
      sink->emit(remote_event::Error{client.error().text()});
      sink->emit(remote_event::End{result.stop_reason, result.unread_steering});
    }
    return result;
  }

  std::string model = request.provider->model();
  // Used for the log line only; the provider keeps its empty model name.
  if (model.empty()) model = "auto";
  const std::string agent = request.agent_name.empty() ? "—" : request.agent_name;
  const std::string start_message =
      fmt::format("agent={} provider={} model={} read_only={} can_delegate={} auto_continue={} images={}",
                  agent, request.provider->id(), model, ctx.plan_mode, request.can_delegate,
                  ctx.auto_continue, request.images.size());
  // The log is product state: it goes under brain_root even when the tools act in a worktree.
  if (ctx.brain_root.empty()) ctx.brain_root = ctx.workspace_root;
  AgentLog log = open_agent_log(ctx.brain_root);
  append_agent_log(log, "main", "run-start", start_message);

  std::vector<ApiMessage> messages;
  if (!request.system_prompt.empty()) messages.push_back(am::System{request.system_prompt});
  for (ApiMessage& m : request.history) {
    // System messages from the history are dropped, so an old system prompt does not stand beside
    // the one added above.
    if (m.get_if<am::System>() == nullptr) messages.push_back(std::move(m));
  }
  if (!request.attached_files_context.empty()) messages.push_back(am::System{request.attached_files_context});
  messages.push_back(am::User{request.prompt});
  // Taken right after the prompt is added, as the images are attached by this index. With a system
  // prompt, two history messages and no attached files it is 3.
  const std::size_t prompt_index = messages.size() - 1;

  // The run's side channels: whatever the caller did not hand in is made here.
  if (!ctx.current_call_id) ctx.current_call_id = std::make_shared<Guarded<std::optional<std::string>>>();
  // The only flag here that starts as true.
  if (!ctx.first_edit_pending) ctx.first_edit_pending = make_shared_flag(true);
  if (!ctx.shell_slot) ctx.shell_slot = std::make_shared<Guarded<std::optional<std::string>>>();
  if (!ctx.deferred_unlocked) ctx.deferred_unlocked = make_shared_flag();
  if (!ctx.mission_claimed) ctx.mission_claimed = make_shared_flag();
  if (!ctx.run_effects) ctx.run_effects = std::make_shared<RunEffects>();
  if (!ctx.read_cache) ctx.read_cache = make_read_cache();
  if (!ctx.pending_image) ctx.pending_image = std::make_shared<Guarded<std::optional<std::string>>>();
  if (!ctx.screenshot_requests) ctx.screenshot_requests = std::make_shared<Guarded<std::vector<RunImage>>>();
  if (!ctx.open_workspace_slot) {
    ctx.open_workspace_slot = std::make_shared<Guarded<std::optional<std::filesystem::path>>>();
  }
  if (!ctx.dispatch_slot) ctx.dispatch_slot = std::make_shared<Guarded<std::optional<DispatchRequest>>>();
  if (!ctx.working_notes_slot)
    ctx.working_notes_slot = std::make_shared<Guarded<std::optional<std::string>>>();
  if (!ctx.edit_review_switch) {
    ctx.edit_review_switch = make_edit_review_switch(ctx.edit_review_always, ctx.edit_review_follows_switch);
  }
  // A run id given by the caller is kept; otherwise the log's id is used, read before the log is
  // moved into the input.
  if (ctx.run_id.empty()) ctx.run_id = log.run_id;

  TurnLoopInput input;
  input.label = "main";
  input.can_delegate = request.can_delegate;
  input.max_turns = request.max_turns;
  input.provider = std::move(request.provider);
  input.http = std::make_shared<const HttpClient>(std::move(*client));
  input.log = std::move(log);
  input.sink = std::move(sink);
  input.context = std::move(request.context);
  input.messages = std::move(messages);
  input.prompt_index = prompt_index;
  input.images = std::move(request.images);
  input.prompt = std::move(request.prompt);
  // Set after the context was moved in, since that move would overwrite it.
  input.context.full_access = request.full_access;
  input.services = std::move(request.services);
  input.timings = std::move(request.timings);
  return run_turn_loop(std::move(input));
}

// Queues the run on the runtime and returns a handle to its result.
JoinHandle<RunResult> spawn_agent_run(AgentRuntime& runtime, AgentRunRequest request,
                                      std::shared_ptr<RunEventSink> sink) {
  // Made before the request is moved away, so the stop callback below has a flag to set.
  if (!request.context.cancel_flag) request.context.cancel_flag = make_shared_flag();
  // Held by pointer so the lambda stays copyable. The request is moved out when the task runs, so
  // the task can run only once.
  auto shared = std::make_shared<AgentRunRequest>(std::move(request));
  // If the stop came before the task began, the stop_callback constructor calls back at once and
  // the run finds its flag already set.
  return runtime.spawn_with_handle([shared, sink](std::stop_token stop) {
    // The runtime's shutdown stops the run like the operator's Stop.
    const std::stop_callback stop_run(stop, [cancel = shared->context.cancel_flag] { cancel->store(true); });
    // The callback owns its own pointer to the flag, so emptying the request here does not affect
    // it, and it stays registered until the run returns.
    return start_agent_run(std::move(*shared), sink);
  });
}

}  // namespace mossvane
