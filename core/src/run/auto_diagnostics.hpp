// Automatic diagnostics: when the model is about to finish a run in which it
// edited files, the finish gates type-check the project and feed the
// problems back. This module decides which check fits the workspace (by a
// marker file in its root), whether the changed files concern it, runs it
// and returns the failure report.
//
// The check is a shell command like any the agent runs, so it goes through
// the Bash tool's sandboxed spawn and obeys the same rules: no check in plan
// mode or when the agent's posture refuses Bash; under the OS sandbox mode
// (which cannot run anything on this platform) it is refused, not run
// unsandboxed; under the advisory mode it runs offline: cargo gets
// "--offline", go runs with GOPROXY=off and GOTOOLCHAIN=local (no module or
// toolchain download), npx keeps "--no-install" (it never fetches with it)
// and python's compileall needs no network. The "off" mode runs the plain
// commands.
//
// Threads: the run's thread (blocks for the check, at most 180 s, stopped
// early by the run's cancel flag). Failures: a check that could not run
// (refused, not installed, cancelled) gives no report and says why in
// `note`; a failing or timed-out check gives the report.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_services.hpp"
#include "tools/context.hpp"
#include "tools/shell/shell_spawn.hpp"

namespace mossvane {

inline constexpr std::chrono::milliseconds kAutoDiagnosticsTimeout{180'000};

// One project kind: the marker file in the workspace root, the check's
// command, and the file endings (lower case) the check concerns.
struct DiagnosticsProject {
  std::string_view marker;
  std::string_view command;
  std::vector<std::string_view> endings;
};

// The first kind whose marker exists directly in the root, in the order
// Cargo.toml, tsconfig.json, go.mod, pyproject.toml / setup.py; none.
std::optional<DiagnosticsProject> find_diagnostics_project(const std::filesystem::path& workspace_root);

// Some changed path, ASCII letters lower-cased, ends with one of the endings.
bool diagnostics_concern(const DiagnosticsProject& project, std::span<const std::string> changed_files);

// The command to run under the sandbox mode (the offline form under advisory).
std::string diagnostics_command(const DiagnosticsProject& project, SandboxMode mode);

// The outcome of one check in the form reports show: the captured outputs,
// "[exit N]", "[killed after Nms]", "[killed: verification cancelled]",
// "[exit unknown]" or "[command failed before exit]", and whether it passed.
struct DiagnosticsRun {
  std::string stdout_text;
  std::string stderr_text;
  std::string status;
  bool passed = false;
};

DiagnosticsRun diagnostics_run_of(const Result<CommandOutcome>& outcome, std::chrono::milliseconds timeout);

// "$ {command}\n{PASS|FAIL}\n{body}": a failing run's outputs are condensed
// to their compiler errors (or head and tail), a passing run's body is cut
// to its last 12 lines.
std::string diagnostics_report(std::string_view command, const DiagnosticsRun& run);

// The whole check for a run (see the file comment); `timeout` is shortened
// only by tests.
DiagnosticsOutcome run_auto_diagnostics(const ToolContext& context,
                                        std::span<const std::string> changed_files,
                                        std::chrono::milliseconds timeout = kAutoDiagnosticsTimeout);

// The `RunDiagnostics` of every run.
class AutoDiagnostics final : public RunDiagnostics {
 public:
  DiagnosticsOutcome run(const ToolContext& context, std::span<const std::string> changed_files) override;
};

}  // namespace mossvane
