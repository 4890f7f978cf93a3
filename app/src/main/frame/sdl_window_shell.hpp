// The SDL window behind the chrome's window commands. Without native
// decorations it installs a hit-test callback that answers from the
// rectangles the frame published last: the bare title bar drags the window
// and the 6-point edge zones resize it, both carried out by the window
// manager. The window manager takes those presses before the toolkit sees
// them, so a double click on the bare title bar is recognised here from
// two hit-test presses in quick succession. Where the hit test cannot be
// installed the window gets its native border back.
//
// Interface thread (SDL calls the hit test from its event pump on the same
// thread). Commands never fail; a window manager may ignore them.
#pragma once

#include <utility>

#include <SDL.h>

#include <cstdint>

#include "main/frame/window_shell.hpp"

namespace mossvane {

inline constexpr std::uint32_t kTitleDoubleClickMs = 400;

class SdlWindowShell final : public WindowShell {
 public:
  SdlWindowShell(SDL_Window* window, bool drawn_chrome);
  ~SdlWindowShell() override;
  SdlWindowShell(const SdlWindowShell&) = delete;
  SdlWindowShell& operator=(const SdlWindowShell&) = delete;

  void close() override;
  void minimize() override;
  void set_maximized(bool on) override;
  bool maximized() const override;
  bool fullscreen() const override;
  void begin_move() override {}  // the hit test hands moves to the window manager
  void begin_resize(ResizeDirection) override {}
  void publish_regions(const ChromeRegions& regions) override { regions_ = regions; }
  void set_inner_size(int width, int height) override;
  void take_screenshot() override { screenshot_wanted_ = true; }
  // Whether a picture of this frame is wanted (once per request).
  bool take_screenshot_request() { return std::exchange(screenshot_wanted_, false); }
  bool take_title_double_click() override;

  // True when the window manager draws the frame: asked for, or because
  // the hit test could not be installed (the window was given its border
  // back). The frame then draws no chrome of its own.
  bool native_chrome() const { return native_chrome_; }

  // A press the hit test took (SDL_WINDOWEVENT_HIT_TEST) at `timestamp` ms.
  void note_hit_test_press(std::uint32_t timestamp);

 private:
  static SDL_HitTestResult hit_test(SDL_Window* window, const SDL_Point* point, void* data);

  SDL_Window* window_;
  bool native_chrome_;
  bool hit_test_installed_ = false;
  ChromeRegions regions_;
  HitAnswer last_answer_ = HitAnswer::Normal;
  std::uint32_t last_title_press_ = 0;
  bool have_title_press_ = false;
  bool double_click_ = false;
  bool screenshot_wanted_ = false;
};

}  // namespace mossvane
