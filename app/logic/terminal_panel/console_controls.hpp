// The console's controls without their drawing: the background task cards'
// words and colours and the buttons that act on the job table, the header's
// counts and window buttons, the terminal tab strip, the toolbar's font and
// shell choices, the Dockables popover's rows, and the launcher that opens
// the workspace in the desktop's own terminal emulator.
//
// The views collect a frame's clicks into the records here and apply them
// after drawing, so a click may change the tab list without disturbing the
// loop that drew it. Every change to the tab list is saved to the
// workspace's sessions file at once.
//
// Interface thread (the panel's). The task buttons act only on jobs of the
// open project and hand the slow part (ending a process group, collecting
// the process) to the panel's jobs; the launcher starts its program on one
// as well. Nothing here fails visibly except the launcher, through the
// panel's system-terminal notice.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal_panel/terminal_panel.hpp"
#include "theme/colour.hpp"

namespace mossvane {

inline constexpr Rgba kConsoleRed = rgb(0xFF, 0x6B, 0x6B);
inline constexpr Rgba kConsoleOrange = rgb(0xFF, 0xB4, 0x54);
inline constexpr Rgba kConsoleGreen = rgb(0x39, 0xD9, 0x8A);

// ---- background tasks ----------------------------------------------------

// "ready", "not ready" (timed out) or "running".
std::string_view job_readiness_word(const BackgroundJobSummary& job);
// "59s", "1m01s", "1h02m".
std::string job_elapsed_text(std::uint64_t seconds);

struct JobCardState {
  std::string line;
  Rgba colour;
};
JobCardState job_card_state(const BackgroundJobSummary& job);

std::size_t running_job_count(const std::vector<BackgroundJobSummary>& jobs);
std::size_t finished_job_count(const std::vector<BackgroundJobSummary>& jobs);
// "1 task", "3 tasks".
std::string task_count_text(std::size_t count);
// The Clear finished button's hover text for `finished` jobs.
std::string clear_finished_tooltip(std::size_t finished);
// The badge's hover text: "2 background task(s) running".
std::string running_badge_tooltip(std::size_t running);
// The collapsed console's label: "3 task(s)".
std::string console_task_count_text(std::size_t count);

// Removes every finished job of the project (none without a project).
void clear_finished_tasks(TerminalPanel& panel, const std::optional<std::filesystem::path>& project_root);
// Removes the job when it has finished; a running or gone job stays as is.
void clear_finished_task(TerminalPanel& panel, const std::filesystem::path& project_root, std::uint64_t id);
// A running task is stopped only once the operator confirms: its kill
// button asks (`ask_to_stop_task`), and the card then offers to stop it or
// to keep it running.
void ask_to_stop_task(TerminalPanel& panel, std::uint64_t id);
void keep_task_running(TerminalPanel& panel);
// Whether the card of job `id` asks now; a job no longer running asks
// nothing (the question is dropped).
bool asking_to_stop(TerminalPanel& panel, const BackgroundJobSummary& job);
// Ends the job's whole process tree (on the panel's jobs); the job stays
// listed as killed, its output readable, until it is cleared.
void kill_task(TerminalPanel& panel, const std::filesystem::path& project_root, std::uint64_t id);
// The command as the list shows it (secrets masked).
void copy_task_command(TerminalPanel& panel, const BackgroundJobSummary& job);
// The job's whole output (masked) when it is not blank, else the listing's
// tail when that is not blank, else nothing; true when something was copied.
bool copy_task_output(TerminalPanel& panel, const std::optional<std::filesystem::path>& project_root,
                      const BackgroundJobSummary& job);
// Asks the chat to bring the tool call that started the job into view.
void open_task_in_chat(TerminalPanel& panel, const BackgroundJobSummary& job);

// ---- the header --------------------------------------------------------

// What the header row was clicked for this frame.
struct ConsoleHeaderClicks {
  bool terminal_tab = false;
  bool tasks_tab = false;
  bool collapse = false;
  bool toggle_lock = false;
  std::optional<bool> attach;  // the attach (true) or detach (false) button
  bool restart = false;
};
// The tab labels' clicks, then the window buttons' effects in the order
// collapse, lock, attach or detach (a change only), restart.
void apply_console_header_clicks(TerminalPanel& panel, const ConsoleHeaderClicks& clicks);

// Whether the console's bodies draw the host at this point of the open
// animation (past 0.55).
bool console_reveal_shows_host(float reveal);

// ---- the Dockables popover ---------------------------------------------

struct DockableRow {
  std::string_view title;
  std::string_view subtitle;
  std::size_t index = 0;         // 0 console, 1 performance, 2 debug, 3 learning, 4 compact tabs
  bool after_separator = false;  // the compact-tabs row, below a separator
};
// The popover's rows in order; the Debug row only in debug builds.
std::vector<DockableRow> dockables_rows(bool debug_build);

struct DockableToggle {
  std::size_t index = 0;
  bool value = false;
};
struct DockablesPopover {
  // Console, performance, debug, learning, compact tabs.
  std::array<bool, 5> states{};
  bool debug_build = false;
  float width = 280.0f;
  // The row switched this frame, for the dock frame to apply.
  std::optional<DockableToggle> pending;
};

// ---- the tab strip -----------------------------------------------------

// The tab's width for a label of that many bytes: 7 each and 28, within
// 56..160.
float terminal_tab_width(std::string_view label);

struct TabStripClicks {
  std::optional<std::uint64_t> clicked;
  std::optional<std::uint64_t> start_rename;
  std::optional<std::uint64_t> close;
  bool commit_rename = false;
  bool cancel_rename = false;
  bool new_tab = false;
};
// Applies one frame's clicks in the order commit, cancel, start rename,
// select (unless a rename is then in progress), close, new tab; each change
// to the list is saved.
void apply_tab_strip_clicks(TerminalPanel& panel, const TabStripClicks& clicks);

// ---- the toolbar and the context menu ----------------------------------

// The font size one point smaller or larger (`step` −1 or +1), within
// 9..28; 13 when the result is not finite.
float stepped_font_size(float size, float step);
// Sets the panel's font size and its pending save when the step changes it.
void step_terminal_font(TerminalPanel& panel, float step);

// The shell the active-shell selector shows: the active tab's, else the
// default.
ShellProfile shown_shell_profile(const TerminalPanel& panel);
// The default for new tabs; a different one is recorded for the settings.
void choose_default_shell(TerminalPanel& panel, ShellProfile profile);
// A different shell for the active tab: it restarts with it (the host
// starts it again), and the terminal is shown with keyboard focus.
void choose_active_shell(TerminalPanel& panel, ShellProfile profile);

// ---- the system terminal launcher --------------------------------------

struct TerminalLaunchCandidate {
  std::string_view program;
  std::string_view folder_option;
};
// The desktop terminal emulators tried, in order.
const std::array<TerminalLaunchCandidate, 6>& system_terminal_candidates();
// Starts the first candidate that starts, with its folder option and the
// folder as text (invalid UTF-8 replaced); none on success, else the last
// start's error. Blocks for the starts; the started program is left to run
// and is collected by the process reaper when it ends.
std::optional<std::string> launch_system_terminal(const std::filesystem::path& folder);
// The same on the panel's jobs; the result clears or fills the panel's
// system-terminal notice.
void open_system_terminal(TerminalPanel& panel, const std::filesystem::path& folder);

}  // namespace mossvane
