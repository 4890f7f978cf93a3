// The console's size and place and when it collapses: its stored geometry
// kept within bounds and handed to the host for saving, the attach point
// dragged along the agent panel's edge, the collapse on a click elsewhere,
// and the open flag's flip behind the window shortcut.
//
// Interface thread only (the panel's). Never fails.
#pragma once

#include <optional>

#include "dockable_overlay/click_away.hpp"
#include "terminal_panel/terminal_panel.hpp"

namespace mossvane {

// The console's stored geometry within its bounds: width 280..900 (420 when
// not finite), height 140..1200 or 0 (automatic) when not a positive finite
// number, attach point 0.05..0.95 (0.9 when not finite).
struct TerminalDockBounds {
  float width = 420.0f;
  float height = 0.0f;
  float anchor_y = 0.9f;
};
TerminalDockBounds bounded_dock_geometry(float width, float height, float anchor_y);
// The terminal's font size within 9..28 (13 when not finite).
float bounded_terminal_font_size(float size);

struct DockSize {
  float width = 0;
  float height = 0;
};
// Bounds the panel's geometry and records it as the pending dock geometry
// for the host to save; the panel's own fields stay as they are.
DockSize sync_dock_geometry(TerminalPanel& panel);

// The attach point for a pointer at `pointer_y` on the track; stored (and
// synced) only when it moved by more than 0.002.
float set_dock_anchor_from_drag(TerminalPanel& panel, float track_top, float track_bottom, float pointer_y);

// Collapses the open console for a completed click outside it (grown by 24)
// and outside its launcher controls (grown by 6), unless it is locked open.
void collapse_console_on_outside_click(TerminalPanel& panel, const std::optional<OverlayPoint>& click,
                                       const OverlayRect& console);

// The window shortcut: opens the console on the terminal tab with keyboard
// focus asked for (a floating one starts its reveal), or closes it as a
// click on its floating button does (noting a close on the TASKS tab).
void toggle_console_dock(TerminalPanel& panel);

}  // namespace mossvane
