// What happens when the model answers without tool calls (the finish
// gates: wrap-up after the output cap, the quality gate, mission
// auto-continue, diagnostics, reflection and closeout, then the finish
// itself: the RunFinished hooks, which may still send the model back to
// work, and only on the end that stands the checkpoint commit and the
// mission's completion), the turn-cap end, and the one run end every stop
// passes through.
#include <fmt/format.h>

#include <utility>

#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "providers/chat_chunk.hpp"
#include "providers/harness_texts.hpp"
#include "run/checkpoint_commit.hpp"
#include "run/main_tree_writer.hpp"
#include "run/run_loop_internal.hpp"
#include "run/steering_queue.hpp"
#include "tools/shell/background_jobs.hpp"

namespace mossvane::run_loop_detail {

namespace am = api_message;

namespace {

constexpr std::string_view kReflectionPrompt =
    "Before we wrap up, reflect on this run. If it produced a durable, non-obvious lesson, a gotcha, a "
    "decision "
    "and the reason behind it (\"why we did X\"), or a project fact worth remembering next time, record it "
    "now "
    "with MemoryRemember — high-signal only, at most one or two, and skip entirely if there is nothing worth "
    "keeping (do NOT record routine, obvious, or one-off details). When the lesson is a fix for a problem, "
    "lead "
    "with the SYMPTOM as someone would later describe it (what they'd actually search for) — not only the "
    "fix:"
    " \"Toolbar icons render as empty squares → draw them with the dedicated icon font, not geometric "
    "Unicode "
    "glyphs\" beats \"Switched the toolbar to the icon font\". That way a future search by symptom recalls "
    "the "
    "fix. If you already gave the operator a substantive completion update earlier in this run, record any "
    "lesson but do not repeat that result or write a second closeout. Otherwise, write the closeout a busy "
    "human "
    "would actually want to read: lead with one plain sentence of what is now true (the result they can feel "
    "or "
    "see), then at most a few short lines for impact, proof, and any next step. Prefer a tight paragraph "
    "over "
    "labeled sections; no **Outcome** / **Changed** / **Verification** / **Next** scaffolding, no tool logs, "
    "no "
    "repeating yourself. Tiny tasks get one or two sentences.";

constexpr std::string_view kCloseoutPrompt =
    "Before we wrap up, write the closeout a busy human would actually want to read. Lead with one plain "
    "sentence stating what is now true for the operator (the result they can feel or see) — not process, not "
    "file paths, not \"I updated X\". Then at most a few short lines for product impact, how you proved it, "
    "and "
    "any next step. Prefer a tight paragraph over labeled sections; no **Outcome** / **Changed** / "
    "**Verification** / **Next** scaffolding, no tool logs, no repeating yourself. Tiny tasks get one or two "
    "sentences. Write prose only; do not call any tools.";

// The wrap-up when the memory tool is not offered: the reflection prompt
// without its lesson, which the model would have no way to record.
constexpr std::string_view kWrapUpPrompt =
    "Before we wrap up: if you already gave the operator a substantive completion update earlier in this "
    "run, do not repeat that result or write a second closeout. Otherwise, write the closeout a busy human "
    "would actually want to read: lead with one plain sentence of what is now true (the result they can feel "
    "or see), then at most a few short lines for impact, proof, and any next step. Prefer a tight paragraph "
    "over labeled sections; no **Outcome** / **Changed** / **Verification** / **Next** scaffolding, no tool "
    "logs, no repeating yourself. Tiny tasks get one or two sentences.";

// The history shown to the operator leaves these prompts out by their
// opening, so they must keep it.
static_assert(kReflectionPrompt.starts_with(kHarnessWrapUpPrefix));
static_assert(kCloseoutPrompt.starts_with(kHarnessWrapUpPrefix));
static_assert(kWrapUpPrompt.starts_with(kHarnessWrapUpPrefix));

constexpr std::uint32_t kAutoContinueLimit = 28;
constexpr std::uint32_t kDiagnosticsLimit = 2;
constexpr std::uint32_t kStopHookBlockLimit = 3;

}  // namespace

void TurnLoop::finish_protocol(const std::string& reply_text, bool had_calls,
                               const std::optional<std::string>& finish_reason) {
  ToolContext& ctx = in_.context;
  RunMissions& missions = *in_.services.missions;
  const bool has_text = !trim_unicode(reply_text).empty();
  // This reply followed the wrap-up prompt after a finished answer; what
  // comes next answers a new message and is shown as the model's text again.
  const bool after_answer = std::exchange(wrap_up_after_answer_, false);
  const std::string label = finish_reason ? normalize_stop_reason(*finish_reason)
                                          : std::string(has_text || had_calls ? remote_event::kStopEndTurn
                                                                              : remote_event::kStopNoReply);

  if (finish_reason && *finish_reason == remote_event::kStopLength) {
    if (length_nudged_) {
      refresh_claimed_mission_card();
      end_run(std::string(remote_event::kStopLength));
      return;
    }
    length_nudged_ = true;
    notice("Output hit the token cap — write a brief wrap-up, then stop.");
    in_.messages.push_back(
        am::User{"Your previous reply hit the output-token cap (finish=length). Write a brief wrap-up of "
                 "what you decided "
                 "and what is still open, then stop. Do not start new investigation or tool work."});
    return;
  }

  if (ctx.quality_gate && edited_ && !quality_nudged_ && !cancelled() && missions.plan_gate_applies(ctx)) {
    quality_nudged_ = true;
    emit(remote_event::Reasoning{
        "[quality gate] editing without a plan — nudging to write MissionTodos first.\n"});
    append_message(
        in_.messages,
        am::User{"Quality gate: you've started editing but this mission has no written plan. Lay out its "
                 "steps and "
                 "acceptance with MissionTodos now (so a reviewer can follow the work), then continue."});
    return;
  }

  if (ctx.auto_continue && !harness_stopped_ && auto_continue_passes_ < kAutoContinueLimit && !cancelled()) {
    if (std::optional<std::string> nudge = missions.continue_nudge(ctx)) {
      if (has_running_background_job(ctx.brain_root, ctx.session_id)) {
        notice(
            "Waiting on a background job — this run resumes automatically when it finishes (watch the "
            "terminal "
            "Tasks tab), or just send your next message.");
        refresh_claimed_mission_card();
        end_run(std::string(remote_event::kStopParkedOnBackground));
        return;
      }
      ++auto_continue_passes_;
      emit(remote_event::Reasoning{
          fmt::format("[mission] Not complete yet — auto-continuing (pass {} of {}). Stop anytime to halt.\n",
                      auto_continue_passes_, kAutoContinueLimit)});
      refresh_claimed_mission_card();
      append_message(in_.messages, am::User{std::move(*nudge)});
      return;
    }
  }

  if (auto_diagnostics_ && edited_ && diagnostics_passes_ < kDiagnosticsLimit && !cancelled()) {
    DiagnosticsOutcome checked = in_.services.diagnostics->run(ctx, changed_files_);
    if (checked.note) log("diagnostics", *checked.note);
    if (checked.report) {
      ++diagnostics_passes_;
      diagnostics_found_ = true;
      notice("Diagnostics found problems in the changes — feeding them back to fix.");
      append_message(
          in_.messages,
          am::User{"An automated type-check of your changes reported problems. Fix them, then continue:\n\n" +
                   *checked.report});
      return;
    }
    diagnostics_found_ = false;
  }

  if (edited_ && !reflect_sent_) {
    reflect_sent_ = true;
    reflect_after_text_ = has_text && !had_calls;
    wrap_up_after_answer_ = reflect_after_text_;
    append_message(in_.messages,
                   am::User{std::string(offers("MemoryRemember") ? kReflectionPrompt : kWrapUpPrompt)});
    return;
  }
  if (!has_text && tool_calls_so_far_ > 0 && !closeout_sent_ && !reflect_after_text_) {
    closeout_sent_ = true;
    append_message(in_.messages, am::User{std::string(kCloseoutPrompt)});
    return;
  }

  // The RunFinished hooks come first: a hook that sends the model back to
  // work must find no checkpoint commit and no completed mission behind it;
  // both belong to the end that really ends the run.
  RunHooks& hooks = *in_.services.hooks;
  if (hooks.count_stage_hooks("RunFinished") == 0) {
    emit(remote_event::Hook{"RunFinished", "skipped", "No RunFinished hooks configured."});
  }
  const HookStageOutcome stop = hooks.run_stage("RunFinished", ctx, in_.prompt);
  for (const std::string& line : stop.output_lines) log("hook", line);
  for (const std::string& warning : stop.warnings) {
    log("hook", warning);
    notice("[Stop hook] " + warning);
  }
  for (const std::string& feedback : stop.context_texts) notice("[Stop hook] " + feedback);
  if (stop.block_reason) {
    emit(remote_event::Hook{"RunFinished", "blocked",
                            "A RunFinished hook blocked stopping: " + *stop.block_reason});
    if (stop_hook_blocks_ < kStopHookBlockLimit && !cancelled()) {
      ++stop_hook_blocks_;
      emit(remote_event::Reasoning{
          fmt::format("[Stop hook] not done — continuing (block {} of {}). Stop anytime to halt.\n",
                      stop_hook_blocks_, kStopHookBlockLimit)});
      append_message(
          in_.messages,
          am::User{fmt::format(
              "A Stop hook blocked finishing this run:\n\n{}\n\nKeep working to resolve it, then stop again.",
              *stop.block_reason)});
      return;
    }
    notice(fmt::format("[Stop hook] still blocking after {} attempts — ending the run anyway: {}",
                       kStopHookBlockLimit, *stop.block_reason));
  } else if (stop.hooks_run > 0) {
    if (!stop.warnings.empty()) {
      emit(remote_event::Hook{"RunFinished", "failed",
                              fmt::format("Ran {} RunFinished hook(s) with {} warning(s): {}", stop.hooks_run,
                                          stop.warnings.size(), join_strings(stop.warnings, "; "))});
    } else {
      emit(remote_event::Hook{"RunFinished", "ran",
                              fmt::format("Ran {} RunFinished hook(s).", stop.hooks_run)});
    }
  }

  // Named after what the operator asked: the final text may be the reply
  // to the hidden wrap-up prompt.
  missions.commit_workspace_checkpoint(ctx, changed_files_, edited_, in_.prompt);
  missions.finish_claimed_mission(ctx, in_.sink.get(), changed_files_, edited_, diagnostics_found_,
                                  cancelled());

  if (!has_text && tool_calls_so_far_ > 0 && !after_answer) {
    std::string text =
        fmt::format("(The run ended without a written summary after {} tool call(s); stop reason: {}.)",
                    tool_calls_so_far_, label);
    emit(remote_event::Text{text});
    result_.final_text = std::move(text);
  }
  refresh_claimed_mission_card();
  // The extraction's notice comes after the run's End.
  end_run(label);
  run_end_capture();
}

void TurnLoop::turn_cap_end() {
  in_.services.missions->commit_workspace_checkpoint(in_.context, changed_files_, edited_, in_.prompt);
  if (trim_unicode(result_.final_text).empty() && tool_calls_so_far_ > 0) {
    std::string text =
        fmt::format("(The run reached the {}-turn limit after {} tool call(s) without a written summary.)",
                    turn_cap_, tool_calls_so_far_);
    emit(remote_event::Text{text});
    result_.final_text = std::move(text);
  }
  refresh_claimed_mission_card();
  // The extraction's notice comes after the run's End.
  end_run(std::string(remote_event::kStopMaxTurns));
  run_end_capture();
}

void TurnLoop::run_end_capture() {
  if (!edited_ || !capture_allowed(in_.context, in_.can_delegate, cancelled())) return;
  std::string transcript = summariser_transcript(in_.messages);
  if (utf8_count(transcript) < 40) return;
  in_.services.maintenance->run_end_capture(in_.context, std::move(transcript), in_.sink);
}

void TurnLoop::refresh_claimed_mission_card() {
  if (in_.context.session_id.empty()) return;
  if (std::optional<MissionCard> card = in_.services.missions->claimed_mission_card(in_.context)) {
    emit(std::move(card->mission));
    emit(std::move(card->todos));
  }
}

void TurnLoop::note_campaign_run_files() {
  if (changed_files_.empty() || std::exchange(campaign_files_noted_, true)) return;
  if (!in_.services.missions->session_has_claimed_mission(in_.context)) return;
  ::mossvane::note_campaign_run_files(in_.context, changed_files_);
}

void TurnLoop::settle_mission_on_cancel() {
  if (in_.context.session_id.empty()) return;
  // Settling may give up the claim that says whose files these are.
  note_campaign_run_files();
  if (std::optional<MissionCard> card = in_.services.missions->settle_on_cancel(in_.context)) {
    emit(std::move(card->mission));
    emit(std::move(card->todos));
  }
}

void TurnLoop::answer_unexecuted_calls() {
  std::vector<ApiMessage>& messages = in_.messages;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const auto* assistant = messages[i].get_if<am::Assistant>();
    if (assistant == nullptr || assistant->tool_calls.empty()) continue;
    std::size_t end = i + 1;
    std::vector<std::string> answered;
    while (end < messages.size()) {
      const auto* tool = messages[end].get_if<am::Tool>();
      if (tool == nullptr) break;
      answered.push_back(tool->tool_call_id);
      ++end;
    }
    std::vector<ApiMessage> missing;
    for (const ApiToolCall& call : assistant->tool_calls) {
      auto it = std::find(answered.begin(), answered.end(), call.id);
      if (it != answered.end()) {
        answered.erase(it);
        continue;
      }
      missing.push_back(am::Tool{call.id, fmt::format("[cancelled] {} was not run: the run ended before it "
                                                      "could start.",
                                                      call.name)});
    }
    if (missing.empty()) continue;
    const std::size_t count = missing.size();
    messages.insert(messages.begin() + static_cast<std::ptrdiff_t>(end),
                    std::make_move_iterator(missing.begin()), std::make_move_iterator(missing.end()));
    i = end + count - 1;
  }
}

