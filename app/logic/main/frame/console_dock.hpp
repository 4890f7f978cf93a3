// The rules of the pass that draws everything around the agent seam and
// then the main area's view: the console's sizes and places (docked on the
// seam, or its floating button and popper), what its handle, button, drop
// and tasks chip do to the terminal's state, the presentation changes the
// dockables' headers queued last frame, the Dockables settings popper's
// place and switches, and the hand-over of changed layouts and a started
// tour to the pump, which writes and starts them in the next frame.
//
// Interface thread only. Settings go through the settings store (written
// off this thread); nothing here fails.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "learning_dockable/learning_dock.hpp"
#include "terminal_panel/console_controls.hpp"
#include "terminal_panel/terminal_panel.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

struct App;

// The Dockables settings handle's popper: open, and where it and its handle
// were last drawn.
struct DockablesSettingsState {
  bool open = false;
  std::optional<Rect> handle_rect;
  std::optional<Rect> popper_rect;
};

// ---- the console's geometry ----------------------------------------------

// 48 points, 56 while tasks run; the seam handle 40 high, 64 while they run.
float console_fab_side(std::size_t running_tasks);
float console_handle_height(std::size_t running_tasks);
// The remembered corner, else 16 points from the right and 34 from the
// bottom; kept on screen.
Point console_fab_origin(const TerminalPanel& panel, const Rect& screen, float side);

struct DockedConsoleSize {
  float width = 0;
  float height = 0;
  float available = 0;  // the height the seam offers (at least 160)
};
// The docked console fully open: the stored size within its bounds,
// limited by the seam's height and the room left of it.
DockedConsoleSize docked_console_size(const TerminalPanel& panel, const Rect& screen, const Rect& seam);
// Where it is shown at eased open progress `eased`.
Rect docked_console_rect(const DockedConsoleSize& size, const Rect& screen, const Rect& seam, float fraction,
                         float eased);

// The popper's wanted size on this screen.
struct ConsoleSize {
  float width = 0;
  float height = 0;
};
ConsoleSize console_popper_size(const TerminalPanel& panel, const Rect& screen);
// The popper's resize limits.
float console_popper_max_width(const Rect& screen);
float console_popper_max_height(const Rect& screen);

// A new size from a grip: kept when it differs by more than 0.5, bounded
// (width 280..900, height 140..1200 or automatic), and queued for saving.
void resize_console(TerminalPanel& panel, std::optional<float> width, std::optional<float> height);
// The docked console's left grip at pointer x: seam left − x − 10 within
// 280..900.
float docked_console_width_at(float seam_left, float pointer_x);

// ---- what the console's controls do ---------------------------------------

// The seam handle: closes an open console, opens a closed one on the Tasks
// tab while tasks run, else on the terminal.
void console_handle_clicked(TerminalPanel& panel, std::size_t running_tasks);
// The floating button: the same, closing as a collapse (noting a close on
// the Tasks tab) and opening with the reveal.
void console_fab_clicked(TerminalPanel& panel, std::size_t running_tasks);
// The amber chip of a hidden agent panel: the console on the Tasks tab.
void console_tasks_chip_clicked(TerminalPanel& panel);
// The button dragged to `corner` (kept on screen); remembered when moved.
void move_console_fab(TerminalPanel& panel, const Rect& screen, Point corner, float side);
// The button released: over the seam it attaches there (and opens) with
// its layout queued, elsewhere its place is queued for the settings.
void drop_console_fab(TerminalPanel& panel, const Rect& fab, const Rect& seam, bool near_seam);
// The console closes as by its close action (the Console switch off).
void close_console(TerminalPanel& panel);

// ---- the pass's steps on `App` -------------------------------------------

// Step 2: the presentation changes the headers and drops queued last frame
// (the Learning Center's, the debug panel's, the performance panel's and
// the extension tools'); true when one was applied (the frame repaints).
bool apply_pending_attach_changes(App& app);

// The Dockables settings popper's rectangle beside its handle.
// `height` is the popper's height as last drawn (192 before the first).
Rect dockables_popper_rect(const Rect& screen, const Rect& seam, const Rect& handle, float height = 192.0f);
// The popper's switches as they stand (console, performance, debug,
// learning, compact tabs).
DockablesPopover dockables_popover_state(const App& app, float width);
// A switched row, applied at once and saved; a tool switched off closes.
void apply_dockables_toggle(App& app, const DockableToggle& toggle);

// Hands the changed layouts and a clicked tour to the pump's requests
// (the pump writes them in its next run); true when anything was handed.
bool queue_dock_layouts(App& app);

// The window shortcut: the console opens on its terminal tab (closing the
// other tools that are not kept open) or closes.
void toggle_console_shortcut(App& app);

// The Learning Center's cards of the built-in tours.
std::vector<LearningTourCard> learning_tour_cards();

}  // namespace mossvane
