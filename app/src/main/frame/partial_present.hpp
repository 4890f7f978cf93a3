// Shows parts of the window's back buffer without a swap. On a software
// renderer a swap copies every pixel of the window to the screen, which
// is most of what a frame that changed a caret costs; where the window
// system can copy a part of the back buffer instead (GLX's sub-buffer
// copy), a partial frame shows only the rectangles it painted.
//
// Interface thread only, with the window's GL context current.
#pragma once

#include <SDL.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "main/frame/frame_damage.hpp"

namespace mossvane {

// Whether the GL renderer's name is one of the software rasterisers, where
// the frame's pixels are painted and shown by the processor.
bool software_renderer(std::string_view renderer);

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