void TurnLoop::end_with_error(std::string text, std::string reason) {
  emit(remote_event::Error{std::move(text)});
  end_run(std::move(reason));
}

void TurnLoop::end_unsent(std::string text, std::string reason) {
  // The model never saw the prompt: the history handed back ends before it
  // (and before any hook context added after it), so the operator can send
  // it again without the conversation holding it twice.
  if (prompt_anchor_ && *prompt_anchor_ < in_.messages.size() &&
      in_.messages[*prompt_anchor_].get_if<am::User>() != nullptr)
    in_.messages.erase(in_.messages.begin() + static_cast<std::ptrdiff_t>(*prompt_anchor_), in_.messages.end());
  end_with_error(std::move(text), std::move(reason));
}

void TurnLoop::end_run(std::string reason) {
  if (ended_) return;
  ended_ = true;
  restore_set_aside_partial();
  answer_unexecuted_calls();
  // Closing first: a steering text typed from now on is refused rather than lost.
  if (in_.context.steer_queue) result_.unread_steering = in_.context.steer_queue->close();
  log("run-end", "stop=" + reason);
  // Let go before the end is told: a chat waiting for the checkout starts
  // as soon as the panel reads this run's end.
  if (std::exchange(holds_main_tree_, false)) {
    main_tree_writers().release(in_.context.workspace_root,
                                in_.context.run_id.empty() ? in_.label : in_.context.run_id);
  }
  // Before the end is told: the conductor reads the campaign's record of
  // its own files when it hears of this end.
  note_campaign_run_files();
  emit(remote_event::History{collect_history(in_.messages)});
  emit(remote_event::End{reason, result_.unread_steering, changed_files_});
  result_.stop_reason = std::move(reason);
}

}  // namespace mossvane::run_loop_detail
