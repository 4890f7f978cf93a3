// The tool calls of one reply: malformed calls are refused, a delegate's
// budget is kept, Delegate calls may run side by side, and every other
// call passes, in the model's order, the cancel check, the MissionTodos
// duplicate check, the repeat guard, the mission auto-claim and the
// PreToolUse hooks before it is dispatched (Handoff, AskUser and Delegate
// here, everything else through the tool gate on a thread of its own while
// the loop watches the cancel flag). Afterwards come skill hints, the
// PostToolUse hooks, the MissionComplete hook report, the side channels,
// the changed files and the mission card; after the batch, the hand-off
// and the stale mission-card nudge. Each call gets exactly one tool-result
// message.
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "brain/agent_levels.hpp"
#include "brain/mission_create.hpp"
#include "brain/missions.hpp"
#include "catalog/names.hpp"
#include "git/checkout_look.hpp"
#include "git/worktree.hpp"
#include "run/handoff.hpp"
#include "run/main_tree_writer.hpp"
#include "run/mission_harness.hpp"
#include "run/operator_channel.hpp"
#include "run/run_loop_internal.hpp"
#include "run/tool_gates.hpp"
#include "skills/skill.hpp"
#include "skills/skill_match.hpp"
#include "tools/app/app_seam.hpp"
#include "tools/args.hpp"
#include "tools/budget.hpp"
#include "tools/mod.hpp"
#include "tools/product/mission_texts.hpp"
#include "tools/product/mission_tools.hpp"
#include "tools/shell/background_jobs.hpp"

