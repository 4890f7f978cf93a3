// Shows parts of the window's back buffer without a swap. On a software
// renderer a swap copies every pixel of the window to the screen, which
// is most of what a frame that changed a caret costs; where the window
// system can copy a part of the back buffer instead (GLX's sub-buffer
// copy), a partial frame shows only the rectangles it painted.
//
// Interface thread only, with the window's GL context current.
#pragma once

#include <SDL.h>

#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "main/frame/frame_damage.hpp"

namespace mossvane {

// Whether the GL renderer's name is one of the software rasterisers, where
// the frame's pixels are painted and shown by the processor.
bool software_renderer(std::string_view renderer);

// Whether a window event may come with a new size of the window (the
// window manager resized, maximised, restored or mapped it).
bool window_event_may_resize(Uint8 window_event);

// The window's size as the X server last told it, asked again only when it
// may have changed since: a question to the server is a round trip, which a
// partial frame on every caret blink should not pay. `forget` is called for
// each window event that may resize the window and after a refused request.
class KnownServerSize {
 public:
  using Ask = std::function<std::optional<std::pair<int, int>>()>;
  explicit KnownServerSize(Ask ask) : ask_(std::move(ask)) {}
  std::optional<std::pair<int, int>> get() {
    if (!known_) known_ = ask_();
    return known_;
  }
  void forget() { known_.reset(); }

 private:
  Ask ask_;
  std::optional<std::pair<int, int>> known_;
};

class PartialPresent {
 public:
  // Looks for the sub-buffer copy on `window`'s display.
  explicit PartialPresent(SDL_Window* window);
  bool available() const { return copy_ != nullptr; }
  // Copies `boxes` of the back buffer to the window (and flushes).
  void show(const std::vector<ScissorBox>& boxes) const;
  // The window's size in pixels as the X server has it now (a round trip),
  // which runs ahead of the size SDL reports while an outside resize is
  // under way. The renderer sizes its back buffer from this too. None
  // without the sub-buffer copy or when the server cannot say.
  std::optional<std::pair<int, int>> server_size() const;

 private:
  // The copy, by its address (its type names Xlib's display, kept out of
  // this header).
  void (*copy_)() = nullptr;
  void* display_ = nullptr;
  unsigned long drawable_ = 0;
};

}  // namespace mossvane
