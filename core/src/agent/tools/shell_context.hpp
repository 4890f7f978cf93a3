// What the shell and web tool bodies read of a tool call's context, and what
// they return. The tool gate builds one `ShellToolContext` per call from its
// own context (the run's roots, run id, cancel flag, current call slot,
// operator channel, approval switch and sandbox mode) and turns a
// `ShellToolResult` into its outcome: `ok` texts are the tool's output,
// others its error text.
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

namespace mossvane {

// The id of the tool call being executed, shared by the run and its tools.
class CurrentCallSlot {
 public:
  std::optional<std::string> get() const {
    std::lock_guard lock(mu_);
    return id_;
  }
  void set(std::optional<std::string> id) {
    std::lock_guard lock(mu_);
    id_ = std::move(id);
  }

 private:
  mutable std::mutex mu_;
  std::optional<std::string> id_;
};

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

  static ShellToolResult success(std::string text) { return {true, std::move(text)}; }
  static ShellToolResult failure(std::string text) { return {false, std::move(text)}; }
};

}  // namespace mossvane
