/*
 * Computes where the console, its floating button and the popper of dock switches stand, and turns
 * clicks, drags and toggles into changes of dock state. The size and placement functions only read
 * the panel and the rectangles they are given; `docked_console_size` yields the size that
 * `docked_console_rect` animates. Click and drag functions change the panel at once, while layouts
 * to be handed on wait in `pending_` fields until `queue_dock_layouts` moves them into the hub's
 * dock requests. The dock switches go straight to the settings store.
 */
#include "main/frame/console_dock.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "dockable_overlay/dock_geometry.hpp"
#include "main/app.hpp"
#include "perf/perf_panel.hpp"
#include "terminal_panel/terminal_dock.hpp"
#include "tour/tour.hpp"

namespace mossvane {

namespace {

// Without a settings store the edit is dropped, but callers still change their in-memory dock
// state.
void save_dock_setting(App& app, const std::function<void(Settings&)>& edit) {
  if (app.settings) app.settings->update(edit);
}

}  // namespace

float console_fab_side(std::size_t running_tasks) { return running_tasks > 0 ? 56.0f : 48.0f; }

float console_handle_height(std::size_t running_tasks) { return running_tasks > 0 ? 64.0f : 40.0f; }

Point console_fab_origin(const TerminalPanel& panel, const Rect& screen, float side) {
  // With no stored position the button goes to the bottom right: on a 1200 x 800 screen with side
  // 48 that is (1136, 718). A stored position is clamped as well, since the screen may have shrunk
  // since it was set.
  const Point wanted = panel.fab_pos ? Point{(*panel.fab_pos)[0], (*panel.fab_pos)[1]}
                                     : Point{screen.x1 - side - 16.0f, screen.y1 - side - 34.0f};
  return clamp_panel_origin(screen, wanted.x, wanted.y, side, side);
}

DockedConsoleSize docked_console_size(const TerminalPanel& panel, const Rect& screen, const Rect& seam) {
  const TerminalDockBounds b =
      bounded_dock_geometry(panel.dock_width, panel.dock_height, panel.dock_anchor_y);
  DockedConsoleSize s;
  s.available = std::max(seam.height(), 160.0f);
  // A height of 0 means automatic: half the seam, at least 160, so a seam of 600 gives 300. The
  // next line keeps either choice within the available height.
  const float height = b.height > 0 ? std::max(b.height, 140.0f) : std::max(160.0f, s.available / 2.0f);
  s.height = std::min(height, s.available);
  // This turns negative when the seam is close to the screen's left edge; the floor of 1 below
  // keeps the width positive.
  const float room = std::max(seam.x0 - screen.x0, 0.0f) - kDockSeamGap - 8.0f;
  s.width = std::max(std::min(b.width, room), 1.0f);
  return s;
}

Rect docked_console_rect(const DockedConsoleSize& size, const Rect& screen, const Rect& seam, float fraction,
                         float eased) {
  // The opening animation starts from a strip, not from nothing: a 400 x 300 console is 48 x 165
  // at `eased` 0 and full size at 1.
  const float w = std::max(eased * size.width, std::min(size.width, 48.0f));
  const float h = std::max(size.height * (0.55f + 0.45f * eased), 80.0f);
  const float x = std::max(seam.x0 - w - kDockSeamGap, screen.x0 + 8.0f);
  const DockTop top = dock_top_at_anchor(seam.y0, seam.y1, bounded_attach_fraction(fraction, 0.9f), h);
  return Rect{x, top.top, x + w, top.top + h};
}

ConsoleSize console_popper_size(const TerminalPanel& panel, const Rect& screen) {
  const float sw = screen.width();
  const float sh = screen.height();
  ConsoleSize s;
  if (panel.dock_width > 0) {
    // The cap is 90 % of the screen but never under 360, so on a very narrow screen the popper may
    // be wider than the screen.
    s.width =
        std::min(clamp_dock_value(panel.dock_width, 420.0f, 280.0f, 900.0f), std::max(0.9f * sw, 360.0f));
  } else {
    s.width = std::clamp(0.55f * sw, 360.0f, 900.0f);
  }
  // The finite check matters because std::clamp would turn an infinite height into 1200 instead of
  // falling back to the automatic one.
  if (panel.dock_height > 0 && std::isfinite(panel.dock_height)) {
    s.height = std::min(std::max(0.85f * sh, 200.0f),
                        std::max(std::clamp(panel.dock_height, 140.0f, 1200.0f), 160.0f));
  } else {
    s.height = std::min(520.0f, std::max(0.38f * sh, 200.0f));
  }
  return s;
}

float console_popper_max_width(const Rect& screen) {
  return std::clamp(0.9f * screen.width(), 360.0f, 1100.0f);
}

float console_popper_max_height(const Rect& screen) {
  return std::clamp(0.85f * screen.height(), 200.0f, 900.0f);
}

void resize_console(TerminalPanel& panel, std::optional<float> width, std::optional<float> height) {
  bool changed = false;
  // Differences of half a point or less are ignored, so tiny layout changes do not trigger a sync.
  if (width && std::isfinite(*width) && std::fabs(*width - panel.dock_width) > 0.5f) {
    panel.dock_width = clamp_dock_value(*width, 420.0f, 280.0f, 900.0f);
    changed = true;
  }
  if (height && std::isfinite(*height) && std::fabs(*height - panel.dock_height) > 0.5f) {
    // Zero or less is stored as 0, which the size functions read as automatic height.
    panel.dock_height = *height > 0 ? std::clamp(*height, 140.0f, 1200.0f) : 0.0f;
    changed = true;
  }
  if (changed) sync_dock_geometry(panel);
}

float docked_console_width_at(float seam_left, float pointer_x) {
  // The console's right edge stays by the seam, so the pointer sets its left edge: seam 1000 and
  // pointer 490 give a width of 500.
  return clamp_dock_value(seam_left - pointer_x - 10.0f, 420.0f, 280.0f, 900.0f);
}

void console_handle_clicked(TerminalPanel& panel, std::size_t running_tasks) {
  if (panel.console_open) {
    panel.console_open = false;
    panel.focus_request = false;
    return;
  }
  panel.console_open = true;
  // Running tasks open the console on their tab without asking for keyboard focus; with none
  // running, the other tab opens and focus is requested.
  panel.tasks_tab_selected = running_tasks > 0;
  panel.focus_request = running_tasks == 0;
  if (running_tasks > 0) panel.tasks_closed_by_operator = false;
}

void console_fab_clicked(TerminalPanel& panel, std::size_t running_tasks) {
  if (panel.console_open) {
    // Closing from the tasks tab is recorded as the operator's choice;
    // `console_tasks_chip_clicked` clears that mark again.
    if (panel.tasks_tab_selected) panel.tasks_closed_by_operator = true;
    panel.console_open = false;
    panel.focus_request = false;
    panel.floating_reveal = false;
    return;
  }
  panel.floating_reveal = true;
  panel.console_open = true;
  panel.tasks_tab_selected = running_tasks > 0;
  panel.focus_request = running_tasks == 0;
}

void console_tasks_chip_clicked(TerminalPanel& panel) {
  panel.console_open = true;
  panel.tasks_tab_selected = true;
  panel.focus_request = false;
  panel.tasks_closed_by_operator = false;
}

// Called while dragging: only `fab_pos` follows the pointer. The position is queued once, on the
// drop, in `drop_console_fab`.
void move_console_fab(TerminalPanel& panel, const Rect& screen, Point corner, float side) {
  const Point p = clamp_panel_origin(screen, corner.x, corner.y, side, side);
  const FabPos next{p.x, p.y};
  if (!panel.fab_pos || *panel.fab_pos != next) panel.fab_pos = next;
}

void drop_console_fab(TerminalPanel& panel, const Rect& fab, const Rect& seam, bool near_seam) {
  if (!near_seam) {
    panel.pending_fab_pos = panel.fab_pos;
    return;
  }
  // The button's middle sets the anchor along the seam. A console that is already attached only
  // gets the new anchor; whether it is open does not change.
  panel.dock_anchor_y = attach_fraction_at(seam, (fab.y0 + fab.y1) * 0.5f, 0.9f);
  if (!panel.attached) {
    panel.attached = true;
    panel.console_open = true;
    panel.floating_reveal = false;
  }
  sync_dock_geometry(panel);
}

void close_console(TerminalPanel& panel) {
  if (panel.tasks_tab_selected) panel.tasks_closed_by_operator = true;
  panel.console_open = false;
  panel.focus_request = false;
  if (!panel.attached) panel.floating_reveal = false;
}

bool apply_pending_attach_changes(App& app) {
  // The extension tools keep their layout in memory only, so nothing of
  // theirs is written back.
  bool changed = apply_learning_attach_request(app.learning_center);
  // The call stands before `|| changed` on purpose: the other way round, an earlier change would
  // short-circuit it and leave this request unapplied. The loop below follows the same order.
  changed = apply_debug_attach_request(app.debug_dock) || changed;
  for (ExtDockableState& tool : app.extension_dockables) changed = apply_pending_placement(tool) || changed;
  if (apply_perf_attach_request(app.perf_panel)) {
    save_dock_setting(app, [dock = app.perf_panel](Settings& s) { write_perf_layout(dock, s); });
    changed = true;
  }
  return changed;
}

Rect dockables_popper_rect(const Rect& screen, const Rect& seam, const Rect& handle, float height) {
  const float width = std::clamp(seam.x0 - screen.x0 - 16.0f, 200.0f, 260.0f);
  const float x = std::max(handle.x0 - width - 10.0f, screen.x0 + 8.0f);
  const float cy = (handle.y0 + handle.y1) * 0.5f;
  // The pointer at 72 % of the height; the whole popper stays on screen
  // (its rows may need more than the 192 points it is laid out for).
  const float bottom = std::max(screen.y0 + 8.0f, screen.y1 - std::max(height, 192.0f) - 8.0f);
  // Example: on a screen 800 high, a popper of 300 and a handle centred at 760 ask for 544;
  // `bottom` is 492, so the popper ends at 792.
  const float y = std::clamp(cy - height * 0.72f, screen.y0 + 8.0f, std::min(bottom, screen.y1 - 200.0f));
  return Rect{x, y, x + width, y + height};
}

DockablesPopover dockables_popover_state(const App& app, float width) {
  const std::shared_ptr<const Settings> s =
      app.settings ? app.settings->snapshot() : std::make_shared<Settings>();
  DockablesPopover p;
  // The order must match the case numbers in `apply_dockables_toggle`: a switch added or moved
  // here needs the same index there.
  p.states = {s->console_dockable_enabled, s->performance_dockable_enabled, s->debug_dockable_enabled,
              s->learning_dockable_enabled, s->dockable_tabs_compact};
#ifndef NDEBUG
  p.debug_build = true;
#endif
  p.width = width;
  return p;
}

void apply_dockables_toggle(App& app, const DockableToggle& toggle) {
  const bool on = toggle.value;
  switch (toggle.index) {
    case 0:
      save_dock_setting(app, [on](Settings& s) { s.console_dockable_enabled = on; });
      // Switching off goes through `close_console`, so an open tasks tab is also marked as closed
      // by the operator.
      if (!on) close_console(app.terminal);
      break;
    case 1:
      save_dock_setting(app, [on](Settings& s) { s.performance_dockable_enabled = on; });
      // Its handle is drawn only once shown; a switch turned on with nothing
      // to see would look broken, so turning it on puts the handle out.
      if (on) app.perf_panel.shown = true;
      if (!on) app.perf_panel.open = false;
      break;
    case 2:
      save_dock_setting(app, [on](Settings& s) { s.debug_dockable_enabled = on; });
      if (!on) app.debug_dock.open = false;
      break;
    case 3:
      save_dock_setting(app, [on](Settings& s) { s.learning_dockable_enabled = on; });
      if (on) app.learning_center.shown = true;
      if (!on) app.learning_center.open = false;
      break;
    case 4:
      save_dock_setting(app, [on](Settings& s) { s.dockable_tabs_compact = on; });
      break;
    default:
      break;
  }
}

// Each pending value is taken with std::exchange, which empties it, so it is handed over once. The
// result tells whether anything was handed over in this call.
bool queue_dock_layouts(App& app) {
  DockRequests& d = app.hub.dock_requests;
  LearningDock& learning = app.learning_center;
  bool handed = false;
  if (auto attached = std::exchange(learning.pending_layout, std::nullopt)) {
    // The fraction travels only with a pending layout; without one it is not looked at.
    d.learning_dock = DockAttach{*attached, bounded_learning_fraction(learning.pending_attach_fraction)};
    handed = true;
  }
  if (auto pos = std::exchange(learning.pending_fab_pos, std::nullopt)) {
    d.learning_fab = FabPos{pos->x, pos->y};
    handed = true;
  }
  if (auto tour = std::exchange(learning.pending_tour, std::nullopt)) {
    d.guided_tour = std::move(*tour);
    handed = true;
  }
  if (auto layout = std::exchange(app.debug_dock.pending_layout, std::nullopt)) {
    d.debug_dock = *layout;
    handed = true;
  }
  if (auto pos = std::exchange(app.debug_dock.pending_fab_pos, std::nullopt)) {
    d.debug_fab = *pos;
    handed = true;
  }
  if (auto pos = std::exchange(app.terminal.pending_fab_pos, std::nullopt)) {
    d.terminal_fab = *pos;
    handed = true;
  }
  return handed;
}

void toggle_console_shortcut(App& app) {
  // Must be noted before the toggle, because `arbitrate_docks` is given the state from before the
  // change.
  const OpenDocksBefore before = note_open_docks(app);
  toggle_console_dock(app.terminal);
  arbitrate_docks(app, before);
  if (app.waker) app.waker->request_repaint();
}

std::vector<LearningTourCard> learning_tour_cards() {
  std::vector<LearningTourCard> cards;
  for (const GuidedTour& t : guided_tours()) {
    // A card carries the number of steps, not the steps themselves.
    cards.push_back(LearningTourCard{t.id, t.title, t.blurb, t.category, t.duration, t.steps.size()});
  }
  return cards;
}

}  // namespace mossvane
