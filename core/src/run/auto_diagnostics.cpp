#include "run/auto_diagnostics.hpp"

#include <fmt/format.h>

#include <system_error>

#include "base/ascii.hpp"
#include "base/redact.hpp"
#include "base/text_format.hpp"
#include "catalog/names.hpp"
#include "settings/settings.hpp"
#include "tools/shell/shell_output.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// The shell's exit code for a command it could not find.
constexpr int kCommandNotFound = 127;

const std::vector<DiagnosticsProject>& project_kinds() {
  static const std::vector<DiagnosticsProject> kinds = {
      {"Cargo.toml", "cargo check --workspace --message-format=short --quiet", {".rs"}},
      {"tsconfig.json", "npx --no-install tsc --noEmit", {".ts", ".tsx", ".mts", ".cts"}},
      {"go.mod", "go build ./...", {".go"}},
      {"pyproject.toml", "python -m compileall -q .", {".py"}},
      {"setup.py", "python -m compileall -q .", {".py"}},
  };
  return kinds;
}

bool marker_exists(const fs::path& root, std::string_view name) {
  std::error_code ec;
  return fs::exists(root / name, ec);
}

}  // namespace

std::optional<DiagnosticsProject> find_diagnostics_project(const fs::path& workspace_root) {
  for (const DiagnosticsProject& kind : project_kinds()) {
    if (marker_exists(workspace_root, kind.marker)) return kind;
  }
  return std::nullopt;
}

bool diagnostics_concern(const DiagnosticsProject& project, std::span<const std::string> changed_files) {
  for (const std::string& path : changed_files) {
    const std::string lower = ascii_lowered(path);
    for (std::string_view ending : project.endings) {
      if (std::string_view(lower).ends_with(ending)) return true;
    }
  }
  return false;
}

std::string diagnostics_command(const DiagnosticsProject& project, SandboxMode mode) {
  std::string command(project.command);
  if (mode != SandboxMode::Advisory) return command;
  if (project.marker == "Cargo.toml") return command + " --offline";
  if (project.marker == "go.mod") return "GOPROXY=off GOTOOLCHAIN=local " + command;
  return command;
}

DiagnosticsRun diagnostics_run_of(const Result<CommandOutcome>& outcome, std::chrono::milliseconds timeout) {
  DiagnosticsRun run;
  if (!outcome) {
    run.stderr_text = outcome.error().text();
    run.status = "[command failed before exit]";
    return run;
  }
  run.stdout_text = outcome->stdout_text;
  run.stderr_text = outcome->stderr_text;
  if (outcome->cancelled) {
    run.status = "[killed: verification cancelled]";
    run.passed = outcome->exited_normally && outcome->exit_code == 0;
  } else if (outcome->killed) {
    run.status = fmt::format("[killed after {}ms]", timeout.count());
  } else if (outcome->exited_normally) {
    run.status = fmt::format("[exit {}]", outcome->exit_code);
    run.passed = outcome->exit_code == 0;
  } else {
    run.status = "[exit unknown]";
  }
  return run;
}

std::string diagnostics_report(std::string_view command, const DiagnosticsRun& run) {
  std::vector<std::string> pieces;
  if (!run.stdout_text.empty()) {
    pieces.push_back("stdout:\n" + (run.passed ? run.stdout_text : digest_failure_output(run.stdout_text)));
  }
  if (!run.stderr_text.empty()) {
    pieces.push_back("stderr:\n" + (run.passed ? run.stderr_text : digest_failure_output(run.stderr_text)));
  }
  pieces.push_back(run.status);
  std::string body = join_strings(pieces, "\n");
  if (run.passed) body = last_lines(body, 12);
  return fmt::format("$ {}\n{}\n{}", command, run.passed ? "PASS" : "FAIL", body);
}

DiagnosticsOutcome run_auto_diagnostics(const ToolContext& context,
                                        std::span<const std::string> changed_files,
                                        std::chrono::milliseconds timeout) {
  DiagnosticsOutcome result;
  const std::optional<DiagnosticsProject> project = find_diagnostics_project(context.workspace_root);
  if (!project || !diagnostics_concern(*project, changed_files)) return result;

  if (context.plan_mode) {
    result.note = "automatic type-check skipped: the run is in plan mode";
    return result;
  }
  if (context.tool_posture && !posture_allows_tool(*context.tool_posture, "Bash")) {
    result.note = fmt::format("automatic type-check skipped: the {} posture does not run commands",
                              posture_message_form(*context.tool_posture));
    return result;
  }
  if (context.sandbox_mode == SandboxMode::Os) {
    result.note = "automatic type-check refused: the OS sandbox mode runs only the agent's own commands";
    return result;
  }

  const std::string command = diagnostics_command(*project, context.sandbox_mode);
  const Result<CommandOutcome> outcome = spawn_sandboxed_command(
      context.workspace_root, command, timeout, context.sandbox_mode, context.cancel_flag.get());
  if (!outcome) {
    // Nothing the model could fix in its changes.
    result.note = "automatic type-check could not start: " + outcome.error().text();
    return result;
  }
  if (outcome->cancelled) {
    result.note = "automatic type-check cancelled";
    return result;
  }
  if (!outcome->killed && outcome->exited_normally && outcome->exit_code == kCommandNotFound) {
    result.note = fmt::format("automatic type-check skipped: `{}` is not installed", command);
    return result;
  }
  const DiagnosticsRun run = diagnostics_run_of(outcome, timeout);
  if (run.passed) return result;
  result.report = redact_secrets(diagnostics_report(command, run));
  return result;
}

DiagnosticsOutcome AutoDiagnostics::run(const ToolContext& context,
                                        std::span<const std::string> changed_files) {
  return run_auto_diagnostics(context, changed_files);
}

std::shared_ptr<RunDiagnostics> make_auto_diagnostics() { return std::make_shared<AutoDiagnostics>(); }

}  // namespace mossvane
