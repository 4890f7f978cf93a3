// One tool call of a run, from the operator's gates to the tool body.
//
// `execute_tool_call` first passes the call through the operator gates, in
// a fixed order: a project extension's tool (resolved once; its command
// asks until the extension is trusted and then meets the shell gate of
// `Bash`, its MCP tool the server's trust; the body runs exactly that
// binding), a risky shell command (`Bash`, and the command `Verify` runs
// or registers), an MCP server launch or enable (`McpAdd`, `McpEnable`,
// `McpProbe`), a change of a safety setting (`SetSetting`), the review of
// a file edit, and the window tools that start work of their own
// (`RestartMossvane`, `OpenProject` with a prompt).
// A gate that applies asks through `handle_ask_user` (the refusing option
// first, no recommendation, so a question that times out refuses) and
// compares the index of the chosen option, never the answer's text. Full
// access passes every gate unasked. Without an operator channel a gate that
// would ask fails closed: the call is refused with a "[denied] ..." text
// and nothing runs. Then the tool body (`execute_tool`) runs on a worker
// thread while the run's cancel flag is watched.
//
// Threads: a run calls `execute_tool_call` on its own thread; it blocks
// while a question is open and while the body runs. The worker owns copies
// of everything it touches, so a call abandoned on cancel leaves nothing
// dangling. Failures: none escape; every refusal, cancellation and tool
// error is a failed `ToolResult` whose text starts with "[denied] ",
// "[rejected] ", "[error] " or is the question's own failure text.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "run/operator_channel.hpp"
#include "tools/context.hpp"

namespace mossvane {

class RunEventSink;

struct ToolGateTimings {
  // How an operator question waits.
  AskTimings ask;
  // The longest step of the wait for the tool body between looks at the
  // cancel flag.
  std::chrono::milliseconds tick{200};
  // After a cancel, how long the body may take to wind down (it watches
  // the same flag) before the call stops waiting for it.
  std::chrono::milliseconds cancel_grace{5000};
};

// Put in front of a failed tool body's text so the model tells it from the
// tool's own output.
inline constexpr std::string_view kToolFailureMarker = "[error] ";
inline constexpr std::string_view kToolCallCancelledText = "[error] cancelled: the operator stopped the run.";

// Runs one tool call (the name as the model wrote it) for the run whose
// context this is. Reads and writes the context's `current_call_id` slot,
// `edit_review_switch` and `first_edit_pending`; questions post their
// events through `sink` (may be null).
ToolResult execute_tool_call(const ToolContext& context, std::string_view call_id, std::string_view tool_name,
                             const Json& arguments, RunEventSink* sink, const ToolGateTimings& timings = {});

// The sentence the edit-review question shows for an edit call, or none
// when the call cannot be described (then it is not reviewed).
std::optional<std::string> describe_edit_for_review(std::string_view tool_name, const Json& arguments,
                                                    const std::filesystem::path& workspace_root);

}  // namespace mossvane
