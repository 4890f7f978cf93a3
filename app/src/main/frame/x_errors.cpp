#include "main/frame/x_errors.hpp"

// Kept to this file: Xlib's headers define macros (None, Status, Success)
// that other headers use as names.
#include <SDL_syswm.h>

#include <atomic>
#include <cstdio>
#include <string_view>

namespace mossvane {

namespace {

std::atomic<std::uint64_t> survived{0};

// A window that fails every frame would fill the log; the first ones say
// what went wrong, the count goes on.
constexpr std::uint64_t kReported = 20;

#if defined(SDL_VIDEO_DRIVER_X11)
int take_x_error(Display* display, XErrorEvent* error) {
  const std::uint64_t n = survived.fetch_add(1, std::memory_order_relaxed) + 1;
  if (n > kReported) return 0;
  char text[160] = {};
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "[window] X error survived: %s (request %u.%u, serial %lu)%s\n", text,
               static_cast<unsigned>(error->request_code), static_cast<unsigned>(error->minor_code),
               error->serial, n == kReported ? "; further X errors are counted, not reported" : "");
  return 0;
}
#endif

}  // namespace

bool survive_x_errors() {
#if defined(SDL_VIDEO_DRIVER_X11)
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::string_view(driver) != "x11") return false;
  XSetErrorHandler(&take_x_error);
  return true;
#else
  return false;
#endif
}

std::uint64_t x_errors_survived() { return survived.load(std::memory_order_relaxed); }

bool provoke_x_error_for_test() {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  ::Window root = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  // Ids with the top bits set are never handed to a client.
  (void)XGetGeometry(display, static_cast<Drawable>(0x7ff00001UL), &root, &x, &y, &width, &height, &border,
                     &depth);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
#else
  return false;
#endif
}

}  // namespace mossvane
