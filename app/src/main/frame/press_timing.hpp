// Hands ImGui the time of a press as it happened (see main/press_times.hpp).
#pragma once

#include <SDL.h>

#include <optional>

#include "main/frame/press_times.hpp"

namespace mossvane {

// Asks SDL to hand on the display server's own events too, which carry the
// server's time of each press. Once, after SDL_Init.
void ask_for_stamped_presses();

// The press an X11 server event records, with its time; nothing for any
// other event (wheel notches, releases, other systems).
std::optional<StampedPress> stamped_press_of(const SDL_Event& event);

// Makes ImGui, in the frame about to start, judge the press of SDL button
// `sdl_button` it takes as coming `since_previous` seconds after that
// button's previous press, whatever time the frames in between took. Called
// between the backend's new frame (which sets the frame's DeltaTime) and
// ImGui::NewFrame.
void time_press_for_toolkit(int sdl_button, double since_previous);

}  // namespace mossvane
