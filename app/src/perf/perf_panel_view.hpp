// The performance panel's views: the panel (docked on the agent seam or a
// popper growing out of its "PERF" button) with the header, quick stats,
// "Copy report" and the five sections, and its seam handle ("P") or
// floating button. Clicks are recorded in the `PerfDock` (a presentation
// change applied at the start of the next frame) or written through the
// settings store (the attach point, the button's place, the rendering
// controls); the report goes to the toolkit's clipboard at the end of the
// panel's frame.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <optional>

#include "base/waker.hpp"
#include "perf/perf_panel.hpp"
#include "settings/settings_store.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

struct PerfPanelServices {
  SettingsStore* settings = nullptr;  // null: nothing is saved
  Waker* waker = nullptr;             // null: no timed repaints
};

// The panel while it is open or animating; `seam` is given when it is
// docked (it must not be empty then).
void show_performance_panel(PerfDock& dock, const PerfPanelInputs& inputs, const PerfPanelServices& services,
                            const std::optional<Rect>& seam);
// The seam handle (attached) or the floating button (detached), with their
// clicks and drags; drawn only while the panel is open or shown.
void show_performance_dock_handle(PerfDock& dock, const Rect& seam, bool compact,
                                  const PerfPanelServices& services);

}  // namespace mossvane
