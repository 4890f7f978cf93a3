#include "run/copilot/session_run.hpp"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "remote/event_sink.hpp"
#include "run/copilot/mcp_servers.hpp"
#include "run/copilot/permissions.hpp"
#include "run/copilot/session_text.hpp"

namespace mossvane {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kMethodNotFound = -32601;
constexpr std::string_view kTurnEndEvent = "session.idle";
constexpr std::string_view kRunEndedFeedback = "The Mossvane run has ended; nothing more may be done.";
constexpr milliseconds kDestroyTimeout{5'000};

std::string duration_text(milliseconds duration) {
  if (duration.count() % 1000 == 0) return fmt::format("{} s", duration.count() / 1000);
  return fmt::format("{} ms", duration.count());
}

// One session's traffic: events, permission requests, the end of the turn.
class SessionPump {
 public:
  SessionPump(CopilotClient& client, std::string session_id, const CopilotRunRequest& request,
              CopilotPermissionPolicy policy)
      : client_(client),
        session_id_(std::move(session_id)),
        request_(request),
        policy_(policy),
        sink_(*request.sink) {}

  std::string& text() { return text_; }
  bool turn_done() const { return turn_done_; }

  // Handles every queued message. `ask` false answers permission requests
  // with a refusal instead of asking (the run is over). Returns false once
  // the connection has ended and nothing is left.
  bool drain(bool ask) {
    for (;;) {
      IncomingPoll poll = client_.connection().next_incoming(milliseconds(0));
      if (poll.status == IncomingStatus::Empty) return true;
      if (poll.status == IncomingStatus::Closed) return false;
      handle(poll.message, ask);
    }
  }

 private:
  bool ours(const Json& params) const {
    if (!params.is_object()) return true;
    const auto it = params.find("sessionId");
    return it == params.end() || !it->is_string() || it->get_ref<const std::string&>() == session_id_;
  }

  void handle(const JsonRpcIncoming& message, bool ask) {
    if (message.method == "session.event") {
      if (!ours(message.params)) return;
      const Json& params = message.params;
      const auto event = params.find("event");
      if (event == params.end() || !event->is_object()) return;
      const auto type = event->find("type");
      if (type == event->end() || !type->is_string()) return;
      const std::string& name = type->get_ref<const std::string&>();
      const auto data = event->find("data");
      const Json payload = data == event->end() ? Json() : *data;
      if (name == kTurnEndEvent) {
        turn_done_ = true;
        return;
      }
      translate_copilot_event(name, payload, sink_, text_);
      return;
    }
    if (!message.is_request()) return;  // other notifications carry nothing for the run
    if (message.method == "permission.request") {
      CopilotPermissionDecision decision;
      if (!ours(message.params)) {
        decision = {false, "This request names another session."};
      } else if (!ask || request_.context.cancel_flag->load()) {
        decision = {false, std::string(kRunEndedFeedback)};
      } else {
        const CopilotPermissionRequest request = parse_copilot_permission_request(message.params);
        // The question is posted under this name and a random part of its own.
        const std::string question_id = fmt::format("copilot-permission-{}", ++questions_);
        decision = decide_copilot_permission(request, policy_, request_.context, &sink_, question_id,
                                             request_.timings.ask);
      }
      (void)client_.connection().respond(*message.id, copilot_permission_answer(decision));
      return;
    }
    (void)client_.connection().respond_error(*message.id, kMethodNotFound,
                                             fmt::format("method not found: {}", message.method));
  }

  CopilotClient& client_;
  std::string session_id_;
  const CopilotRunRequest& request_;
  CopilotPermissionPolicy policy_;
  RunEventSink& sink_;
  std::string text_;
  bool turn_done_ = false;
  std::uint64_t questions_ = 0;
};

void finish(const CopilotRunRequest& request, CopilotRunResult& result, std::string text) {
  result.final_text = std::move(text);
  result.messages = copilot_hand_back(request.history, request.prompt, result.final_text);
  request.sink->emit(remote_event::History{result.messages});
  request.sink->emit(remote_event::End{result.stop_reason});
}

// The operator stopped the run before the prompt was sent.
CopilotRunResult cancelled_before_turn(const CopilotRunRequest& request) {
  CopilotRunResult result;
  result.stop_reason = remote_event::kStopCancelled;
  finish(request, result, {});
  return result;
}

CopilotRunResult fail_before_session(const CopilotRunRequest& request, std::string error,
                                     std::string_view stop_reason) {
  CopilotRunResult result;
  result.stop_reason = std::string(stop_reason);
  request.sink->emit(remote_event::Error{std::move(error)});
  request.sink->emit(remote_event::End{result.stop_reason});
  return result;
}

CopilotRunResult run_session(CopilotRunRequest& request) {
  const std::atomic<bool>& cancel = *request.context.cancel_flag;
  const CopilotPermissionPolicy policy{
      copilot_plan_flag(request.context.plan_mode, request.context.tool_posture),
      request.context.full_access};

  CopilotClientOptions options = request.client;
  options.working_dir = request.context.workspace_root;
  Result<std::unique_ptr<CopilotClient>> started = CopilotClient::start(options, &cancel);
  if (!started) {
    if (cancel.load()) return cancelled_before_turn(request);
    return fail_before_session(request,
                               fmt::format("Copilot SDK failed to start: {}", started.error().text()),
                               kCopilotStopReasonStartError);
  }
  CopilotClient& client = **started;

  CopilotSessionConfig config;
  config.model = request.model;
  config.system_message = copilot_system_message(request.system_prompt);
  config.working_directory = request.context.workspace_root;
  config.mcp_servers = load_copilot_mcp_servers(state_root(request.context));

  Result<std::string> session = client.create_session(config, &cancel);
  if (!session) {
    client.stop();
    if (cancel.load()) return cancelled_before_turn(request);
    return fail_before_session(request, fmt::format("Copilot session failed: {}", session.error().text()),
                               kCopilotStopReasonSessionError);
  }

  SessionPump pump(client, *session, request, policy);
  CopilotRunResult result;
  std::optional<std::string> failure;
  bool cancelled = false;

  const std::string prompt = copilot_prompt_text(request.history, request.prompt,
                                                 request.attached_files_context, request.image_count);
  Result<std::uint64_t> send = client.start_send(*session, prompt);
  if (!send) failure = send.error().text();

  const auto deadline = Clock::now() + request.timings.turn_timeout;
  bool send_answered = false;
  while (!failure) {
    if (cancel.load()) {
      cancelled = true;
      break;
    }
    const bool open = pump.drain(true);
    if (pump.turn_done()) break;
    if (!send_answered) {
      if (std::optional<Result<Json>> answer = client.connection().take_response(*send)) {
        send_answered = true;
        if (!*answer) {
          failure = client.connection().closed() ? client.failure_text() : answer->error().text();
          break;
        }
      }
    }
    if (!open) {
      failure = client.failure_text();
      break;
    }
    if (Clock::now() >= deadline) {
      failure = "the session did not finish its turn within " + duration_text(request.timings.turn_timeout);
      break;
    }
    client.connection().wait_for_activity(request.timings.poll);
  }
  if (send && !send_answered) client.connection().abandon(*send);

  if (cancelled) {
    // The answer is not used; waiting for it lets the events the agent sent
    // before it arrive first.
    (void)client.connection().call("session.abort", Json{{"sessionId", *session}},
                                   request.timings.abort_timeout);
    result.stop_reason = remote_event::kStopCancelled;
  } else if (failure) {
    request.sink->emit(remote_event::Error{fmt::format("Copilot run failed: {}", *failure)});
    result.stop_reason = std::string(kCopilotStopReasonRunError);
  } else {
    // A finished turn ends like a finished run of our own loop, so every
    // reader of `End` takes it as one.
    result.stop_reason = remote_event::kStopEndTurn;
  }
  pump.drain(false);
  finish(request, result, pump.text());

  (void)client.connection().call("session.destroy", Json{{"sessionId", *session}}, kDestroyTimeout);
  client.stop();
  return result;
}

}  // namespace

bool copilot_plan_flag(bool read_only, std::optional<ToolPosture> posture) {
  return read_only || posture == ToolPosture::ReadOnly || posture == ToolPosture::ReadWeb;
}

CopilotRunResult run_copilot_session(CopilotRunRequest request) {
  if (!request.sink) request.sink = std::make_shared<FunctionRunEventSink>(nullptr);
  // The run and the questions its permission requests put to the operator
  // watch this one flag.
  if (!request.context.cancel_flag) request.context.cancel_flag = make_shared_flag();
  try {
    return run_session(request);
  } catch (const std::exception& e) {
    return fail_before_session(request, fmt::format("Copilot run failed: {}", e.what()),
                               kCopilotStopReasonRunError);
  } catch (...) {
    return fail_before_session(request, "Copilot run failed", kCopilotStopReasonRunError);
  }
}

}  // namespace mossvane
