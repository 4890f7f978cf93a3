// SDL's keyboard and text events as entries of the frame's ordered input
// list, and its touch fingers as the pinch gesture's notices.
//
// Interface thread only. Never fails: keys SDL names that the list does not
// become InputKey::Other.
#pragma once

#include <SDL.h>

#include <functional>
#include <string>

#include "platform/frame_input.hpp"
#include "platform/pinch_gesture.hpp"

namespace mossvane {

InputKey input_key_from_sdl(SDL_Keycode key);
InputMods input_mods_from_sdl(Uint16 mod);

// Appends what `event` means to `input` (nothing for events that carry no
// keyboard or text input). `clipboard_text` is called only for a paste.
void append_frame_input(FrameInputList& input, const SDL_Event& event,
                        const std::function<std::string()>& clipboard_text);

// A finger landing, moving or lifting, told to the pinch (nothing for
// other events).
void note_finger(PinchGesture& pinch, const SDL_Event& event);

// The system clipboard's text through SDL; empty when it holds none.
std::string sdl_clipboard_text();

}  // namespace mossvane
