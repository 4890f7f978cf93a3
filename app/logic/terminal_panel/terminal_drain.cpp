#include <algorithm>
#include <set>
#include <utility>

#include "base/path_identity.hpp"
#include "base/perf.hpp"
#include "terminal_panel/terminal_panel.hpp"

namespace mossvane {

namespace {

constexpr std::uint32_t kRunningJobRepaintMs = 800;

void reset_to_single_tab(TerminalPanel& panel) {
  panel.sessions.clear();
  panel.sessions.push_back(first_terminal_tab(panel.default_profile));
  panel.active_session_id = 1;
  panel.next_id = 2;
  panel.loaded_root.reset();
  panel.loading_root.reset();
  panel.save_refusal.reset();
  panel.renaming_session_id.reset();
  panel.rename_text.clear();
  panel.focus_request = false;
}

// Once the shell has ended and its output is all on the screen, a last line
// says so; the screen stays for the operator to read. The output is all in
// when the reader has ended (the shell's side closed), or when something the
// shell left keeps the terminal open and a whole pass after its end brought
// nothing more. The reader tells of the shell's end (only a reader that
// cannot watch it leaves the owner to look each pass), and each step asks
// for the next frame, so the line shows without other input.
void notice_shell_exit(TerminalRuntime& rt, bool reader_ended, const std::shared_ptr<Waker>& waker) {
  if (rt.exit_status) return;
  if (!reader_ended && rt.reader->watches_shell() && !rt.reader->shell_ended()) return;
  std::optional<ExitStatus> ended = shell_end_status(rt.child);
  if (!ended) return;
  if (!reader_ended && !std::exchange(rt.end_seen, true)) {
    if (waker) waker->request_repaint();
    return;
  }
  rt.exit_status = ended;
  rt.term.feed("\r\n[" + shell_exit_text(*rt.exit_status) + " Restart the terminal to start a new one.]\r\n");
  rt.display_offset = rt.term.display_offset();
  if (waker) waker->request_repaint();
}

// Output and write-backs of one running tab. False when the time budget ran
// out before its output was all taken.
bool drain_session(TerminalPanel& panel, TerminalRuntime& rt, const std::shared_ptr<Waker>& waker,
                   std::chrono::steady_clock::time_point deadline) {
  flush_pty_input(rt);
  bool finished = true;
  for (;;) {
    if (panel.now() >= deadline) {
      finished = false;
      break;
    }
    auto got = rt.output.try_recv();
    if (!got.has_message()) {
      notice_shell_exit(rt, got.closed(), waker);
      break;
    }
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
  if (!root) return {};
  return panel.list_jobs(*root);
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
    const bool listed = keep_sessions_in_step(panel, *workspace_root);
    for (TerminalSession& s : panel.sessions) {
      if (s.running() && !same_path(s.runtime->working_dir, *workspace_root)) stop_terminal_session(s);
    }
    if (listed && panel.console_open && !panel.tasks_tab_selected)
      start_terminal_session(panel, *workspace_root, waker);
    // Lines asked for while the list was read are typed now, in order.
    if (listed) {
      for (const std::string& line : std::exchange(panel.queued_commands, {})) {
        if (Status typed = run_in_terminal(panel, workspace_root, waker, line); !typed)
          panel.command_error = typed.error().text();
      }
    }
  } else {
    // 3.
    if (panel.loaded_root) save_terminal_sessions(panel);
    for (TerminalSession& s : panel.sessions) stop_terminal_session(s);
    reset_to_single_tab(panel);
    if (!std::exchange(panel.queued_commands, {}).empty())
      panel.command_error = "No workspace open for the embedded terminal.";
  }

  // 4. A flood of output is parsed a budget at a time, so frames keep
  // coming; what is left waits in the channel (the reader slows the
  // program down once too much waits).
  {
    PerfSpan span("terminal.drain");
    const auto deadline = panel.now() + kDrainBudget;
    bool finished = true;
    for (TerminalSession& s : panel.sessions) {
      if (s.running()) finished &= drain_session(panel, *s.runtime, waker, deadline);
    }
    if (!finished && waker) waker->request_repaint();
  }

  // 5.
  watch_jobs(panel, waker, workspace_root);
}

}  // namespace mossvane
