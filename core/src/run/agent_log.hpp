// The project's agent log: one plain text line per notable step of a run,
// for diagnosis ("<brain_root>/.mossvane/logs/agent.log", the previous
// generation "agent.log.1"). It is product state, so a mission run in a
// worktree logs under the operator's project, never inside the worktree. Lines read
// "{UTC time} [run {id}] +{ms}ms {component} {event} {message}".
//
// Every message passes through secret redaction before it is written or
// echoed, and callers never log request headers or bodies (the headers carry
// the bearer token). The folder is made 0700 and the file 0600, because
// tool output and prompts reach the log; a ".mossvane" or "logs" that is a
// symbolic link is refused, and the run then logs nowhere but the echo.
//
// Threads: any; each line opens, appends and closes the file, so several
// runs of one workspace append independently.
// Failures: never reported; a line that cannot be written is lost.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mossvane {

// A log larger than this is moved to "agent.log.1" when a run opens it.
inline constexpr std::uintmax_t kAgentLogRotateBytes = 4'194'304;

struct AgentLog {
  std::string run_id;                         // 8 hexadecimal digits
  std::optional<std::filesystem::path> path;  // absent: lines are only echoed
  std::chrono::steady_clock::time_point started;
  bool echo = false;  // also to standard error ("[agent] ")
};

// "<brain_root>/.mossvane/logs/agent.log"; touches nothing.
std::filesystem::path agent_log_path(const std::filesystem::path& brain_root);

// Creates the log's folder, rotates an oversized log, and returns a fresh
// handle (new run id, started now, echo from `MOSSVANE_AGENT_LOG`).
AgentLog open_agent_log(const std::filesystem::path& brain_root);

// A handle without a file (tests, runs without a workspace).
AgentLog echo_only_agent_log(bool echo);

// The line without its line feed, the message trimmed and redacted.
std::string format_agent_log_line(const AgentLog& log, std::string_view component, std::string_view event,
                                  std::string_view message);

// Writes one line; never fails.
void append_agent_log(const AgentLog& log, std::string_view component, std::string_view event,
                      std::string_view message);

}  // namespace mossvane
