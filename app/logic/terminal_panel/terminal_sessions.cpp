/*
 * Keeps the terminal's tabs: which ones a workspace has, which shell runs in the active one, and
 * how the list goes to and from disk. Starting a shell first brings the list in step with the
 * workspace; while a read is under way nothing is started and a command is queued instead.
 * `loaded_root` names the workspace the tabs belong to and `loading_root` the one being read: a
 * save goes by the first, and a background read is applied only if it still matches the second.
 * Saves and background reads go through the panel's `file_queue`.
 */
#include <pwd.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <set>

#include "base/path_identity.hpp"
#include "base/utf8.hpp"
#include "terminal_panel/terminal_dock.hpp"
#include "terminal_panel/terminal_panel.hpp"

namespace mossvane {

namespace {

// New ids stop counting here instead of wrapping to 0, an id that `apply_terminal_sessions` drops.
constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint64_t>::max();

// Asks the user database, not the environment. The record belongs to the C library and a later
// lookup may overwrite it, so the path is copied out; no record or an empty shell field gives
// nothing.
std::optional<std::string> login_shell() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_shell != nullptr && *pw->pw_shell) {
    return std::string(pw->pw_shell);
  }
  return std::nullopt;
}

}  // namespace

// Tells whether the tabs in the panel are those of `root`, and starts a read when they are not. On
// false the caller has to leave the tabs alone, because the pending read will replace them.
bool keep_sessions_in_step(TerminalPanel& panel, const std::filesystem::path& root) {
  if (panel.loading_root) {
    if (same_path(*panel.loading_root, root)) return false;
    // Another workspace by now: its list is read instead, and the earlier
    // read's result is dropped when it comes.
    load_terminal_sessions(panel, root);
  } else if (!panel.loaded_root) {
    load_terminal_sessions(panel, root);
  } else if (!same_path(*panel.loaded_root, root)) {
    // The save copies the tabs before it returns, so it has to come before the load, which clears
    // them.
    save_terminal_sessions(panel);
    load_terminal_sessions(panel, root);
  }
  // Without `jobs.post` the load has already finished inside the call, so the flag is looked at
  // afresh.
  return !panel.loading_root;
}

bool has_profile(const std::vector<ShellProfile>& list, ShellProfile profile) {
  return std::find(list.begin(), list.end(), profile) != list.end();
}

// `apply_default_shell_setting` knows an untouched first tab by this id and name, so the two
// places have to change together. With id 1 taken, `next_id` must be at least 2.
TerminalSession first_terminal_tab(ShellProfile profile) {
  TerminalSession tab;
  tab.id = 1;
  tab.name = "Terminal";
  tab.profile = profile;
  return tab;
}

std::string shell_exit_text(const ExitStatus& status) {
  if (status.exited()) return fmt::format("The shell exited with code {}.", status.exit_code);
  if (status.signal != 0) return fmt::format("The shell was ended by signal {}.", status.signal);
  return "The shell has exited.";
}

