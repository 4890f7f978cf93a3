// The pass that draws, once per frame inside the main area, everything that
// lives around the agent seam and then the main area's view: the docked
// panels, the console (docked, or its floating button and popper, or the
// tasks chip while the agent panel is hidden), the seam handles, the
// Dockables settings handle and popper, the hand-over of changed layouts,
// and last the view the main area shows.
//
// Interface thread, inside the main area's ImGui window. Never fails.
#pragma once

#include "main/frame/frame_parts.hpp"

namespace mossvane {

// Fills `show_console_dock`, the main area's views (one per `MainView`)
// and the Learning Center's floating seams, and sets the frame's clock and
// waker for the dockables' animations.
void install_console_dock_view(App& app);

// The frame's context and the main area's rectangle while `draw_main_area`
// runs; the pass and the views read them.
class MainAreaScope {
 public:
  MainAreaScope(const FrameContext& ctx, const Rect& area);
  ~MainAreaScope();
  MainAreaScope(const MainAreaScope&) = delete;
  MainAreaScope& operator=(const MainAreaScope&) = delete;

 private:
  const FrameContext* previous_ctx_;
  Rect previous_area_;
};

// The whole pass; `seam` is the agent panel's rectangle (empty while it is
// hidden).
void show_console_dock(App& app, const FrameContext& ctx, const Rect& seam, bool reduced_effects,
                       const Rect& area);

// Whether the main area shows the welcome screen alone: nothing open or
// about to open, and the view is not the projects page.
bool shows_welcome(const App& app);
// The main area's current view alone (what the pass draws last): its
// `main_views` seam, else the view as built in.
void draw_main_view(App& app, const FrameContext& ctx, const Rect& area);
void draw_builtin_view(App& app, const FrameContext& ctx, const Rect& area, MainView view);

}  // namespace mossvane
