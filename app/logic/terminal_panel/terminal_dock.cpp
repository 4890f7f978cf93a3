/*
 * Keeps the dock's stored size and anchor in range, moves the anchor during a drag, and flips the
 * console between open and closed. Geometry runs from the panel's own fields through the clamps
 * into `pending_dock_geometry`, so a new value must be stored in the panel before the sync. Both
 * ways of closing leave the same flags behind.
 */
#include "terminal_panel/terminal_dock.hpp"

#include <algorithm>
#include <cmath>

namespace mossvane {

TerminalDockBounds bounded_dock_geometry(float width, float height, float anchor_y) {
  TerminalDockBounds b;
  b.width = clamp_dock_value(width, 420.0f, 280.0f, 900.0f);
  // A height of 50 is raised to 140, but 0 or -5 gives 0, so the automatic height never turns into
  // the minimum.
  b.height = height > 0 && std::isfinite(height) ? std::clamp(height, 140.0f, 1200.0f) : 0.0f;
  b.anchor_y = clamp_dock_value(anchor_y, 0.9f, 0.05f, 0.95f);
  return b;
}

float bounded_terminal_font_size(float size) { return clamp_dock_value(size, 13.0f, 9.0f, 28.0f); }

DockSize sync_dock_geometry(TerminalPanel& panel) {
  const TerminalDockBounds b =
      bounded_dock_geometry(panel.dock_width, panel.dock_height, panel.dock_anchor_y);
  panel.pending_dock_geometry = PendingDockGeometry{b.width, b.height, panel.attached, b.anchor_y};
  return DockSize{b.width, b.height};
}

float set_dock_anchor_from_drag(TerminalPanel& panel, float track_top, float track_bottom, float pointer_y) {
  // The floor of 1 keeps an empty or inverted track from dividing by zero. On a track from 100 to
  // 500, a pointer at 300 gives 0.5.
  float fraction = (pointer_y - track_top) / std::max(track_bottom - track_top, 1.0f);
  fraction = std::isnan(fraction) ? 0.9f : std::clamp(std::clamp(fraction, 0.0f, 1.0f), 0.05f, 0.95f);
  // Written as a negated test so that a stored anchor that is NaN, which fails every comparison,
  // still gets replaced.
  if (!(std::fabs(fraction - panel.dock_anchor_y) <= 0.002f)) {
    panel.dock_anchor_y = fraction;
    sync_dock_geometry(panel);
  }
  return fraction;
}

void collapse_console_on_outside_click(TerminalPanel& panel, const std::optional<OverlayPoint>& click,
                                       const OverlayRect& console) {
  if (!click_away_closes(panel.console_open, panel.lock_open, click, console, panel.launcher_rect_a,
                         panel.launcher_rect_b)) {
    return;
  }
  if (panel.tasks_tab_selected) panel.tasks_closed_by_operator = true;
  panel.console_open = false;
  panel.focus_request = false;
  if (!panel.attached) panel.floating_reveal = false;
}

void toggle_console_dock(TerminalPanel& panel) {
  if (panel.console_open) {
    // As a click on the floating button closes it.
    if (panel.tasks_tab_selected) panel.tasks_closed_by_operator = true;
    panel.console_open = false;
    panel.focus_request = false;
    if (!panel.attached) panel.floating_reveal = false;
    return;
  }
  panel.console_open = true;
  panel.focus_request = true;
  panel.tasks_tab_selected = false;
  if (!panel.attached) panel.floating_reveal = true;
}

}  // namespace mossvane
