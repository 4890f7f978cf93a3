// What the shell and web tool bodies read of a tool call's context, and what
// they return. `register_shell_tool_bodies` (shell_registration.hpp) builds
// one `ShellToolContext` per call from the gate's context (the run's roots,
// run id, cancel flag, current call slot, operator channel, approval switch
// and sandbox mode) and turns a `ShellToolResult` into the gate's outcome:
// `ok` texts are the tool's output, others its error text.
//
// Plain values; any thread. The shared pieces (cancel flag, call slot) are
// safe to use from several threads.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "settings/settings.hpp"
#include "tools/context.hpp"

namespace mossvane {

// The id of the tool call being executed, shared by the run and its tools:
// the gate's own slot, so the adapter hands it on without copying.
using CurrentCallSlot = Guarded<std::optional<std::string>>;

struct ShellToolContext {
  // The folder commands run in (the project, or a mission's worktree).
  std::filesystem::path workspace_root;
  // The operator's project folder (recorded with background jobs).
  std::filesystem::path project_root;
  std::string session_id;
  std::string run_id;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::shared_ptr<CurrentCallSlot> current_call_id;
  // An operator can be asked (interactive runs only).
  bool has_operator_channel = false;
  bool command_approval = false;
  SandboxMode sandbox_mode = SandboxMode::Advisory;

  bool cancelled() const { return cancel && cancel->load(); }
};

struct ShellToolResult {
  bool ok = false;
  std::string text;
  // The body already put the text through the result budget (its own,
  // smaller one), so the gate must not budget it again.
  bool budget_applied = false;

  static ShellToolResult success(std::string text) { return {true, std::move(text), false}; }
  static ShellToolResult failure(std::string text) { return {false, std::move(text), false}; }
};

}  // namespace mossvane
