#include "main/frame/press_timing.hpp"

// Kept to this file: Xlib's headers define macros (None, Status, Success)
// that other headers use as names.
#include <SDL_syswm.h>
#include <imgui.h>

namespace mossvane {

void ask_for_stamped_presses() { SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE); }

std::optional<StampedPress> stamped_press_of(const SDL_Event& event) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (event.type != SDL_SYSWMEVENT) return std::nullopt;
  const SDL_SysWMmsg* msg = event.syswm.msg;
  if (msg == nullptr || msg->subsystem != SDL_SYSWM_X11) return std::nullopt;
  const XEvent& x = msg->msg.x11.event;
  // Buttons 4 to 7 are wheel notches.
  if (x.type != ButtonPress || x.xbutton.button < Button1 || x.xbutton.button > Button3) return std::nullopt;
  return StampedPress{static_cast<int>(x.xbutton.button), x.xbutton.x, x.xbutton.y,
                      static_cast<std::uint32_t>(x.xbutton.time)};
#else
  (void)event;
  return std::nullopt;
#endif
}

void time_press_for_toolkit(int sdl_button, double since_previous) {
  // ImGui's own numbering: left, right, middle.
  int button = -1;
  if (sdl_button == SDL_BUTTON_LEFT) button = ImGuiMouseButton_Left;
  if (sdl_button == SDL_BUTTON_RIGHT) button = ImGuiMouseButton_Right;
  if (sdl_button == SDL_BUTTON_MIDDLE) button = ImGuiMouseButton_Middle;
  if (button < 0) return;
  ImGuiIO& io = ImGui::GetIO();
  // The new frame's clock is now plus its DeltaTime; ImGui measures the
  // press from the previous one's recorded time.
  io.MouseClickedTime[button] = ImGui::GetTime() + static_cast<double>(io.DeltaTime) - since_previous;
}

}  // namespace mossvane
