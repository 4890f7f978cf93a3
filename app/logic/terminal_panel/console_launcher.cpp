/*
 * Opens a terminal emulator of the system on a folder by trying a fixed list of programs until one
 * starts. The work runs through the panel's job hooks when both are set, otherwise directly, and
 * its outcome becomes the panel's notice: a text on failure, empty on success.
 */
#include <memory>

#include "base/process.hpp"
#include "base/utf8.hpp"
#include "terminal_panel/console_controls.hpp"

namespace mossvane {

const std::array<TerminalLaunchCandidate, 6>& system_terminal_candidates() {
  static const std::array<TerminalLaunchCandidate, 6> candidates{{
      {"gnome-terminal", "--working-directory"},
      {"konsole", "--workdir"},
      {"xfce4-terminal", "--working-directory"},
      {"alacritty", "--working-directory"},
      {"kitty", "--directory"},
      {"x-terminal-emulator", "--working-directory"},
  }};
  return candidates;
}

std::optional<std::string> launch_system_terminal(const std::filesystem::path& folder) {
  const std::string folder_text = utf8_sanitize(folder.native());
  std::optional<std::string> last_error;
  // Order is preference. A failed start only moves on to the next candidate, so the caller sees
  // the error of the last one.
  for (const TerminalLaunchCandidate& candidate : system_terminal_candidates()) {
    // An argument list, no shell; our environment, folder and streams.
    ProcessLaunch launch;
    launch.program = std::string(candidate.program);
    launch.args = {std::string(candidate.folder_option), folder_text};
    launch.stdin_mode = StdinMode::Inherit;
    launch.stdout_mode = OutputMode::Inherit;
    launch.stderr_mode = OutputMode::Inherit;
    // Nobody waits for it; the reaper collects it when it ends.
    Result<pid_t> started = spawn_detached(std::move(launch));
    if (started) return std::nullopt;
    last_error = started.error().text();
  }
  return last_error;
}

void open_system_terminal(TerminalPanel& panel, const std::filesystem::path& folder) {
  if (!panel.jobs.spawn || !panel.jobs.post) {
    panel.system_terminal_notice = launch_system_terminal(folder);
    return;
  }
  // Holds copies of the hook and the folder, not the panel, which is touched only inside the
  // posted function.
  auto work = [post = panel.jobs.post, folder] {
    std::optional<std::string> failure = launch_system_terminal(folder);
    post([failure = std::move(failure)](TerminalPanel& p) { p.system_terminal_notice = failure; });
  };
  // Passes a copy, so the work can still run here when the job is refused.
  if (!panel.jobs.spawn(work)) work();
}

}  // namespace mossvane
