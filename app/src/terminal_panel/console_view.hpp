// The console's views around the canvas: the header row (TERMINAL and
// TASKS, the running-task badge, the window buttons), the two dock bodies
// that hand the space to the terminal host once the open animation is far
// enough, the collapsed labels, the Dockables popover, the TASKS list with
// its cards and buttons, the terminal tab strip, the toolbar with the shell
// choices, and the canvas's context menu.
//
// Each view collects its frame's clicks and applies them after drawing
// through the rules of console_controls.hpp.
//
// Interface thread, inside an ImGui window. Never fails: the launcher's
// failure shows as the panel's system-terminal notice.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "terminal_panel/console_controls.hpp"
#include "terminal_panel/terminal_view.hpp"

namespace mossvane {

// The console's icon (the desktop-terminal glyph).
inline constexpr char32_t kConsoleGlyph = 0xEAE8;

void show_console_header(Rgba accent, TerminalPanel& panel, const std::vector<BackgroundJobSummary>& jobs,
                         const TerminalViewColours& colours);

// The host once `reveal` is past 0.55; before that the attached body shows
// nothing and the floating one the console's icon.
void show_console_body_attached(float reveal, TerminalPanel& panel, const TerminalViewContext& ctx,
                                const std::vector<BackgroundJobSummary>& jobs);
void show_console_body_floating(float reveal, TerminalPanel& panel, const TerminalViewContext& ctx,
                                const std::vector<BackgroundJobSummary>& jobs);

// The console's glyph at 18 points, centred in the available area.
void show_console_collapsed_icon(Rgba colour);
// The glyph and "{} task(s)" in one row.
void show_console_task_count(Rgba colour, std::size_t count);

// The popover's rows; a click fills `popover.pending`.
void show_dockables_popover(DockablesPopover& popover);

void show_no_tasks_hint(const TerminalViewColours& colours);
void show_tasks_header(TerminalPanel& panel, std::size_t count, std::size_t finished,
                       const std::optional<std::filesystem::path>& project_root);
// The cards; their buttons act on the project's jobs.
void show_background_tasks(TerminalPanel& panel, const std::vector<BackgroundJobSummary>& jobs,
                           const std::optional<std::filesystem::path>& project_root,
                           const TerminalViewColours& colours);
void show_task_list_body(TerminalPanel& panel, const std::vector<BackgroundJobSummary>& jobs,
                         const std::optional<std::filesystem::path>& project_root,
                         const TerminalViewColours& colours);

void show_terminal_tabs(TerminalPanel& panel, const TerminalViewColours& colours);
void show_terminal_toolbar(TerminalPanel& panel);
// The content of the canvas's context menu (inside an open popup).
void show_terminal_context_menu(TerminalPanel& panel, TerminalSession& session,
                                const std::filesystem::path& workspace_root);

}  // namespace mossvane
