// The performance panel's dockable state: open and kept open, docked on
// the agent seam or floating, and whether its handle stays shown while the
// panel is closed (the status bar's chip raises it).
//
// Interface thread only. Plain values.
#pragma once

namespace mossvane {

struct PerfDock {
  bool open = false;
  bool shown = false;
  bool locked_open = false;
  bool attached = true;
};

}  // namespace mossvane
