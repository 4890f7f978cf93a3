// `Verify`: the agent's tool for a mission's verification gate. Run mode
// runs verification commands now and reports PASS or FAIL for each; register
// mode stores a command as the mission's gate without running it. A command
// given together with a mission that can be resolved always replaces that
// mission's registered command, in both modes, before anything runs.
//
// Also here, because `Verify` is their first user: the mission a tool call
// targets (`resolve_target_mission`) and one verification command run
// through the sandboxed shell with its report. The registered gate of a
// mission is read by `mission_verify_commands` (brain/mission_checks.hpp).
//
// Threads: a blocking worker thread (commands run for up to ten minutes
// each; the run's cancel flag stops them). The brain write lock is held
// only around the read-modify-write of the mission, never while a command
// runs. Failures: argument, lock and store errors are failed results; a
// command that fails, times out or is cancelled is a FAIL inside the answer.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "brain/mission_checks.hpp"
#include "brain/quest.hpp"
#include "tools/context.hpp"

namespace mossvane {

class ToolRegistry;

inline constexpr std::chrono::milliseconds kVerifyCommandTimeout{600'000};

// The mission a call targets: an explicit id or unique prefix under
// "mission_id", "missionId" or "id" (each present key must name the same
// mission), else the mission the context's session claims, else none. The
// id is always the mission's full stored id. Errors are the texts the
// model sees.
Result<std::optional<std::string>> resolve_target_mission(const ToolContext& context, const Json& arguments);

struct VerificationOutcome {
  std::string stdout_text;
  std::string stderr_text;
  // "[exit 2]", "[killed after 600000ms]", "[killed: verification
  // cancelled]", "[command failed before exit]", "[exit unknown]"; empty for
  // a command that exited 0.
  std::string exit_text;
  bool passed = false;
};

// Runs one command through the sandboxed shell in `workspace_root`.
VerificationOutcome run_verification_command(const std::filesystem::path& workspace_root,
                                             std::string_view command, std::chrono::milliseconds timeout,
                                             SandboxMode sandbox_mode, const std::atomic<bool>* cancel);

// "$ {command}\n{PASS|FAIL}\n{tail}": the labelled output sections and the
// exit text, one per line; a passing command's tail is cut to its last 12
// lines, a failing one's sections each to their last 40 lines.
std::string verification_report(std::string_view command, const VerificationOutcome& outcome);

// The `Verify` tool body.
ToolResult verify_tool(const Json& arguments, const ToolContext& context);

void register_verify_tool_body(ToolRegistry& registry);

}  // namespace mossvane