// The pointer goes into the `sessions` vector, so adding or clearing tabs invalidates it.
TerminalSession* TerminalPanel::find_session(std::uint64_t id) {
  for (TerminalSession& s : sessions) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

// Null when no tab is chosen, and also when the chosen id is no longer in the list.
TerminalSession* TerminalPanel::active_session() {
  return active_session_id ? find_session(*active_session_id) : nullptr;
}

TerminalPanel build_terminal_panel(const Settings& settings, ShellEnv env) {
  TerminalPanel panel;
  panel.env = std::move(env);
  panel.font_size = bounded_terminal_font_size(settings.terminal_font_size);
  const TerminalDockBounds dock = bounded_dock_geometry(settings.terminal_dock_width, settings.terminal_dock_height,
                                                        settings.terminal_dock_anchor_y);
  panel.dock_width = dock.width;
  panel.dock_height = dock.height;
  panel.dock_anchor_y = dock.anchor_y;
  if (settings.terminal_fab_pos && std::isfinite((*settings.terminal_fab_pos)[0]) &&
      std::isfinite((*settings.terminal_fab_pos)[1])) {
    panel.fab_pos = settings.terminal_fab_pos;
  }
  panel.attached = settings.terminal_attached;
  // The order matters: the default is picked from the detected profiles, the first tab takes the
  // default, and the saved setting may then change both.
  panel.detected_profiles = detect_shell_profiles(panel.env);
  panel.default_profile = default_shell_profile(panel.detected_profiles);
  panel.sessions.push_back(first_terminal_tab(panel.default_profile));
  panel.active_session_id = 1;
  panel.next_id = 2;
  apply_default_shell_setting(panel, settings.terminal_default_shell);
  return panel;
}

void apply_default_shell_setting(TerminalPanel& panel, std::string_view setting) {
  const auto wanted = parse_shell_profile(setting);
  if (!wanted) return;
  // The second detection finds a shell that has appeared since the stored list was made. If
  // neither has it, the default stays as it was.
  if (!has_profile(panel.detected_profiles, *wanted) &&
      !has_profile(detect_shell_profiles(panel.env), *wanted))
    return;
  panel.default_profile = *wanted;
  // Only a lone first tab that was neither renamed nor started follows the new default; other tabs
  // keep their profile.
  if (panel.sessions.size() == 1 && panel.sessions[0].id == 1 && !panel.sessions[0].custom_name &&
      !panel.sessions[0].running() && panel.sessions[0].name == "Terminal") {
    panel.sessions[0].profile = *wanted;
  }
}

void refresh_shell_profiles(TerminalPanel& panel) {
  panel.detected_profiles = detect_shell_profiles(panel.env);
  // The default is settled first, since the tabs below fall back on it.
  if (!has_profile(panel.detected_profiles, panel.default_profile)) {
    panel.default_profile = default_shell_profile(panel.detected_profiles);
  }
  for (TerminalSession& s : panel.sessions) {
    if (!has_profile(panel.detected_profiles, s.profile)) s.profile = panel.default_profile;
  }
}

void start_terminal_session(TerminalPanel& panel, const std::filesystem::path& workspace_root,
                            const std::shared_ptr<Waker>& waker) {
  // With a read still pending, a shell started now would be stopped again when the list is
  // applied.
  if (!keep_sessions_in_step(panel, workspace_root)) return;

  if (!panel.sessions.empty()) {
    if (!panel.active_session()) panel.active_session_id = panel.sessions.front().id;
  } else {
    TerminalSession tab;
    tab.id = panel.next_id;
    if (panel.next_id < kMaxId) ++panel.next_id;
    tab.profile = panel.default_profile;
    panel.active_session_id = tab.id;
    panel.sessions.push_back(std::move(tab));
  }
  // Never null here: both branches above leave the active id naming a tab in the list.
  TerminalSession& session = *panel.active_session();
  // A tab already running in this workspace is left alone, so repeated calls are harmless.
  // Otherwise the old shell is stopped, which also clears the last start error.
  if (session.running() && same_path(session.runtime->working_dir, workspace_root)) return;
  stop_terminal_session(session);

  // The session gets its runtime only after every step below has succeeded. A failure leaves it
  // without one and with `start_error` set.
  auto pty = Pty::open(panel.grid_rows, panel.grid_cols);
  if (!pty) {
    session.start_error = "Failed to open PTY: " + pty.error().text();
    return;
  }
  const ShellCommand command = shell_command(session.profile, panel.env);
  ProcessLaunch launch;
  launch.program = command.program;
  launch.args = command.args;
  // Programs that draw the whole screen need to know which terminal they
  // speak to; an inherited TERM would name another one.
  launch.set_env.emplace_back("TERM", "xterm-256color");
  if (!panel.env("SHELL")) {
    if (auto shell = login_shell()) launch.set_env.emplace_back("SHELL", *shell);
  }
  launch.working_dir = workspace_root;
  auto child = pty->spawn(launch);
  if (!child) {
    session.start_error = "Failed to spawn shell: " + child.error().text();
    return;
  }
  auto reader_fd = pty->clone_reader();
  if (!reader_fd) {
    // From here on a child process exists, so each failure has to hang it up, with no grace,
    // before returning.
    hang_up_session_later(std::move(*child), std::chrono::milliseconds(0));
    session.start_error = "Failed to attach terminal reader: " + reader_fd.error().text();
    return;
  }
  // The reader thread keeps the sending end; the receiving end goes into the runtime, where the
  // output is picked up.
  auto channel = make_channel<std::string>();
  auto reader = TerminalReader::start(std::move(*reader_fd), std::move(channel.sender), waker, &*child);
  if (!reader) {
    hang_up_session_later(std::move(*child), std::chrono::milliseconds(0));
    session.start_error = "Failed to attach terminal reader: " + reader.error().text();
    return;
  }
  auto runtime = std::make_unique<TerminalRuntime>(panel.grid_rows, panel.grid_cols);
  runtime->pty = std::move(*pty);
  runtime->child = std::move(*child);
  runtime->output = std::move(channel.receiver);
  runtime->reader = std::move(*reader);
  runtime->working_dir = workspace_root;
  runtime->hang_up_grace = panel.hang_up_grace;
  session.runtime = std::move(runtime);
}

// Also fine on a tab that never started: then only the start error is cleared.
void stop_terminal_session(TerminalSession& session) {
  if (session.runtime) {
    std::unique_ptr<TerminalRuntime> runtime = std::move(session.runtime);
    // The reader first, so no thread outlives the tab; then the whole
    // session of the shell, jobs that ignore the hang-up included, on the
    // hang-up worker: its grace is not waited out here.
    runtime->reader.reset();
    hang_up_session_later(std::move(runtime->child), runtime->hang_up_grace);
  }
  session.start_error.reset();
}

// The panel is opened and focused before anything can fail to start, so the user sees the terminal
// even when an error is returned.
Status run_in_terminal(TerminalPanel& panel, const std::optional<std::filesystem::path>& workspace_root,
                       const std::shared_ptr<Waker>& waker, std::string_view command) {
  if (!workspace_root) return fail_text("No workspace open for the embedded terminal.");
  panel.console_open = true;
  panel.tasks_tab_selected = false;
  panel.focus_request = true;
  start_terminal_session(panel, *workspace_root, waker);
  if (panel.loading_root) {
    // The tab list is still being read; the line is typed once it is in.
    panel.queued_commands.emplace_back(command);
    return ok();
  }
  TerminalSession* session = panel.active_session();
  if (session == nullptr || !session->running()) {
    if (session != nullptr && session->start_error) return fail_text(*session->start_error);
    return fail_text("Embedded terminal is not available.");
  }
  TerminalRuntime& rt = *session->runtime;
  // A shell that has ended would take the line and never run it.
  std::optional<ExitStatus> ended = rt.exit_status ? rt.exit_status : shell_end_status(rt.child);
  if (ended) return fail_text(shell_exit_text(*ended) + " Restart the terminal to start a new one.");
  // The line and the carriage return that stands for Enter are two writes. The old error is
  // cleared before each, so the check after it sees only that write's failure.
  for (const std::string_view bytes : {command, std::string_view("\r")}) {
    rt.term.clear_selection();
    scroll_to_bottom(rt);
    rt.wheel_remainder = 0.0f;
    rt.write_error.reset();
    write_to_pty(rt, bytes);
    if (rt.write_error) return fail_text("The terminal did not take the command: " + *rt.write_error);
  }
  if (waker) waker->request_repaint();
  return ok();
}

void save_terminal_sessions(const TerminalPanel& panel) {
  // Before the first read has been applied, the tabs are only the placeholder from
  // `build_terminal_panel`, and must not replace a list on disk.
  if (!panel.loaded_root) return;
  if (panel.save_refusal) {
    std::cerr << "terminal roster save failed: " << *panel.save_refusal << "\n";
    return;
  }
  TerminalSessionsDoc doc;
  doc.active_id = panel.active_session_id;
  for (const TerminalSession& s : panel.sessions) {
    doc.sessions.push_back(
        TerminalSessionMeta{s.id, s.name, s.custom_name, std::string(shell_profile_text(s.profile))});
  }
  // The job owns its copies of the root and the list, so the panel may change while the write
  // waits.
  panel.file_queue->post(
      [root = *panel.loaded_root, doc = std::move(doc)] {
        if (auto st = write_terminal_sessions_file(root, doc); !st)
          std::cerr << "terminal roster save failed: " << st.error().text() << "\n";
      },
      {}, panel.jobs.spawn);
}

void load_terminal_sessions(TerminalPanel& panel, const std::filesystem::path& workspace_root) {
  // Set before the read is posted, because the callback compares its own root with this one.
  panel.loading_root = workspace_root;
  if (!panel.jobs.post) {
    apply_terminal_sessions(panel, workspace_root, read_terminal_sessions_file(workspace_root));
    return;
  }
  panel.file_queue->post(
      [post = panel.jobs.post, root = workspace_root] {
        post([root, read = read_terminal_sessions_file(root)](TerminalPanel& p) mutable {
          // A read for a workspace that is no longer wanted changes nothing.
          if (p.loading_root && *p.loading_root == root) apply_terminal_sessions(p, root, std::move(read));
        });
      },
      {}, panel.jobs.spawn);
}

// Replaces the whole list. Shells are stopped before the tabs are cleared, and a rename in
// progress is dropped because its tab may be gone.
void apply_terminal_sessions(TerminalPanel& panel, const std::filesystem::path& workspace_root,
                             TerminalSessionsRead read) {
  if (read.kept_aside) std::cerr << "terminal roster: " << *read.kept_aside << "\n";
  if (read.keep_off) std::cerr << "terminal roster: " << *read.keep_off << "\n";
  const TerminalSessionsDoc& doc = read.doc;
  for (TerminalSession& s : panel.sessions) stop_terminal_session(s);
  panel.sessions.clear();
  panel.renaming_session_id.reset();
  panel.rename_text.clear();
  panel.focus_request = false;

  std::set<std::uint64_t> seen;
  std::uint64_t largest = 0;
  for (const TerminalSessionMeta& meta : doc.sessions) {
    const std::string name(trim_unicode(meta.name));
    // The id is recorded last, so an entry with a blank name does not use it up. Of two entries
    // with one id the first wins: ids 3, 3, 7 give tabs 3 and 7, and `next_id` becomes 8.
    if (meta.id == 0 || name.empty() || !seen.insert(meta.id).second) continue;
    TerminalSession tab;
    tab.id = meta.id;
    tab.name = name;
    tab.custom_name = meta.custom_name;
    tab.profile = parse_shell_profile(meta.profile).value_or(panel.default_profile);
    panel.sessions.push_back(std::move(tab));
    largest = std::max(largest, meta.id);
  }
  if (panel.sessions.empty()) {
    panel.sessions.push_back(first_terminal_tab(panel.default_profile));
    panel.active_session_id = 1;
    largest = 1;
  } else if (doc.active_id && seen.contains(*doc.active_id)) {
    panel.active_session_id = doc.active_id;
  } else {
    panel.active_session_id = panel.sessions.front().id;
  }
  // Adding 1 to the highest possible id would wrap to 0, so that case stays at the maximum.
  panel.next_id = std::max<std::uint64_t>(largest == kMaxId ? kMaxId : largest + 1, 2);
  panel.loaded_root = workspace_root;
  panel.loading_root.reset();
  // Assigned even when empty, so a refusal from the previous workspace does not block saves for
  // this one.
  panel.save_refusal = std::move(read.keep_off);
}

}  // namespace mossvane
