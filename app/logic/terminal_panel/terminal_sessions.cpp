#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <set>

#include "base/path_identity.hpp"
#include "base/utf8.hpp"
#include "store/fs_atomic.hpp"
#include "terminal/sessions_file.hpp"
#include "terminal_panel/terminal_panel.hpp"

namespace mossvane {

namespace {

constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint64_t>::max();
// How long a hung-up shell gets to leave before its session is killed.
constexpr std::chrono::milliseconds kHangUpGrace{50};

bool has_profile(const std::vector<ShellProfile>& list, ShellProfile p) {
  return std::find(list.begin(), list.end(), p) != list.end();
}

TerminalSession first_tab(ShellProfile profile) {
  TerminalSession tab;
  tab.id = 1;
  tab.name = "Terminal";
  tab.profile = profile;
  return tab;
}

std::optional<std::string> login_shell() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_shell != nullptr && *pw->pw_shell) {
    return std::string(pw->pw_shell);
  }
  return std::nullopt;
}

void keep_loaded_root(TerminalPanel& panel, const std::filesystem::path& root) {
  if (!panel.loaded_root) {
    load_terminal_sessions(panel, root);
  } else if (!same_path(*panel.loaded_root, root)) {
    save_terminal_sessions(panel);
    load_terminal_sessions(panel, root);
  }
}

}  // namespace

TerminalSession* TerminalPanel::find_session(std::uint64_t id) {
  for (TerminalSession& s : sessions) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

TerminalSession* TerminalPanel::active_session() {
  return active_session_id ? find_session(*active_session_id) : nullptr;
}

TerminalPanel build_terminal_panel(const Settings& settings, ShellEnv env) {
  TerminalPanel panel;
  panel.env = std::move(env);
  panel.font_size = std::isfinite(settings.terminal_font_size)
                        ? std::clamp(settings.terminal_font_size, 9.0f, 28.0f)
                        : 13.0f;
  panel.dock_width = std::isfinite(settings.terminal_dock_width)
                         ? std::clamp(settings.terminal_dock_width, 280.0f, 900.0f)
                         : 420.0f;
  panel.dock_height = settings.terminal_dock_height > 0 && std::isfinite(settings.terminal_dock_height)
                          ? std::clamp(settings.terminal_dock_height, 140.0f, 1200.0f)
                          : 0.0f;
  panel.dock_anchor_y = std::isfinite(settings.terminal_dock_anchor_y)
                            ? std::clamp(settings.terminal_dock_anchor_y, 0.05f, 0.95f)
                            : 0.9f;
  if (settings.terminal_fab_pos && std::isfinite((*settings.terminal_fab_pos)[0]) &&
      std::isfinite((*settings.terminal_fab_pos)[1])) {
    panel.fab_pos = settings.terminal_fab_pos;
  }
  panel.attached = settings.terminal_attached;
  panel.detected_profiles = detect_shell_profiles(panel.env);
  panel.default_profile = default_shell_profile(panel.detected_profiles);
  panel.sessions.push_back(first_tab(panel.default_profile));
  panel.active_session_id = 1;
  panel.next_id = 2;
  apply_default_shell_setting(panel, settings.terminal_default_shell);
  return panel;
}

void apply_default_shell_setting(TerminalPanel& panel, std::string_view setting) {
  const auto wanted = parse_shell_profile(setting);
  if (!wanted) return;
  if (!has_profile(panel.detected_profiles, *wanted) &&
      !has_profile(detect_shell_profiles(panel.env), *wanted))
    return;
  panel.default_profile = *wanted;
  if (panel.sessions.size() == 1 && panel.sessions[0].id == 1 && !panel.sessions[0].custom_name &&
      !panel.sessions[0].running() && panel.sessions[0].name == "Terminal") {
    panel.sessions[0].profile = *wanted;
  }
}

void refresh_shell_profiles(TerminalPanel& panel) {
  panel.detected_profiles = detect_shell_profiles(panel.env);
  if (!has_profile(panel.detected_profiles, panel.default_profile)) {
    panel.default_profile = default_shell_profile(panel.detected_profiles);
  }
  for (TerminalSession& s : panel.sessions) {
    if (!has_profile(panel.detected_profiles, s.profile)) s.profile = panel.default_profile;
  }
}

void start_terminal_session(TerminalPanel& panel, const std::filesystem::path& workspace_root,
                            const std::shared_ptr<Waker>& waker) {
  keep_loaded_root(panel, workspace_root);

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
  TerminalSession& session = *panel.active_session();
  if (session.running() && same_path(session.runtime->working_dir, workspace_root)) return;
  stop_terminal_session(session);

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
    hang_up_session(*child, std::chrono::milliseconds(0));
    session.start_error = "Failed to attach terminal reader: " + reader_fd.error().text();
    return;
  }
  auto channel = make_channel<std::string>();
  auto reader = TerminalReader::start(std::move(*reader_fd), std::move(channel.sender), waker);
  if (!reader) {
    hang_up_session(*child, std::chrono::milliseconds(0));
    session.start_error = "Failed to attach terminal reader: " + reader.error().text();
    return;
  }
  auto runtime = std::make_unique<TerminalRuntime>(panel.grid_rows, panel.grid_cols);
  runtime->pty = std::move(*pty);
  runtime->child = std::move(*child);
  runtime->output = std::move(channel.receiver);
  runtime->reader = std::move(*reader);
  runtime->working_dir = workspace_root;
  session.runtime = std::move(runtime);
}