namespace mossvane::run_loop_detail {

namespace am = api_message;

namespace {

constexpr std::string_view kBudgetText =
    "You have reached the delegated subtask tool budget. Stop calling tools now and write the best concise "
    "report you can from what you already inspected: key findings, exact file:line references when known, "
    "uncertainty if any, and a concrete recommendation for the lead.";

std::optional<std::string> written_path(const Json& arguments) {
  for (const char* key : {"file_path", "path"}) {
    const auto it = arguments.find(key);
    if (it != arguments.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

constexpr std::uint32_t kStaleNudgeLimit = 3;

// The mission a mission tool's call means, as the tool resolves it; none
// when the call names none or names it wrongly (the tool refuses those).
std::optional<std::string> call_target_mission(const ToolContext& context, const Json& arguments) {
  Result<std::optional<std::string>> target = resolve_target_mission(context, arguments);
  return target ? *target : std::nullopt;
}

// The text up to the first line end (a carriage return before it dropped).
std::string first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string::npos; }

// Whether the value was added (it was not in the list yet).
bool add_once(std::vector<std::string>& list, std::string value) {
  if (std::find(list.begin(), list.end(), value) != list.end()) return false;
  list.push_back(std::move(value));
  return true;
}

}  // namespace

ToolResult TurnLoop::run_tool_call(const ApiToolCall& call, const Json& arguments) {
  // The operator gates, then the body on a worker while the cancel flag is
  // watched.
  ToolGateTimings timings;
  timings.tick = in_.timings.tick;
  return execute_tool_call(in_.context, call.id, call.name, arguments, in_.sink.get(), timings);
}

void TurnLoop::drain_side_channels() {
  const ToolContext& ctx = in_.context;
  if (ctx.screenshot_requests) {
    for (RunImage& image : ctx.screenshot_requests->take()) {
      emit(remote_event::Image{std::move(image.data_url), std::move(image.caption)});
    }
  }
  if (ctx.open_workspace_slot) {
    if (std::optional<std::filesystem::path> path = ctx.open_workspace_slot->take()) {
      emit(remote_event::OpenWorkspace{path->string()});
    }
  }
  if (ctx.dispatch_slot) {
    if (std::optional<DispatchRequest> request = ctx.dispatch_slot->take()) {
      emit(remote_event::Dispatch{std::move(request->specialist), std::move(request->task)});
    }
  }
  if (ctx.working_notes_slot) {
    if (std::optional<std::string> notes = ctx.working_notes_slot->take())
      emit(remote_event::WorkingNotes{std::move(*notes)});
  }
  // What a window tool asked of the window; the panel applies it on a later
  // frame. Headless runs have no seam.
  if (ctx.app_seam) {
    if (std::optional<AppAction> action = ctx.app_seam->take())
      emit(remote_event::AppControl{std::move(*action)});
  }
}

void TurnLoop::tool_step(const std::vector<ApiToolCall>& calls,
                         const std::optional<std::string>& finish_reason, const std::string& reply_text) {
  auto answer = [&](const ApiToolCall& call, std::string summary, std::string text, bool ok) {
    emit(tool_start_event(call, std::move(summary)));
    emit(remote_event::ToolDone{call.id, ok, text});
    append_message(in_.messages, am::Tool{call.id, std::move(text)});
  };

  std::vector<const ApiToolCall*> valid;
  for (const ApiToolCall& call : calls) {
    if (!tool_call_invalid(call)) {
      valid.push_back(&call);
      continue;
    }
    log("tool-args-invalid", fmt::format("{} :: incomplete", call.name));
    answer(call, "", invalid_tool_call_text(call), false);
  }
  if (valid.empty()) {
    if (finish_reason == std::optional<std::string>("length"))
      finish_protocol(reply_text, true, finish_reason);
    return;
  }

  if (delegated_ && tool_calls_so_far_ + valid.size() >= 26) {
    report_phase_ = true;
    tool_calls_so_far_ += valid.size();
    for (const ApiToolCall* call : valid) {
      const std::string summary =
          describe_tool_call(call->name, tool_call_arguments(*call).value_or(Json::object()));
      log("tool-budget", fmt::format("{} blocked after {} tool call(s)", summary, tool_calls_so_far_));
      answer(*call, summary, std::string(kBudgetText), false);
    }
    closeout_sent_ = true;
    append_message(in_.messages, am::User{std::string(kBudgetText)});
    return;
  }
  tool_calls_so_far_ += valid.size();

  // Specialists run side by side may all write: the claim comes first.
  for (const ApiToolCall* call : valid) {
    if (canonical_tool_name(call->name) == "Delegate") {
      (void)claim_main_tree("Delegate");
      break;
    }
  }
  const std::vector<std::string> done = delegate_batch(valid);
  bool checklist_updated = false;
  for (const ApiToolCall* call : valid) {
    if (std::find(done.begin(), done.end(), call->id) != done.end()) continue;
    tool_call_step(*call, checklist_updated);
  }
  after_tool_batch(valid, checklist_updated);
}

void TurnLoop::tool_call_step(const ApiToolCall& call, bool& checklist_updated) {
  ToolContext& ctx = in_.context;
  const std::string canonical = canonical_tool_name(call.name);
  auto answer = [&](std::string summary, std::string text, bool ok) {
    emit(tool_start_event(call, std::move(summary)));
    emit(remote_event::ToolDone{call.id, ok, text});
    append_message(in_.messages, am::Tool{call.id, std::move(text)});
  };

  if (cancelled()) {
    answer("", std::string(kToolCallCancelledText), false);
    return;
  }
  Result<Json> parsed = tool_call_arguments(call);
  if (!parsed) {
    log("tool-args-invalid", fmt::format("{} :: {}", call.name, parsed.error().message));
    answer("",
           fmt::format("[error] {} was not executed — {} Re-send the tool call with valid JSON arguments.",
                       call.name, parsed.error().message),
           false);
    return;
  }
  const Json& arguments = *parsed;
  const auto started = Clock::now();
  // A Delegate call's agent is picked once: its card, its label and its run
  // name the same one.
  std::optional<Agent> delegate_agent;
  std::string summary;
  if (canonical == "Delegate") {
    DelegatePick pick = delegate_summary(arguments);
    summary = std::move(pick.label);
    delegate_agent = std::move(pick.agent);
  } else {
    summary = describe_tool_call(call.name, arguments);
  }

  // A MissionTodos call that repeats the last one for the same mission
  // changes nothing; any other call in between lets it run again.
  std::optional<TodosCall> previous_todos = std::exchange(last_todos_call_, std::nullopt);
  std::optional<TodosCall> this_todos;
  if (canonical == "MissionTodos") {
    this_todos = TodosCall{call_target_mission(ctx, arguments), dump_json(arguments)};
    if (this_todos->mission_id && previous_todos && previous_todos->mission_id == this_todos->mission_id &&
        previous_todos->arguments == this_todos->arguments) {
      last_todos_call_ = std::move(previous_todos);
      std::string text = fmt::format("{} Mission {}.", kTodosDuplicatePrefix, *this_todos->mission_id);
      log("tool-noop", text);
      emit(remote_event::ToolDone{call.id, true, text});
      append_message(in_.messages, am::Tool{call.id, std::move(text)});
      return;
    }
  }

  if (is_progress_tool(canonical)) {
    const CallKey key{canonical, dump_json(arguments)};
    if (!same_call_key(last_repeated_call_, key)) {
      last_repeated_call_ = key;
      repeat_count_ = 1;
    } else {
      const std::uint32_t before = repeat_count_;
      if (repeat_count_ != UINT32_MAX) ++repeat_count_;
      if (before >= 2) {
        std::string text = fmt::format(
            "{} skipped — identical (tool, args) already ran {} times this run. That is not progress. {}",
            canonical, repeat_count_,
            offers("MissionTodos") ? "Tick the mission card with MissionTodos or try a different approach."
                                   : "Try a different approach.");
        log("tool-noop", text);
        answer(summary, std::move(text), true);
        return;
      }
    }
  } else {
    last_repeated_call_.reset();
    repeat_count_ = 0;
  }

  log("tool-start", summary);
  emit(tool_start_event(call, summary));

  const bool mission_tool = canonical.starts_with("Mission");
  std::optional<std::string> target_mission;
  if (mission_tool)
    target_mission = this_todos ? this_todos->mission_id : call_target_mission(ctx, arguments);
  auto_claim_mission(canonical, arguments);

  ToolResult result;
  // Stopped while another run wrote the checkout: refused like a hook's no,
  // so no PostToolUse hook runs for a call that never ran.
  std::optional<std::string> refusal;
  if (!claim_main_tree(canonical)) {
    refusal = std::string(kToolCallCancelledText);
  } else {
    refusal = pre_tool_hooks(call, canonical, arguments, summary);
  }
  // A shell command names no files: what it changed is read from the
  // checkout, as it stood before and after the command.
  std::optional<CheckoutLook> checkout_before;
  if (refusal) {
    result = ToolResult::failure(*refusal);
  } else {
    if (canonical == "Bash") checkout_before = CheckoutLook::before(ctx.workspace_root);
    result = dispatch_tool_call(call, canonical, arguments, std::move(delegate_agent));
  }

  // Notes for the model only: the operator's ToolDone shows what the tool
  // itself answered.
  std::string notes;
  // Without SkillRead the model could not load the rules the hint points at.
  if (result.ok && is_file_writing_tool(canonical) && offers("SkillRead")) {
    if (std::optional<std::string> path = written_path(arguments)) {
      for (const Skill& skill :
           skills_matching_path(ctx.workspace_root, *path, list_skills(state_root(ctx)))) {
        if (!add_once(announced_skills_, skill.name)) continue;
        notes += fmt::format(
            "\n\n[skill] The \"{}\" skill applies to {} — call SkillRead with name \"{}\" to load its rules "
            "before continuing this kind of work.",
            skill.name, *path, skill.name);
      }
    }
  }

  RunHooks& hooks = *in_.services.hooks;
  if (!refusal) {
    const HookStageOutcome post = hooks.run_tool_stage("PostToolUse", ctx, canonical, arguments, result.text);
    for (const std::string& line : post.output_lines) log("hook", line);
    if (!post.warnings.empty()) {
      emit(remote_event::Hook{"PostToolUse", "failed",
                              fmt::format("{} PostToolUse hook warning(s): {}", post.warnings.size(),
                                          join_strings(post.warnings, "; "))});
    } else if (!post.context_texts.empty()) {
      emit(remote_event::Hook{"PostToolUse", "ran",
                              fmt::format("{} PostToolUse hook feedback recorded.", canonical)});
    }
    for (const std::string& feedback : post.context_texts) notes += "\n\n[hook] " + feedback;
  }

  if (canonical == "MissionComplete") {
    const std::size_t stage_hooks = hooks.count_stage_hooks("PreMissionComplete");
    if (contains(result.text, kPreMissionCompleteHookMarker)) {
      const std::string line = first_line(result.text);
      emit(remote_event::Hook{"PreMissionComplete", "blocked",
                              line.empty() ? "MissionComplete hook blocked." : line});
    } else if (result.ok) {
      if (stage_hooks > 0) {
        emit(remote_event::Hook{
            "PreMissionComplete", "ran",
            fmt::format("Ran {} PreMissionComplete hook(s) after verification passed.", stage_hooks)});
      } else {
        emit(
            remote_event::Hook{"PreMissionComplete", "skipped",
                               "No PreMissionComplete hooks configured; Verify-gated completion continued."});
      }
    } else if (contains(result.text, kVerificationFailedMarker) && stage_hooks > 0) {
      emit(remote_event::Hook{"PreMissionComplete", "skipped",
                              "Verify gate failed before PreMissionComplete hooks could run."});
    }
  }

  // The gate budgets what it ran; answers made here (questions, delegations,
  // refusals) are budgeted now, failures like successes, so the operator's
  // ToolDone shows what the model gets.
  if (!result.budget_applied) {
    result.text = overflow_tool_result(ctx.workspace_root, canonical, result.text, kToolResultBudget).text;
    result.budget_applied = true;
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  log("tool-done",
      fmt::format("{} ok={} chars={} in {}ms", canonical, result.ok, utf8_count(result.text), took));
  emit(remote_event::ToolDone{call.id, result.ok, result.text});
  drain_side_channels();

  std::string model_text = result.text + notes;
  append_message(in_.messages, am::Tool{call.id, std::move(model_text)});

  if (result.ok && canonical != "Delegate" && is_file_writing_tool(canonical)) {
    std::vector<std::string> changed = result.changed_paths;
    // A shell command counts as an edit only when the checkout shows it
    // changed something: `ls` or `git status` must not let the run claim
    // changes (auto-complete a mission, commit a checkpoint, reflect). Where
    // the checkout cannot be read, it counts, since it may have written.
    bool shell_changed_nothing = false;
    if (checkout_before) {
      if (std::optional<std::vector<std::string>> by_command = checkout_before->changed_since()) {
        for (std::string& path : *by_command) {
          if (!path.starts_with("../")) changed.push_back(std::move(path));
        }
        shell_changed_nothing = changed.empty();
      }
    } else if (changed.empty()) {
      // A body that keeps no list of its own: the file it was named with.
      if (std::optional<std::string> path = written_path(arguments)) {
        if (Result<std::filesystem::path> resolved = resolve_workspace_path(ctx.workspace_root, *path)) {
          if (std::optional<std::string> rel = workspace_relative_path(ctx.workspace_root, *resolved))
            changed.push_back(std::move(*rel));
        }
      }
    }
    if (!shell_changed_nothing) edited_ = true;
    for (std::string& path : changed) add_once(changed_files_, std::move(path));
    if (ctx.run_changed_files) ctx.run_changed_files->set(changed_files_);
  }

  if (mission_tool) {
    std::optional<std::string> card = target_mission;
    if (!card && !ctx.session_id.empty()) {
      if (std::optional<Quest> claimed = find_session_claimed_mission(state_root(ctx), ctx.session_id))
        card = claimed->id;
    }
    if (card) refresh_mission_card(in_.sink.get(), state_root(ctx), *card);
  }
  if (this_todos) {
    // A checklist the tool refused, or found unchanged, ticks nothing.
    if (result.ok && !result.text.starts_with(kTodosDuplicatePrefix)) checklist_updated = true;
    last_todos_call_ = std::move(this_todos);
  }
}

void TurnLoop::auto_claim_mission(const std::string& name, const Json& arguments) {
  ToolContext& ctx = in_.context;
  if (!starts_mission_work(name, arguments) || ctx.session_id.empty()) return;
  const std::filesystem::path& root = state_root(ctx);
  if (find_session_claimed_mission(root, ctx.session_id)) return;
  Result<Quest> created =
      create_and_claim_mission(root, in_.prompt, ctx.session_id, ctx.agent_id, ctx.agent_name);
  if (!created) {
    log("mission", fmt::format("auto-claim failed: {}", created.error().text()));
    return;
  }
  ctx.mission_claimed->store(true);
  emit(mission_card(*created).mission);
}

std::optional<std::string> TurnLoop::pre_tool_hooks(const ApiToolCall& call, const std::string& name,
                                                    const Json& arguments, const std::string& summary) {
  const ToolContext& ctx = in_.context;
  const HookStageOutcome pre =
      in_.services.hooks->run_tool_stage("PreToolUse", ctx, name, arguments, std::nullopt);
  for (const std::string& line : pre.output_lines) log("hook", line);
  for (const std::string& warning : pre.warnings) {
    if (std::find(pre.output_lines.begin(), pre.output_lines.end(), warning) == pre.output_lines.end())
      log("hook", warning);
  }
  if (pre.block_reason) {
    emit(remote_event::Hook{"PreToolUse", "blocked",
                            fmt::format("{} blocked before running: {}", name, *pre.block_reason)});
    log("hook-block", fmt::format("{} :: {}", name, *pre.block_reason));
    return *pre.block_reason;
  }
  if (pre.approval_reason) {
    const std::string& reason = *pre.approval_reason;
    emit(remote_event::Hook{"PreToolUse", "blocked",
                            fmt::format("{} requires operator approval: {}", name, reason)});
    if (ctx.full_access) return std::nullopt;
    if (!ctx.operator_channel) {
      return fmt::format(
          "[denied] {}\n\nThis PreToolUse hook requires operator approval, but no operator approval channel "
          "is available in this context. The tool was not run.",
          reason);
    }
    static constexpr std::size_t kApproveOption = 1;
    Json question = Json::object();
    question["question"] = fmt::format(
        "A PreToolUse hook requires approval before this tool can run.\n\nTool: {}\nSummary: {}\nReason: "
        "{}\n\nApproving here only lets the call continue to Mossvane's normal gates (posture, sandbox, "
        "command approval, edit review, allowlist, and secret protections still apply).",
        name, summary, reason);
    question["options"] = Json::array({"Deny", "Approve tool call"});
    question["recommended"] = nullptr;
    const AskOutcome asked = handle_ask_user("hook-approval-" + call.id, question, ctx, in_.sink.get());
    if (asked.option == std::optional<std::size_t>(kApproveOption)) return std::nullopt;
    // No answer at all (stopped, no one to ask): what the question said.
    if (!asked.ok) return asked.text;
    return fmt::format("[denied] The operator declined the hook-required approval for {}: {}", name, reason);
  }
  if (!pre.warnings.empty()) {
    emit(remote_event::Hook{"PreToolUse", "failed",
                            fmt::format("{} PreToolUse hook warning(s): {}", pre.warnings.size(),
                                        join_strings(pre.warnings, "; "))});
  }
  return std::nullopt;
}

bool TurnLoop::claim_main_tree(std::string_view canonical) {
  if (holds_main_tree_ || !in_.can_delegate || !tool_claims_main_tree(canonical)) return true;
  const std::string holder = in_.context.run_id.empty() ? in_.label : in_.context.run_id;
  holds_main_tree_ = main_tree_writers().claim(
      in_.context.workspace_root, holder, *in_.context.cancel_flag, [this](const std::string&) {
        notice(
            "Waiting to change files: another chat is changing this project's files. This run goes on "
            "when that chat's run ends (or choose Stop).");
      });
  return holds_main_tree_;
}

ToolResult TurnLoop::dispatch_tool_call(const ApiToolCall& call, const std::string& name,
                                        const Json& arguments, std::optional<Agent> delegate_agent) {
  if (name == "Handoff") return handoff_call(arguments);
  if (name == "AskUser") {
    AskOutcome asked = handle_ask_user(call.id, arguments, in_.context, in_.sink.get());
    ToolResult result;
    result.ok = asked.ok;
    result.text = std::move(asked.text);
    return result;
  }
  if (name == "Delegate") return run_delegate(call, arguments, std::move(delegate_agent));
  return run_tool_call(call, arguments);
}

ToolResult TurnLoop::handoff_call(const Json& arguments) {
  if (!in_.can_delegate) return ToolResult::failure("[error] Only the lead agent can hand off the mission.");
  const ToolContext& ctx = in_.context;
  const std::filesystem::path& root = state_root(ctx);
  std::optional<Agent> agent =
      pick_handoff_agent(root, arg_str(arguments, "agent"), arg_str(arguments, "reason"));
  if (!agent) return ToolResult::failure("[error] No agent on the roster to hand off to.");
  if (!ctx.session_id.empty()) {
    if (std::optional<Quest> claimed = find_session_claimed_mission(root, ctx.session_id)) {
      // The new agent works on under the same conversation; a failed
      // re-claim leaves the old claim, which still belongs to it.
      Result<Quest> reclaimed = claim_mission(root, claimed->id, ctx.session_id, agent->id,
                                              agent->display_name, kDefaultLeaseSecs, true);
      if (!reclaimed) log("mission", fmt::format("hand-off re-claim failed: {}", reclaimed.error().text()));
    }
  }
  record_agent_run(root, agent->id);
  emit(remote_event::Handoff{agent->id, agent->display_name});
  handed_off_ = true;
  return ToolResult::success(
      fmt::format("Handed off to {} — they are taking over this mission in the chat.", agent->display_name));
}

void TurnLoop::after_tool_batch(const std::vector<const ApiToolCall*>& valid, bool checklist_updated) {
  if (checklist_updated) {
    stale_turns_ = 0;
  } else if (std::any_of(valid.begin(), valid.end(), [](const ApiToolCall* call) {
               return is_progress_tool(canonical_tool_name(call->name));
             })) {
    if (stale_turns_ != UINT32_MAX) ++stale_turns_;
  }

  if (handed_off_) {
    refresh_claimed_mission_card();
    end_run(std::string(remote_event::kStopHandedOff));
    return;
  }

  if (stale_turns_ >= 2 && !cancelled()) {
    if (std::optional<std::string> nudge = in_.services.missions->stale_card_nudge(in_.context)) {
      stale_turns_ = 0;
      if (stale_nudges_ >= kStaleNudgeLimit) {
        harness_stopped_ = true;
        return;
      }
      ++stale_nudges_;
      notice(fmt::format("Mission card is stale — tick the finished step before continuing (nudge {} of {}).",
                         stale_nudges_, kStaleNudgeLimit));
      append_message(in_.messages, am::User{std::move(*nudge)});
      if (stale_nudges_ >= kStaleNudgeLimit) harness_stopped_ = true;
    }
  }
}

void TurnLoop::take_background_job_changes() {
  const ToolContext& ctx = in_.context;
  std::vector<std::string> changed = take_job_changed_files(ctx.brain_root, ctx.session_id);
  if (changed.empty()) return;
  edited_ = true;
  for (std::string& path : changed) add_once(changed_files_, std::move(path));
  if (ctx.run_changed_files) ctx.run_changed_files->set(changed_files_);
}

}  // namespace mossvane::run_loop_detail
