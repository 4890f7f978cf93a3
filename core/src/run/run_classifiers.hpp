// The small decisions of the run loop, taken from a tool's name, an error's
// text or a reply's shape: which calls write files, start mission work or
// count as progress; whether a provider error means the context is too
// large or a network error is worth a retry; how long a 429 asks us to
// wait; whether a streamed reply ended incomplete; how to read a tool
// call's arguments and what to answer for a malformed call.
//
// Texts are matched by ASCII-lower-casing them and searching each phrase as
// a plain substring.
//
// Threads: any; pure functions. Failures: none (a malformed call is a value
// the caller answers with `invalid_tool_call_text`).
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "net/http_client.hpp"
#include "providers/api_message.hpp"
#include "remote/remote_event_fwd.hpp"

namespace mossvane {

// Canonical name is Bash, Edit, Write, MultiEdit, ApplyPatch or EditSymbol.
bool is_file_writing_tool(std::string_view name);
// A file-writing tool, or MissionTodos not aimed at a named mission.
bool starts_mission_work(std::string_view name, const Json& arguments);
// Calls that count as investigation or work for the repeat guard.
bool is_progress_tool(std::string_view name);

// A 400 body that says the request did not fit the model's context.
bool is_context_overflow_text(std::string_view body);
// A connection or stream failure worth another attempt.
bool is_transient_network_error(std::string_view error_text);

// The label of a stream event nothing was made of, for the log: the event
// name, or for unnamed and "message" events the data's "type" or "object";
// at most 80 characters.
std::string stream_event_label(std::string_view event_name, std::string_view data);

// The wait a 429 response asks for: "retry-after-ms" (whole milliseconds),
// else "retry-after" (decimal seconds); none when neither is usable.
std::optional<std::chrono::milliseconds> retry_after_delay(const HttpHeaders& headers);

// "The model connection stalled after {} attempts. ..." with the last issue.
std::string stall_give_up_text(unsigned attempts, std::string_view last_issue);

// Parses a call's arguments: blank gives an empty object; invalid JSON gives
// "the arguments were not valid JSON (...). Raw arguments (truncated): ...".
Result<Json> parse_tool_arguments(std::string_view arguments);
// The arguments with the call's caller (when it parses) under "caller".
Result<Json> tool_call_arguments(const ApiToolCall& call);
// Blank id, blank name, or arguments that are not valid JSON.
bool tool_call_invalid(const ApiToolCall& call);
// The "[error] ..." answer for an invalid call.
std::string invalid_tool_call_text(const ApiToolCall& call);

// No finish reason, and either an invalid call or no calls and blank text.
bool stream_ended_incomplete(const std::optional<std::string>& finish_reason, std::string_view text,
                             std::span<const ApiToolCall> calls);

// Whether two (tool name, arguments text) keys are the same call.
struct CallKey {
  std::string name;
  std::string arguments;
  bool operator==(const CallKey&) const = default;
};
bool same_call_key(const std::optional<CallKey>& a, const std::optional<CallKey>& b);

// The activity label of a call (`tool_call_label`, from the name as the
// model wrote it) for `ToolStart` and the agent log, with secrets redacted.
std::string describe_tool_call(std::string_view name, const Json& arguments);

// The `ToolStart` of a call: its canonical name (whatever the model called
// it, malformed or not), the label and the desktop's capped, redacted copy
// of the raw arguments.
remote_event::ToolStart tool_start_event(const ApiToolCall& call, std::string summary);

// An event after which a provider sends nothing of this reply: the
// Responses "response.completed"/"response.failed"/"response.incomplete"
// and the Anthropic "message_stop" (the Chat Completions "[DONE]" is the
// provider's own `is_stream_done`).
bool is_terminal_stream_event(std::string_view event_name, std::string_view data);

}  // namespace mossvane
