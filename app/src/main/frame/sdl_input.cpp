/*
 * Translates SDL events for the frame's input list and the pinch gesture. append_frame_input sends
 * key events through the two converters and passes text and composition on as SDL gives them;
 * note_finger does the same job for touches. Both ignore other event types, so a caller may offer
 * them any event. Nothing is kept between calls: order and gesture state live in the objects
 * passed in.
 */
#include "main/frame/sdl_input.hpp"

namespace mossvane {

InputKey input_key_from_sdl(SDL_Keycode key) {
  // SDL's letter keycodes run in ASCII order, so the offset carries over: SDLK_r is 17 after
  // SDLK_a and gives A + 17. This needs InputKey's letters, and likewise its digits and function
  // keys, to stay consecutive and in order.
  if (key >= SDLK_a && key <= SDLK_z) {
    return static_cast<InputKey>(static_cast<int>(InputKey::A) + (key - SDLK_a));
  }
  if (key >= SDLK_0 && key <= SDLK_9) {
    return static_cast<InputKey>(static_cast<int>(InputKey::Num0) + (key - SDLK_0));
  }
  if (key >= SDLK_F1 && key <= SDLK_F12) {
    return static_cast<InputKey>(static_cast<int>(InputKey::F1) + (key - SDLK_F1));
  }
  switch (key) {
    case SDLK_LEFT:
      return InputKey::Left;
    case SDLK_RIGHT:
      return InputKey::Right;
    case SDLK_UP:
      return InputKey::Up;
    case SDLK_DOWN:
      return InputKey::Down;
    case SDLK_HOME:
      return InputKey::Home;
    case SDLK_END:
      return InputKey::End;
    case SDLK_PAGEUP:
      return InputKey::PageUp;
    case SDLK_PAGEDOWN:
      return InputKey::PageDown;
    case SDLK_INSERT:
      return InputKey::Insert;
    case SDLK_DELETE:
      return InputKey::Delete;
    case SDLK_BACKSPACE:
      return InputKey::Backspace;
    // The keypad's Enter is deliberately not told apart from the main one.
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return InputKey::Enter;
    case SDLK_TAB:
      return InputKey::Tab;
    case SDLK_ESCAPE:
      return InputKey::Escape;
    case SDLK_SPACE:
      return InputKey::Space;
    case SDLK_MINUS:
      return InputKey::Minus;
    case SDLK_EQUALS:
      return InputKey::Equals;
    case SDLK_LEFTBRACKET:
      return InputKey::LeftBracket;
    case SDLK_RIGHTBRACKET:
      return InputKey::RightBracket;
    case SDLK_BACKSLASH:
      return InputKey::Backslash;
    case SDLK_SEMICOLON:
      return InputKey::Semicolon;
    case SDLK_QUOTE:
      return InputKey::Apostrophe;
    case SDLK_BACKQUOTE:
      return InputKey::Grave;
    case SDLK_COMMA:
      return InputKey::Comma;
    case SDLK_PERIOD:
      return InputKey::Period;
    case SDLK_SLASH:
      return InputKey::Slash;
    default:
      return InputKey::Other;
  }
}

InputMods input_mods_from_sdl(Uint16 mod) {
  InputMods m;
  m.ctrl = (mod & KMOD_CTRL) != 0;
  m.shift = (mod & KMOD_SHIFT) != 0;
  // KMOD_ALT covers both Alt keys, so the right one sets alt as well as alt_gr.
  m.alt = (mod & KMOD_ALT) != 0;
  m.super = (mod & KMOD_GUI) != 0;
  // X servers report a layout's AltGr as Mode_switch or as the right Alt.
  m.alt_gr = (mod & (KMOD_MODE | KMOD_RALT)) != 0;
  return m;
}

void append_frame_input(FrameInputList& input, const SDL_Event& event,
                        const std::function<std::string()>& clipboard_text) {
  switch (event.type) {
    case SDL_KEYDOWN:
      // The clipboard is handed over as a function, so it is read only if key_down calls it. The
      // test for an empty function matters because calling one throws. The lambda refers to this
      // call's parameter and must not be kept.
      input.key_down(input_key_from_sdl(event.key.keysym.sym), input_mods_from_sdl(event.key.keysym.mod),
                     event.key.repeat != 0,
                     [&] { return clipboard_text ? clipboard_text() : std::string(); });
      return;
    case SDL_KEYUP:
      input.key_up(input_key_from_sdl(event.key.keysym.sym), input_mods_from_sdl(event.key.keysym.mod));
      return;
    case SDL_TEXTINPUT:
      input.text(event.text.text);
      return;
    case SDL_TEXTEDITING:
      input.preedit(event.edit.text, event.edit.start);
      return;
    default:
      return;
  }
}

void note_finger(PinchGesture& pinch, const SDL_Event& event) {
  const SDL_TouchFingerEvent& f = event.tfinger;
  // The touch device is part of the id, so equal finger numbers on two devices stay apart.
  const PinchGesture::Finger id{f.touchId, f.fingerId};
  switch (event.type) {
    case SDL_FINGERDOWN:
      pinch.finger_down(id, f.x, f.y);
      return;
    case SDL_FINGERMOTION:
      pinch.finger_motion(id, f.x, f.y);
      return;
    case SDL_FINGERUP:
      pinch.finger_up(id);
      return;
    default:
      return;
  }
}

std::string sdl_clipboard_text() {
  char* text = SDL_GetClipboardText();
  // A std::string must not be built from null.
  if (text == nullptr) return {};
  std::string out(text);
  // SDL hands the buffer to the caller, who frees it with SDL_free once the text is copied.
  SDL_free(text);
  return out;
}

}  // namespace mossvane
