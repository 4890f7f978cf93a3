#include <algorithm>
#include <set>

#include "base/path_identity.hpp"
#include "base/perf.hpp"
#include "terminal_panel/terminal_panel.hpp"

namespace mossvane {

namespace {

constexpr std::uint32_t kRunningJobRepaintMs = 800;

bool has_profile(const std::vector<ShellProfile>& list, ShellProfile p) {
  return std::find(list.begin(), list.end(), p) != list.end();
}

void reset_to_single_tab(TerminalPanel& panel) {
  panel.sessions.clear();
  TerminalSession tab;
  tab.profile = panel.default_profile;
  panel.sessions.push_back(std::move(tab));
  panel.active_session_id = 1;
  panel.next_id = 2;
  panel.loaded_root.reset();
  panel.renaming_session_id.reset();
  panel.rename_text.clear();
  panel.focus_request = false;
}

// Output and write-backs of one running tab. False when the time budget ran
// out before its output was all taken.
bool drain_session(TerminalPanel& panel, TerminalRuntime& rt,
                   std::chrono::steady_clock::time_point deadline) {
  flush_pty_input(rt);
  bool finished = true;
  for (;;) {
    if (panel.now() >= deadline) {
      finished = false;
      break;
    }
    auto got = rt.output.try_recv();
    if (!got.has_message()) break;
    const std::string& chunk = *got.value;
    rt.bytes_received += chunk.size();
    rt.term.feed(chunk);
    rt.reader->consumed(chunk.size());
    rt.display_offset = rt.term.display_offset();
  }
  for (TermEvent& event : rt.term.take_events()) {
    if (event.kind == TermEvent::Kind::WriteBack) {
      write_to_pty(rt, event.text);
    } else {
      // No pixel sizes are known to the logic; the reply says 0 by 0.
      write_to_pty(rt, text_area_reply(0, 0));
    }
  }
  return finished;
}

void watch_jobs(TerminalPanel& panel, const std::shared_ptr<Waker>& waker,
                const std::optional<std::filesystem::path>& root) {
  const std::vector<BackgroundJobSummary> jobs = workspace_background_jobs(panel, root);
  if (waker &&
      std::any_of(jobs.begin(), jobs.end(), [](const auto& j) { return j.state == JobState::Running; })) {
    waker->request_repaint_after(kRunningJobRepaintMs);
  }
  if (panel.had_jobs && jobs.empty() && panel.console_open && panel.tasks_tab_selected &&
      !panel.tasks_closed_by_operator && !panel.lock_open) {
    panel.console_open = false;
    panel.focus_request = false;
    if (!panel.attached) panel.floating_reveal = false;
  }
  panel.had_jobs = !jobs.empty();

  std::set<std::uint64_t> current;
  for (const auto& job : jobs) current.insert(job.id);
  if (!panel.known_ids_filled) {
    panel.known_job_ids = std::move(current);
    panel.known_ids_filled = true;
    return;
  }
  bool any_new = false;
  for (const std::uint64_t id : current) any_new |= panel.known_job_ids.insert(id).second;
  std::erase_if(panel.known_job_ids, [&](std::uint64_t id) { return !current.contains(id); });
  const bool working_in_terminal = panel.console_open && !panel.tasks_tab_selected && panel.focus_request;
  if (any_new && !working_in_terminal) {
    panel.console_open = true;
    panel.tasks_tab_selected = true;
    panel.focus_request = false;
    panel.tasks_closed_by_operator = false;
  }
}

}  // namespace

std::vector<BackgroundJobSummary> workspace_background_jobs(
    const TerminalPanel& panel, const std::optional<std::filesystem::path>& root) {
  std::vector<BackgroundJobSummary> out;
  if (!root) return out;
  for (BackgroundJobSummary& job : panel.list_jobs()) {
    if (same_path(job.workspace_root, *root)) out.push_back(std::move(job));
  }
  return out;
}

void drain_terminal_output(TerminalPanel& panel, const std::shared_ptr<Waker>& waker,
                           const std::optional<std::filesystem::path>& workspace_root) {
  // 1. Shells that are no longer on the host.
  if (!has_profile(panel.detected_profiles, panel.default_profile)) refresh_shell_profiles(panel);
  for (TerminalSession& s : panel.sessions) {
    if (!has_profile(panel.detected_profiles, s.profile)) {
      s.profile = panel.default_profile;
      stop_terminal_session(s);
    }
  }

  if (workspace_root) {
    // 2.
    if (!panel.loaded_root) {
      load_terminal_sessions(panel, *workspace_root);
    } else if (!same_path(*panel.loaded_root, *workspace_root)) {
      save_terminal_sessions(panel);
      load_terminal_sessions(panel, *workspace_root);
    }
    for (TerminalSession& s : panel.sessions) {
      if (s.running() && !same_path(s.runtime->working_dir, *workspace_root)) stop_terminal_session(s);
    }
    if (panel.console_open && !panel.tasks_tab_selected)
      start_terminal_session(panel, *workspace_root, waker);
  } else {
    // 3.
    if (panel.loaded_root) save_terminal_sessions(panel);
    for (TerminalSession& s : panel.sessions) stop_terminal_session(s);
    reset_to_single_tab(panel);
  }

  // 4. A flood of output is parsed a budget at a time, so frames keep
  // coming; what is left waits in the channel (the reader slows the
  // program down once too much waits).
  {
    PerfSpan span("terminal.drain");
    const auto deadline = panel.now() + kDrainBudget;
    bool finished = true;
    for (TerminalSession& s : panel.sessions) {
      if (s.running()) finished &= drain_session(panel, *s.runtime, deadline);
    }
    if (!finished && waker) waker->request_repaint();
  }

  // 5.
  watch_jobs(panel, waker, workspace_root);
}

}  // namespace mossvane
