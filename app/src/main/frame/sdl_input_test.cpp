/*
 * Feeds hand-made SDL events to the converters and checks what reaches the input list and the
 * pinch gesture. No window or SDL start-up is needed, since the events are plain structs and the
 * clipboard is a lambda. Two helpers build the key and finger events; the composition, text and
 * mouse events are filled in where they are used.
 */
#include "main/frame/sdl_input.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace mossvane {
namespace {

SDL_Event key_event(Uint32 type, SDL_Keycode sym, Uint16 mod, Uint8 repeat = 0) {
  // Zeroed first, so fields a test does not set have a known value.
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat;
  return e;
}

TEST(SdlInput, NamesTheKeysATerminalAndAnEditorNeed) {
  struct Row {
    SDL_Keycode sym;
    InputKey want;
  };
  // Takes both ends of the letter, digit and function key ranges, where an offset error would
  // show. F13 lies just past the last range and must become Other.
  const Row rows[] = {
      {SDLK_a, InputKey::A},
      {SDLK_r, InputKey::R},
      {SDLK_z, InputKey::Z},
      {SDLK_0, InputKey::Num0},
      {SDLK_9, InputKey::Num9},
      {SDLK_F1, InputKey::F1},
      {SDLK_F5, InputKey::F5},
      {SDLK_F12, InputKey::F12},
      {SDLK_INSERT, InputKey::Insert},
      {SDLK_KP_ENTER, InputKey::Enter},
      {SDLK_LEFTBRACKET, InputKey::LeftBracket},
      {SDLK_BACKSLASH, InputKey::Backslash},
      {SDLK_BACKQUOTE, InputKey::Grave},
      {SDLK_F13, InputKey::Other},
      {SDLK_LSHIFT, InputKey::Other},
  };
  for (const Row& row : rows) EXPECT_EQ(input_key_from_sdl(row.sym), row.want) << row.sym;
}

TEST(SdlInput, AppendsKeysTextCompositionAndAPasteWithTheClipboardsText) {
  FrameInputList input;
  auto clipboard = [] { return std::string("two\nlines"); };
  append_frame_input(input, key_event(SDL_KEYDOWN, SDLK_r, KMOD_LCTRL), clipboard);
  append_frame_input(input, key_event(SDL_KEYUP, SDLK_r, KMOD_LCTRL), clipboard);
  // The right Ctrl and a key repeat: held down, the shortcut still pastes.
  append_frame_input(input, key_event(SDL_KEYDOWN, SDLK_v, KMOD_RCTRL, 1), clipboard);
  append_frame_input(input, key_event(SDL_KEYDOWN, SDLK_b, KMOD_LALT), clipboard);

  SDL_Event edit{};
  edit.type = SDL_TEXTEDITING;
  std::strcpy(edit.edit.text, "ka");
  edit.edit.start = 2;
  append_frame_input(input, edit, clipboard);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::strcpy(text.text.text, "か");
  append_frame_input(input, text, clipboard);
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  // Mouse motion must add nothing, so the seven events sent leave six entries.
  append_frame_input(input, motion, clipboard);

  const auto& e = input.events();
  // An ASSERT, so that a short list ends the test before the indexing below reads past it.
  ASSERT_EQ(e.size(), 6u);
  EXPECT_EQ(e[0].kind, FrameInputEvent::Kind::KeyDown);
  EXPECT_EQ(e[0].key, InputKey::R);
  EXPECT_TRUE(e[0].mods.ctrl);
  EXPECT_EQ(e[1].kind, FrameInputEvent::Kind::KeyUp);
  EXPECT_EQ(e[2].kind, FrameInputEvent::Kind::Paste);
  EXPECT_EQ(e[2].text, "two\nlines");
  EXPECT_TRUE(e[3].mods.alt);
  EXPECT_EQ(e[3].key, InputKey::B);
  EXPECT_EQ(e[4].kind, FrameInputEvent::Kind::Preedit);
  EXPECT_EQ(e[4].preedit_cursor, 2);
  EXPECT_EQ(e[5].kind, FrameInputEvent::Kind::Commit);
  EXPECT_EQ(e[5].text, "か");
}

SDL_Event sdl_finger_event(Uint32 type, SDL_FingerID finger, float x, float y) {
  SDL_Event e{};
  e.type = type;
  // One device for all fingers, so that two of them can form a pinch.
  e.tfinger.touchId = 3;
  e.tfinger.fingerId = finger;
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}

TEST(SdlInput, TwoFingersSpreadingApartZoomIn) {
  PinchGesture pinch;
  note_finger(pinch, sdl_finger_event(SDL_FINGERDOWN, 1, 0.4f, 0.5f));
  note_finger(pinch, sdl_finger_event(SDL_FINGERDOWN, 2, 0.5f, 0.5f));
  note_finger(pinch, key_event(SDL_KEYDOWN, SDLK_a, 0));  // not a finger
  note_finger(pinch, sdl_finger_event(SDL_FINGERMOTION, 2, 0.7f, 0.5f));
  // The distance grows from 0.1 to 0.3, a zoom of 3. The tolerance allows for these fractions not
  // being exact in floating point.
  EXPECT_NEAR(pinch.take_zoom(), 3.0f, 1e-5);
  note_finger(pinch, sdl_finger_event(SDL_FINGERUP, 1, 0.4f, 0.5f));
  note_finger(pinch, sdl_finger_event(SDL_FINGERMOTION, 2, 0.9f, 0.5f));
  // Also shows that the earlier factor of 3 was used up when it was taken.
  EXPECT_FLOAT_EQ(pinch.take_zoom(), 1.0f) << "one finger left is no pinch";
}

}  // namespace
}  // namespace mossvane
