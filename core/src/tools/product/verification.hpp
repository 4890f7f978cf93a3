// One verification command run and its report: the shared run behind the
// `Verify` tool, `MissionComplete`, the run's mission harness and the
// panel, so a command passes or fails identically everywhere. The command
// runs as `sh -c` in the given folder through the shell tools' sandboxed
// spawn (under the OS-enforced mode inside the sandbox), both streams captured, and
// is killed at the time-out or when the run's cancel flag is set.
//
// Threads: a blocking worker thread; the call waits for the command.
// Failures: none as such; a command that cannot start, times out, is
// cancelled or exits non-zero is a run that did not pass.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "tools/context.hpp"

namespace mossvane {

inline constexpr std::chrono::milliseconds kVerifyCommandTimeout{600'000};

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

}  // namespace mossvane
