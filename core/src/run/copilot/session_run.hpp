// A run whose route is the GitHub Copilot subscription. It does not use a
// model provider and the agent run loop: it starts the Copilot command-line
// agent (run/copilot/client.hpp), opens one session with the run's model,
// system message, trusted local MCP servers and permission policy, sends
// one prompt composed from the recent conversation, turns the session's
// events into the run events the run loop would send, answers the agent's
// permission requests (run/copilot/permissions.hpp) and ends with
// `History` and `End`, or with `Error` and `End` when the agent or the
// session cannot be started.
//
// Stop reasons: "EndTurn" (the turn finished), "cancelled", "copilot-start-error",
// "copilot-session-error", "copilot-run-error".
//
// Threads: one blocking call; run it on a task of the agent runtime, never
// on the interface thread. The cancel flag is looked at every 100 ms (and
// while an operator question is open); a cancelled turn is aborted with
// "session.abort". Events the agent queued before the turn ended, or
// before it answered the abort, are still translated before `History`.
// Failures: none escape; every outcome is reported through the sink.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/names.hpp"
#include "providers/api_message.hpp"
#include "run/copilot/client.hpp"
#include "run/operator_channel.hpp"
#include "run/run_services.hpp"
#include "tools/context.hpp"

namespace mossvane {

inline constexpr std::string_view kCopilotStopReasonStartError = "copilot-start-error";
inline constexpr std::string_view kCopilotStopReasonSessionError = "copilot-session-error";
inline constexpr std::string_view kCopilotStopReasonRunError = "copilot-run-error";

struct CopilotRunTimings {
  // Between looks at the cancel flag.
  std::chrono::milliseconds poll{100};
  // The whole turn.
  std::chrono::milliseconds turn_timeout{600'000};
  // The answer to "session.abort".
  std::chrono::milliseconds abort_timeout{10'000};
  // Operator questions of the permission requests.
  AskTimings ask;
};

struct CopilotRunRequest {
  // The agent's path and options; its working folder is the workspace.
  CopilotClientOptions client;
  // The Copilot model as chosen ("auto" included).
  std::string model;
  std::string system_prompt;
  // The chat's earlier conversation.
  std::vector<ApiMessage> history;
  std::string prompt;
  // The attached files already rendered as one text; empty for none.
  std::string attached_files_context;
  // Images are not forwarded; the prompt says how many were dropped.
  std::size_t image_count = 0;
  // The run's context: the folder the session works in, the operator
  // channel, plan mode, posture, full access, command approval, sandbox
  // mode, ask time-out and the cancel flag (a fresh one when none is set).
  ToolContext context;
  std::shared_ptr<RunEventSink> sink;
  CopilotRunTimings timings;
};

struct CopilotRunResult {
  // The conversation handed back (empty when the run ended before the
  // session was created).
  std::vector<ApiMessage> messages;
  std::string final_text;
  std::string stop_reason;
};

// Plan flag of a session: the run is read-only, or the posture is
// read-only or read+web.
bool copilot_plan_flag(bool read_only, std::optional<ToolPosture> posture);

CopilotRunResult run_copilot_session(CopilotRunRequest request);

}  // namespace mossvane
