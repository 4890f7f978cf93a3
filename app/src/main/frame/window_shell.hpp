// The window commands the chrome gives (close, minimise, maximise or
// restore, begin a move or a resize) and what it learns of the window each
// frame (maximised, full screen), behind one interface: the SDL window
// implements it in the frame loop, view tests record the calls. The frame
// also publishes its chrome rectangles here every frame, from which the
// platform's hit test answers (bare title bar drags, the edge zones
// resize).
//
// Interface thread only. Commands never fail (a window manager may ignore
// them).
#pragma once

#include "main/frame/frame_layout.hpp"

namespace mossvane {

class WindowShell {
 public:
  virtual ~WindowShell() = default;
  // Ends the program through its exit handling (workspace state and
  // settings are saved, then the process exits 0).
  virtual void close() = 0;
  virtual void minimize() = 0;
  virtual void set_maximized(bool on) = 0;
  virtual bool maximized() const = 0;
  virtual bool fullscreen() const = 0;
  // Where the hit test cannot take a press (no hit-test support), the
  // frame starts the move or resize itself.
  virtual void begin_move() = 0;
  virtual void begin_resize(ResizeDirection direction) = 0;
  virtual void publish_regions(const ChromeRegions& regions) = 0;
  // A double click on the bare title bar that the hit test took before
  // the toolkit could see it; true once per double click.
  virtual bool take_title_double_click() = 0;
  // Screenshots: the window's inner size in points, and a picture of the
  // next finished frame, delivered to the frame after it.
  virtual void set_inner_size(int width, int height) {
    (void)width;
    (void)height;
  }
  virtual void take_screenshot() {}
};

}  // namespace mossvane
