// The tool calls of one reply: malformed calls are refused, a delegate's
// budget is kept, and every valid call runs through the tool gate on a
// thread of its own while the loop watches the cancel flag; each call
// gets exactly one tool-result message.
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "agent/app_seam.hpp"
#include "agent/operator_channel.hpp"
#include "agent/run_loop_internal.hpp"
#include "agent/tool_gates.hpp"
#include "agent/tools/mod.hpp"
#include "agent/tools/names.hpp"
#include "base/utf8.hpp"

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
  // What a window tool asked of the window; the panel applies it on a later
  // frame. Headless runs have no seam.
  if (ctx.app_seam) {
    if (std::optional<AppAction> action = ctx.app_seam->take())
      emit(remote_event::AppControl{std::move(*action)});
  }
}

void TurnLoop::tool_step(const std::vector<ApiToolCall>& calls,
                         const std::optional<std::string>& finish_reason, const std::string& reply_text) {
  auto answer = [&](const ApiToolCall& call, std::string_view name, std::string summary, std::string text,
                    bool ok) {
    emit(remote_event::ToolStart{call.id, std::string(name), std::move(summary)});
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
    answer(call, call.name, "", invalid_tool_call_text(call), false);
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
      answer(*call, canonical_tool_name(call->name), summary, std::string(kBudgetText), false);
    }
    closeout_sent_ = true;
    append_message(in_.messages, am::User{std::string(kBudgetText)});
    return;
  }
  tool_calls_so_far_ += valid.size();

  const std::vector<std::string> done = delegate_batch(valid);
  for (const ApiToolCall* call : valid) {
    if (std::find(done.begin(), done.end(), call->id) != done.end()) continue;
    const std::string canonical = canonical_tool_name(call->name);
    if (cancelled()) {
      answer(*call, canonical, "", "[error] cancelled: the operator stopped the run.", false);
      continue;
    }
    Result<Json> arguments = tool_call_arguments(*call);
    if (!arguments) {
      log("tool-args-invalid", fmt::format("{} :: {}", call->name, arguments.error().message));
      answer(*call, canonical, "",
             fmt::format("[error] {} was not executed — {} Re-send the tool call with valid JSON arguments.",
                         call->name, arguments.error().message),
             false);
      continue;
    }
    const auto started = Clock::now();
    const std::string summary =
        canonical == "Delegate" ? delegate_summary(*arguments) : describe_tool_call(call->name, *arguments);

    if (is_progress_tool(canonical)) {
      const CallKey key{canonical, dump_json(*arguments)};
      if (!same_call_key(last_repeated_call_, key)) {
        last_repeated_call_ = key;
        repeat_count_ = 1;
      } else {
        const std::uint32_t before = repeat_count_;
        if (repeat_count_ != UINT32_MAX) ++repeat_count_;
        if (before >= 2) {
          std::string text = fmt::format(
              "{} skipped — identical (tool, args) already ran {} times this run. That is not progress. Tick "
              "the "
              "mission card with MissionTodos or try a different approach.",
              canonical, repeat_count_);
          log("tool-noop", text);
          answer(*call, canonical, summary, std::move(text), true);
          continue;
        }
      }
    } else {
      last_repeated_call_.reset();
      repeat_count_ = 0;
    }

    log("tool-start", summary);
    emit(remote_event::ToolStart{call->id, canonical, summary});
    ToolResult result;
    if (canonical == "AskUser") {
      AskOutcome asked = handle_ask_user(call->id, *arguments, in_.context, in_.sink.get());
      result.ok = asked.ok;
      result.text = std::move(asked.text);
    } else if (canonical == "Delegate") {
      result = run_delegate(*call, *arguments);
    } else if (canonical == "Handoff") {
      result =
          ToolResult::failure(in_.can_delegate ? "[error] No agent on the roster to hand off to."
                                               : "[error] Only the lead agent can hand off the mission.");
    } else {
      result = run_tool_call(*call, *arguments);
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    log("tool-done",
        fmt::format("{} ok={} chars={} in {}ms", canonical, result.ok, utf8_count(result.text), took));
    emit(remote_event::ToolDone{call->id, result.ok, result.text});
    drain_side_channels();
    append_message(in_.messages, am::Tool{call->id, result.text});

    if (result.ok && canonical != "Delegate" && is_file_writing_tool(canonical)) {
      edited_ = true;
      if (std::optional<std::string> path = written_path(*arguments)) {
        if (std::find(changed_files_.begin(), changed_files_.end(), *path) == changed_files_.end()) {
          changed_files_.push_back(std::move(*path));
        }
      }
    }
  }
}

}  // namespace mossvane::run_loop_detail
