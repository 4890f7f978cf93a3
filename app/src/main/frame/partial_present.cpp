/*
 * Shows painted rectangles of the back buffer through GLX's sub-buffer copy, and holds the tests
 * that help decide when to use it. The constructor looks the copy up once and keeps its address,
 * the display and the window. After that a null copy_ means "not available": show does nothing and
 * server_size answers nothing. Built without SDL's X11 support, the members keep their defaults
 * and the same answers follow.
 */
#include "main/frame/partial_present.hpp"

// Kept to this file: Xlib's headers define macros (None, Status, Success)
// that other headers use as names.
#include <SDL_syswm.h>

#include <array>
#include <cstring>
#include <string>

namespace mossvane {

bool software_renderer(std::string_view renderer) {
  // Matched as case-sensitive parts of the string, because drivers put details around the name:
  // "llvmpipe (256 bits)" counts as software.
  static constexpr std::array<std::string_view, 5> kSoftware{"llvmpipe", "softpipe", "Software Rasterizer",
                                                             "SwiftShader", "swrast"};
  for (std::string_view name : kSoftware)
    if (renderer.find(name) != std::string_view::npos) return true;
  return false;
}

bool window_event_may_resize(Uint8 window_event) {
  switch (window_event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
      return true;
    default:
      return false;
  }
}

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
using CopySubBuffer = void (*)(Display* display, Window drawable, int x, int y, int width, int height);
#endif

// Whether `name` is a whole word of the space-separated `list`.
bool listed(const char* list, std::string_view name) {
  if (list == nullptr) return false;
  const std::string_view all(list);
  // A hit inside a longer word must not end the search. Looking for "GLX_foo" in "GLX_foo_bar
  // GLX_foo", the hit at 0 is followed by '_' and refused; the one at 12 reaches the list's end
  // and counts.
  for (std::size_t at = all.find(name); at != std::string_view::npos; at = all.find(name, at + 1)) {
    const bool starts = at == 0 || all[at - 1] == ' ';
    const bool ends = at + name.size() == all.size() || all[at + name.size()] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

PartialPresent::PartialPresent(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  // SDL checks the version the caller filled in, so this comes before SDL_GetWindowWMInfo.
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  // The function's address is given for any name; only the display's list
  // of extensions says it works there.
  using QueryExtensions = const char* (*)(Display*, int);
  const auto query = reinterpret_cast<QueryExtensions>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
  if (query == nullptr || !listed(query(display, DefaultScreen(display)), "GLX_MESA_copy_sub_buffer")) return;
  copy_ = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
  display_ = display;
  drawable_ = info.info.x11.window;
#else
  (void)window;
#endif
}

void PartialPresent::show(const std::vector<ScissorBox>& boxes) const {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (copy_ == nullptr) return;
  const auto copy = reinterpret_cast<CopySubBuffer>(copy_);
  // x1 and y1 lie just outside the box, so 10 to 30 copies 20 pixels. GLX counts y from the
  // window's bottom edge, and the boxes are passed on unconverted.
  for (const ScissorBox& box : boxes)
    if (!box.empty())
      copy(static_cast<Display*>(display_), static_cast<Window>(drawable_), box.x0, box.y0, box.x1 - box.x0,
           box.y1 - box.y0);
#else
  (void)boxes;
#endif
}

std::optional<std::pair<int, int>> PartialPresent::server_size() const {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (copy_ == nullptr) return std::nullopt;
  ::Window root = 0;
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned border = 0;
  unsigned depth = 0;
  // Xlib returns zero on failure. It fills in every argument, though only width and height are
  // used here.
  if (XGetGeometry(static_cast<Display*>(display_), static_cast<Drawable>(drawable_), &root, &x, &y, &width,
                   &height, &border, &depth) == 0)
    return std::nullopt;
  return std::pair<int, int>(static_cast<int>(width), static_cast<int>(height));
#else
  return std::nullopt;
#endif
}

}  // namespace mossvane
