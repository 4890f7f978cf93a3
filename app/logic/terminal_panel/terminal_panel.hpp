// The embedded terminal's state and engine: the console dock's tabs, each a
// `TerminalSession` that may own a running shell on a pseudo-terminal, the
// per-workspace tab list on disk, the once-per-frame drain that moves shell
// output into each tab's emulator, and the operations other parts perform
// on a running tab (write, paste, copy, clear, scroll, mouse reports,
// selections).
//
// Threads: the panel belongs to the interface thread. Each running tab has
// one reader thread that sends output chunks and tells of the shell's end
// (the drain looks at the shell's status only then); stopping a tab ends
// and joins it. Nothing here blocks: writes the terminal does not take at once
// wait in the tab, in order, for the next drain; the sessions file is read
// and written on jobs (`TerminalPanel::jobs`) whose results come back to the
// logic pass; a stopped shell is hung up, killed and reaped by the hang-up
// worker.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/job_line.hpp"
#include "base/process.hpp"
#include "base/result.hpp"
#include "base/waker.hpp"
#include "dockable_overlay/click_away.hpp"
#include "settings/settings.hpp"
#include "terminal/emulator.hpp"
#include "terminal/pty.hpp"
#include "terminal/sessions_file.hpp"
#include "terminal/shell_profile.hpp"
#include "tools/shell/background_jobs.hpp"

namespace mossvane {

// The system clipboard as the terminal uses it; the app fills it.
class TerminalClipboard {
 public:
  virtual ~TerminalClipboard() = default;
  virtual std::optional<std::string> read_text() = 0;
  virtual void copy_text(const std::string& text) = 0;
};

struct TerminalRuntime {
  TerminalRuntime(std::size_t rows, std::size_t columns) : term(rows, columns) {}
  TerminalEmulator term;
  Pty pty;
  ChildProcess child;
  Receiver<std::string> output;
  std::unique_ptr<TerminalReader> reader;
  std::filesystem::path working_dir;
  std::uint64_t bytes_received = 0;
  std::size_t display_offset = 0;  // mirror of the emulator's, for the scrollbar
  float wheel_remainder = 0.0f;
  // An Alt combination whose typed character the window delivers in the
  // next frame: ESC and the key's own character, sent then unless that
  // text comes first.
  std::string alt_pending;
  std::string pending_input;  // bytes the terminal has not taken yet, in order
  // Why the last write failed; cleared by the next one that goes through.
  std::optional<std::string> write_error;
  // Set once the drain has seen the shell end (its last words are then on
  // the screen, followed by a line saying so).
  std::optional<ExitStatus> exit_status;
  bool end_seen = false;  // the shell's end was seen while the terminal stayed open
  // How long a stopped shell has to leave after the hang-up.
  std::chrono::milliseconds hang_up_grace{50};
};

struct TerminalSession {
  std::uint64_t id = 1;
  std::string name = "Terminal";
  bool custom_name = false;
  ShellProfile profile = ShellProfile::Sh;
  std::optional<std::string> start_error;
  std::unique_ptr<TerminalRuntime> runtime;
  bool running() const { return runtime != nullptr; }
};

using TerminalRect = OverlayRect;

struct PendingDockGeometry {
  float width = 420.0f;
  float height = 0.0f;
  bool attached = true;
  float anchor_y = 0.9f;
};

struct OpenInChatRequest {
  std::optional<std::string> tool_call_id;
  std::string command;
};

struct TerminalPanel;

// How the panel gets file work off the interface thread. `spawn` starts work
// on a job thread (false when it could not: the work then runs at once);
// `post` hands a closure back to be run on the panel by the logic pass. Set
// both or neither: left empty (a headless owner, most tests), work runs in
// the caller and its result applies at once.
struct TerminalJobs {
  std::function<bool(std::function<void()>)> spawn;
  std::function<void(std::function<void(TerminalPanel&)>)> post;
};

struct TerminalPanel {
  std::optional<std::uint64_t> active_session_id;
  std::vector<TerminalSession> sessions;
  std::optional<std::uint64_t> renaming_session_id;
  std::string rename_text;
  std::vector<ShellProfile> detected_profiles;
  ShellProfile default_profile = ShellProfile::Sh;
  std::optional<std::filesystem::path> loaded_root;
  // The workspace whose sessions file is being read; no shell starts until
  // it is in.
  std::optional<std::filesystem::path> loading_root;
  // Why the loaded root's file must not be written over (it could not be
  // read nor kept aside); none when saving is fine.
  std::optional<std::string> save_refusal;
  // Command lines asked for while the tab list was being read, typed once it
  // is in; a failure to type one waits in `command_error` for the pump.
  std::vector<std::string> queued_commands;
  std::optional<std::string> command_error;
  std::uint64_t next_id = 2;
  float dock_width = 420.0f;
  float dock_height = 0.0f;
  float dock_anchor_y = 0.9f;
  std::optional<FabPos> fab_pos;
  float font_size = 13.0f;
  std::optional<float> pending_font_size_save;
  std::optional<std::string> pending_default_shell;
  std::optional<PendingDockGeometry> pending_dock_geometry;
  // The floating button's place after a drop away from the seam, for the
  // settings.
  std::optional<FabPos> pending_fab_pos;
  std::uint16_t grid_rows = 24;
  std::uint16_t grid_cols = 80;
  bool console_open = false;
  bool attached = true;
  bool tasks_tab_selected = false;
  bool focus_request = false;
  bool lock_open = false;
  bool tasks_closed_by_operator = false;
  bool floating_reveal = false;
  // One shot: the console's next open animation starts again from closed.
  bool replay_open_animation = false;
  std::set<std::uint64_t> known_job_ids;
  bool known_ids_filled = false;
  bool had_jobs = false;
  std::optional<OpenInChatRequest> open_in_chat;
  // The running task whose card asks whether to stop it.
  std::optional<std::uint64_t> stop_asked_job;
  std::optional<TerminalRect> launcher_rect_a;
  std::optional<TerminalRect> launcher_rect_b;
  std::optional<std::string> system_terminal_notice;