void stop_terminal_session(TerminalSession& session) {
  if (session.runtime) {
    std::unique_ptr<TerminalRuntime> runtime = std::move(session.runtime);
    // The reader first, so no thread outlives the tab; then the whole
    // session of the shell, jobs that ignore the hang-up included.
    runtime->reader.reset();
    hang_up_session(runtime->child, kHangUpGrace);
  }
  session.start_error.reset();
}

Status run_in_terminal(TerminalPanel& panel, const std::optional<std::filesystem::path>& workspace_root,
                       const std::shared_ptr<Waker>& waker, std::string_view command) {
  if (!workspace_root) return fail_text("No workspace open for the embedded terminal.");
  panel.console_open = true;
  panel.tasks_tab_selected = false;
  panel.focus_request = true;
  start_terminal_session(panel, *workspace_root, waker);
  TerminalSession* session = panel.active_session();
  if (session == nullptr || !session->running()) {
    if (session != nullptr && session->start_error) return fail_text(*session->start_error);
    return fail_text("Embedded terminal is not available.");
  }
  TerminalRuntime& rt = *session->runtime;
  for (const std::string_view bytes : {command, std::string_view("\r")}) {
    rt.term.clear_selection();
    scroll_to_bottom(rt);
    rt.wheel_remainder = 0.0f;
    write_to_pty(rt, bytes);
  }
  if (waker) waker->request_repaint();
  return ok();
}

void save_terminal_sessions(const TerminalPanel& panel) {
  if (!panel.loaded_root) return;
  TerminalSessionsDoc doc;
  doc.active_id = panel.active_session_id;
  for (const TerminalSession& s : panel.sessions) {
    doc.sessions.push_back(
        TerminalSessionMeta{s.id, s.name, s.custom_name, std::string(shell_profile_text(s.profile))});
  }
  const std::filesystem::path path = terminal_sessions_path(*panel.loaded_root);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) {
    std::cerr << "terminal roster save failed: " << path.parent_path().string() << ": " << ec.message()
              << "\n";
    return;
  }
  // Through a temporary file: a crash mid-write must not leave half a list.
  if (auto st = write_file_atomic(path, serialize_terminal_sessions(doc)); !st) {
    std::cerr << "terminal roster save failed: " << path.string() << ": " << st.error().text() << "\n";
  }
}

void load_terminal_sessions(TerminalPanel& panel, const std::filesystem::path& workspace_root) {
  const std::filesystem::path path = terminal_sessions_path(workspace_root);
  TerminalSessionsDoc doc;
  if (auto text = read_text_if_present(path); text && *text) {
    if (auto parsed = parse_terminal_sessions(**text)) {
      doc = std::move(*parsed);
    } else {
      // Kept for the operator instead of being overwritten by the next save.
      (void)set_aside_as_bad(path);
    }
  } else if (!text) {
    (void)set_aside_as_bad(path);
  }

  for (TerminalSession& s : panel.sessions) stop_terminal_session(s);
  panel.sessions.clear();
  panel.renaming_session_id.reset();
  panel.rename_text.clear();
  panel.focus_request = false;

  std::set<std::uint64_t> seen;
  std::uint64_t largest = 0;
  for (const TerminalSessionMeta& meta : doc.sessions) {
    const std::string name(trim_unicode(meta.name));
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
    panel.sessions.push_back(first_tab(panel.default_profile));
    panel.active_session_id = 1;
    largest = 1;
  } else if (doc.active_id && seen.contains(*doc.active_id)) {
    panel.active_session_id = doc.active_id;
  } else {
    panel.active_session_id = panel.sessions.front().id;
  }
  panel.next_id = std::max<std::uint64_t>(largest == kMaxId ? kMaxId : largest + 1, 2);
  panel.loaded_root = workspace_root;
}

}  // namespace mossvane
