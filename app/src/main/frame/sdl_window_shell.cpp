/*
 * Carries out the chrome's window commands through SDL and, for a window that draws its own frame,
 * answers SDL's hit test from the published regions. Each hit test stores its answer, and a press
 * reported afterwards is judged by that stored answer. Two quick presses on the draggable area set
 * a flag that the frame collects once.
 */
#include "main/frame/sdl_window_shell.hpp"

namespace mossvane {

SdlWindowShell::SdlWindowShell(SDL_Window* window, bool drawn_chrome)
    : window_(window), native_chrome_(!drawn_chrome) {
  if (drawn_chrome && window_ != nullptr) {
    // SDL keeps this pointer as the callback's data, so the object must stay at its address until
    // the destructor removes the callback.
    hit_test_installed_ = SDL_SetWindowHitTest(window_, &SdlWindowShell::hit_test, this) == 0;
    // Without the hit test a borderless window could be neither moved nor
    // resized: hand the frame back to the window manager.
    if (!hit_test_installed_) {
      SDL_SetWindowBordered(window_, SDL_TRUE);
      native_chrome_ = true;
    }
  }
}

SdlWindowShell::~SdlWindowShell() {
  // Otherwise SDL could call back into a destroyed object. The window must still exist at this
  // point.
  if (hit_test_installed_) SDL_SetWindowHitTest(window_, nullptr, nullptr);
}

void SdlWindowShell::close() {
  // The frame loop's quit path runs the exit handling (saves) and returns 0.
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
}

void SdlWindowShell::set_inner_size(int width, int height) { SDL_SetWindowSize(window_, width, height); }

void SdlWindowShell::minimize() { SDL_MinimizeWindow(window_); }

void SdlWindowShell::set_maximized(bool on) {
  if (on) {
    SDL_MaximizeWindow(window_);
  } else {
    SDL_RestoreWindow(window_);
  }
}

bool SdlWindowShell::maximized() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0; }

bool SdlWindowShell::fullscreen() const {
  return (SDL_GetWindowFlags(window_) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0;
}

bool SdlWindowShell::take_title_double_click() {
  const bool taken = double_click_;
  double_click_ = false;
  return taken;
}

// Presses at 1000 and 1400 make a double click; at 1401 the second would start a new pair. A
// completed pair is forgotten, so a third press does not count as another double click, and a
// press elsewhere breaks the pair. The unsigned difference stays right when the timestamp wraps.
void SdlWindowShell::note_hit_test_press(std::uint32_t timestamp) {
  if (last_answer_ != HitAnswer::Draggable) {
    have_title_press_ = false;
    return;
  }
  if (have_title_press_ && timestamp - last_title_press_ <= kTitleDoubleClickMs) {
    double_click_ = true;
    have_title_press_ = false;
    return;
  }
  have_title_press_ = true;
  last_title_press_ = timestamp;
}

SDL_HitTestResult SdlWindowShell::hit_test(SDL_Window*, const SDL_Point* point, void* data) {
  auto* self = static_cast<SdlWindowShell*>(data);
  const HitAnswer answer =
      chrome_hit_test(self->regions_, static_cast<float>(point->x), static_cast<float>(point->y));
  // Kept for note_hit_test_press, which is given only a timestamp and not the place of the press.
  self->last_answer_ = answer;
  switch (answer) {
    case HitAnswer::Normal:
      return SDL_HITTEST_NORMAL;
    case HitAnswer::Draggable:
      return SDL_HITTEST_DRAGGABLE;
    case HitAnswer::ResizeWest:
      return SDL_HITTEST_RESIZE_LEFT;
    case HitAnswer::ResizeEast:
      return SDL_HITTEST_RESIZE_RIGHT;
    case HitAnswer::ResizeNorth:
      return SDL_HITTEST_RESIZE_TOP;
    case HitAnswer::ResizeSouth:
      return SDL_HITTEST_RESIZE_BOTTOM;
    case HitAnswer::ResizeNorthWest:
      return SDL_HITTEST_RESIZE_TOPLEFT;
    case HitAnswer::ResizeNorthEast:
      return SDL_HITTEST_RESIZE_TOPRIGHT;
    case HitAnswer::ResizeSouthWest:
      return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    case HitAnswer::ResizeSouthEast:
      return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
  }
  // Reached only by a value outside the enumerators; such a point is left to the window's content.
  return SDL_HITTEST_NORMAL;
}

}  // namespace mossvane