  // Seams: the environment shells are found in and started with, the
  // clipboard, the clock of the drain's time budget and the job listing.
  ShellEnv env = process_shell_env();
  std::shared_ptr<TerminalClipboard> clipboard;
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
  // The background jobs of an operator project (mission worktrees' too).
  std::function<std::vector<BackgroundJobSummary>(const std::filesystem::path&)> list_jobs =
      [](const std::filesystem::path& project_root) { return list_background_jobs(project_root); };
  TerminalJobs jobs;
  // The panel's file work, one job at a time in the order it was asked
  // for, so a save always lands before a later read of the same file.
  std::shared_ptr<JobLine<std::monostate>> file_queue =
      std::make_shared<JobLine<std::monostate>>("terminal roster");
  std::chrono::milliseconds hang_up_grace{50};

  TerminalSession* active_session();
  TerminalSession* find_session(std::uint64_t id);
};

// The panel at start-up from the settings, with the detected shells and the
// default shell setting applied (see `apply_default_shell_setting`).
TerminalPanel build_terminal_panel(const Settings& settings, ShellEnv env = process_shell_env());
// The setting's shell becomes the default (and the untouched first tab's
// shell) when it reads as a profile that is detected, here or in a fresh
// detection; otherwise nothing changes.
void apply_default_shell_setting(TerminalPanel& panel, std::string_view setting);
// Re-detects the shells; keeps the default when still detected, else the
// first detected one; tabs whose shell is gone take the default.
void refresh_shell_profiles(TerminalPanel& panel);
bool has_profile(const std::vector<ShellProfile>& list, ShellProfile profile);
// The tab a workspace starts with: "Terminal", id 1, the given shell.
TerminalSession first_terminal_tab(ShellProfile profile);

// ---- sessions ----------------------------------------------------------

void start_terminal_session(TerminalPanel& panel, const std::filesystem::path& workspace_root,
                            const std::shared_ptr<Waker>& waker);
void stop_terminal_session(TerminalSession& session);
Status run_in_terminal(TerminalPanel& panel, const std::optional<std::filesystem::path>& workspace_root,
                       const std::shared_ptr<Waker>& waker, std::string_view command);

// "The shell exited with code 3." and the like.
std::string shell_exit_text(const ExitStatus& status);

// The panel's tab list follows the workspace: the first time, its file is
// read; on a change of workspace the old list is saved and the new one read.
// True once the workspace's list is in memory, false while it is read.
bool keep_sessions_in_step(TerminalPanel& panel, const std::filesystem::path& workspace_root);
// Writes the tab list on a job (failures are printed on standard error).
void save_terminal_sessions(const TerminalPanel& panel);
// Reads the workspace's tab list on a job; the tabs change when the result
// comes back (at once without job seams).
void load_terminal_sessions(TerminalPanel& panel, const std::filesystem::path& workspace_root);
// What the read found, applied to the panel: its tabs, the loaded root.
void apply_terminal_sessions(TerminalPanel& panel, const std::filesystem::path& workspace_root,
                             TerminalSessionsRead read);

// ---- the drain -----------------------------------------------------------

// About how long one drain may parse output before it leaves the rest for
// the next frame.
inline constexpr std::chrono::microseconds kDrainBudget{4000};

void drain_terminal_output(TerminalPanel& panel, const std::shared_ptr<Waker>& waker,
                           const std::optional<std::filesystem::path>& workspace_root);
// The jobs of the open project (those the agent started in a mission's
// worktree of it too); none without a project.
std::vector<BackgroundJobSummary> workspace_background_jobs(const TerminalPanel& panel,
                                                            const std::optional<std::filesystem::path>& root);

// ---- operations on a running session -----------------------------------

// A failure (the shell side is gone) is kept in `write_error`.
void write_to_pty(TerminalRuntime& runtime, std::string_view bytes);
// Sends what the terminal takes of the bytes still waiting.
void flush_pty_input(TerminalRuntime& runtime);
void paste_text(TerminalRuntime& runtime, std::string_view text);
void paste_from_clipboard(TerminalPanel& panel, TerminalRuntime& runtime);
std::optional<std::string> selection_text(const TerminalRuntime& runtime);
bool copy_selection_to_clipboard(TerminalPanel& panel, const TerminalRuntime& runtime);
void copy_terminal_text(TerminalPanel& panel, const TerminalRuntime& runtime);
void clear_terminal(TerminalRuntime& runtime);
void scroll_terminal(TerminalRuntime& runtime, std::int64_t lines);
void scroll_to_bottom(TerminalRuntime& runtime);

struct MouseModifiers {
  bool shift = false;
  bool alt = false;
  bool control = false;
};
void report_mouse(TerminalRuntime& runtime, int button, MouseModifiers modifiers, std::size_t column,
                  std::int64_t line, bool pressed);
void start_selection(TerminalRuntime& runtime, SelectionKind kind, std::array<float, 2> pointer,
                     std::array<float, 2> canvas_origin, float cell_width, float cell_height);

}  // namespace mossvane
