// The Learning Center's dockable state: open and kept open, docked on the
// agent seam or floating, and where its handle and floating button were
// placed this frame (the guided tours point at them).
//
// Interface thread only. Plain values.
#pragma once

#include <optional>

#include "widgets/geometry.hpp"

namespace mossvane {

struct LearningDock {
  bool open = false;
  // The handle or floating button stays on screen while the panel is
  // closed; raised whenever the panel is opened.
  bool shown = true;
  bool locked_open = false;
  // Docked into the agent seam (the console dock draws it) rather than
  // floating over the window.
  bool attached = true;
  std::optional<Rect> handle_rect;
  std::optional<Rect> fab_rect;
};

}  // namespace mossvane
