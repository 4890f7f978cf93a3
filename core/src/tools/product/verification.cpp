/*
 * Turns one sandboxed shell run into a pass or fail verdict, and that verdict into report text.
 * The runner marks the outcome passed only after a normal exit with code 0; the other paths leave
 * the flag false and set exit_text. The report works from the command string and the outcome
 * alone, so the two steps share no other state.
 */
#include "tools/product/verification.hpp"

#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "tools/shell/shell_output.hpp"
#include "tools/shell/shell_spawn.hpp"

namespace mossvane {
namespace {

constexpr std::size_t kPassTailLines = 12;
constexpr std::size_t kFailSectionLines = 40;

}  // namespace

VerificationOutcome run_verification_command(const std::filesystem::path& workspace_root,
                                             std::string_view command, std::chrono::milliseconds timeout,
                                             SandboxMode sandbox_mode, const std::atomic<bool>* cancel) {
  VerificationOutcome out;
  Result<CommandOutcome> ran =
      spawn_sandboxed_command(workspace_root, command, timeout, sandbox_mode, cancel);
  if (!ran) {
    out.stderr_text = ran.error().text();
    out.exit_text = "[command failed before exit]";
    return out;
  }
  out.stdout_text = std::move(ran->stdout_text);
  out.stderr_text = std::move(ran->stderr_text);
  // Cancellation is tested before the kill flag, so a run with both set reads as cancelled, not
  // timed out. The exit code is consulted only once a normal exit is established.
  if (ran->cancelled) {
    out.exit_text = "[killed: verification cancelled]";
  } else if (ran->killed) {
    out.exit_text = fmt::format("[killed after {}ms]", timeout.count());
  } else if (!ran->exited_normally) {
    out.exit_text = "[exit unknown]";
  } else if (ran->exit_code != 0) {
    out.exit_text = fmt::format("[exit {}]", ran->exit_code);
  } else {
    out.passed = true;
  }
  return out;
}

std::string verification_report(std::string_view command, const VerificationOutcome& outcome) {
  // A failing run is cut per stream, so long stdout cannot push out stderr or the exit text.
  // SIZE_MAX leaves a passing run whole until the joined text is cut below.
  const std::size_t section_lines = outcome.passed ? SIZE_MAX : kFailSectionLines;
  std::vector<std::string> parts;
  if (!trim_unicode(outcome.stdout_text).empty())
    parts.push_back("stdout:\n" + last_lines(outcome.stdout_text, section_lines));
  if (!trim_unicode(outcome.stderr_text).empty())
    parts.push_back("stderr:\n" + last_lines(outcome.stderr_text, section_lines));
  if (!outcome.exit_text.empty()) parts.push_back(outcome.exit_text);
  std::string tail;
  for (const std::string& part : parts) {
    if (!tail.empty()) tail += '\n';
    tail += part;
  }
  if (outcome.passed) tail = last_lines(tail, kPassTailLines);
  return fmt::format("$ {}\n{}\n{}", command, outcome.passed ? "PASS" : "FAIL", tail);
}

}  // namespace mossvane
