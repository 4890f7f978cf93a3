// The frame's ordered input list: every key press and release, typed text,
// input-method composition and clipboard command that reached the window
// since the last drawing pass, in the order it came. ImGui 1.86 keeps only
// the keys' states and a character queue, which loses the order of keys
// against text and every key it has no name for (function keys, Insert,
// most letters with Control); the editor and the terminal read this list
// instead.
//
// Control+C, Control+X and Control+V (also Control+Insert, Shift+Delete and
// Shift+Insert) arrive as Copy, Cut and Paste, not as key presses, as a
// shell and a text field both expect; Paste carries the clipboard's text.
//
// Interface thread only. Plain values; no toolkit type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mossvane {

enum class InputKey : std::uint8_t {
  Other,
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  Num0,
  Num1,
  Num2,
  Num3,
  Num4,
  Num5,
  Num6,
  Num7,
  Num8,
  Num9,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  Delete,
  Backspace,
  Enter,
  Tab,
  Escape,
  Space,
  // Punctuation by the character the key types without Shift on a US
  // layout, for the control codes a terminal sends.
  Minus,
  Equals,
  LeftBracket,
  RightBracket,
  Backslash,
  Semicolon,
  Apostrophe,
  Grave,
  Comma,
  Period,
  Slash,
};

struct InputMods {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;  // the logo key
  // The key that picks a layout's third level (AltGr, Mode_switch); the
  // right Alt key on most layouts, so `alt` is set with it too.
  bool alt_gr = false;

  bool none() const { return !ctrl && !shift && !alt && !super; }
  bool operator==(const InputMods&) const = default;
};

struct FrameInputEvent {
  enum class Kind : std::uint8_t {
    KeyDown,
    KeyUp,
    // Committed text typed outside a composition; `chord` when a chord's
    // key typed it (see `chord_mods`).
    Text,
    // The input method's composition so far; empty text ends it without a
    // commit. `preedit_cursor` is its caret, in chars.
    Preedit,
    // The text a composition ended with.
    Commit,
    Copy,
    Cut,
    // `text` holds the clipboard's text (possibly empty).
    Paste,
  };
  Kind kind = Kind::Text;
  InputKey key = InputKey::Other;  // KeyDown and KeyUp
  InputMods mods;                  // KeyDown, KeyUp, Copy, Cut and Paste
  bool repeat = false;             // KeyDown held down
  // Text typed by a chord's key: a text field never inserts it (the chord
  // is the window's or a panel's); a terminal sends it after ESC.
  bool chord = false;
  std::string text;                // Text, Preedit, Commit and Paste
  int preedit_cursor = 0;

  bool operator==(const FrameInputEvent&) const = default;
};

// Whether the character a key types with these modifiers held belongs to
// a chord (Ctrl+., Shift+Alt+F, Alt+R) rather than to the text: Control,
// the left Alt or the logo key is held. AltGr types a layout's characters
// ("@", "{", "€"), so its text stays text.
inline bool chord_mods(const InputMods& mods) {
  if (mods.alt_gr) return false;
  return mods.ctrl || mods.alt || mods.super;
}

// Which clipboard command a key press is, if any.
enum class ClipboardCommand : std::uint8_t { None, Copy, Cut, Paste };
inline ClipboardCommand clipboard_command(InputKey key, const InputMods& mods) {
  if (mods.alt || mods.super) return ClipboardCommand::None;
  if (mods.ctrl) {
    switch (key) {
      case InputKey::C:
      case InputKey::Insert:
        return ClipboardCommand::Copy;
      case InputKey::X:
        return ClipboardCommand::Cut;
      case InputKey::V:
        return ClipboardCommand::Paste;
      default:
        return ClipboardCommand::None;
    }
  }
  if (mods.shift && key == InputKey::Delete) return ClipboardCommand::Cut;
  if (mods.shift && key == InputKey::Insert) return ClipboardCommand::Paste;
  return ClipboardCommand::None;
}

class FrameInputList {
 public:
  const std::vector<FrameInputEvent>& events() const { return events_; }
  bool empty() const { return events_.empty(); }
  // Whether an input-method composition is under way.
  bool composing() const { return composing_; }
  // Whether the last entry is text a chord's key typed: the window keeps
  // it from the toolkit's text fields.
  bool last_is_chord_text() const {
    return !events_.empty() && events_.back().kind == FrameInputEvent::Kind::Text && events_.back().chord;
  }

  // A key press: a clipboard command becomes its event (`clipboard_text`
  // is read only for Paste), anything else a KeyDown.
  template <typename ReadClipboard>
  void key_down(InputKey key, const InputMods& mods, bool repeat, ReadClipboard&& clipboard_text) {
    // The text a key types comes right after its press; a release or
    // another press in between ends the pairing.
    chord_text_ = chord_mods(mods);
    FrameInputEvent e;
    e.mods = mods;
    switch (clipboard_command(key, mods)) {
      case ClipboardCommand::Copy:
        e.kind = FrameInputEvent::Kind::Copy;
        break;
      case ClipboardCommand::Cut:
        e.kind = FrameInputEvent::Kind::Cut;
        break;
      case ClipboardCommand::Paste:
        e.kind = FrameInputEvent::Kind::Paste;
        e.text = clipboard_text();
        break;
      case ClipboardCommand::None:
        e.kind = FrameInputEvent::Kind::KeyDown;
        e.key = key;
        e.repeat = repeat;
        break;
    }
    events_.push_back(std::move(e));
  }
  void key_up(InputKey key, const InputMods& mods) {
    chord_text_ = false;
    FrameInputEvent e;
    e.kind = FrameInputEvent::Kind::KeyUp;
    e.key = key;
    e.mods = mods;
    events_.push_back(std::move(e));
  }
  // Text that arrives while a composition is open is its commit.
  void text(std::string_view text) {
    if (text.empty()) return;
    FrameInputEvent e;
    e.kind = composing_ ? FrameInputEvent::Kind::Commit : FrameInputEvent::Kind::Text;
    e.chord = !composing_ && chord_text_;
    e.text = std::string(text);
    composing_ = false;
    chord_text_ = false;
    events_.push_back(std::move(e));
  }
  // Text typed with no chord key held, whatever was pressed before it (a
  // test's typing).
  void plain_text(std::string_view text) {
    chord_text_ = false;
    this->text(text);
  }
  void preedit(std::string_view text, int cursor) {
    if (text.empty() && !composing_) return;
    FrameInputEvent e;
    e.kind = FrameInputEvent::Kind::Preedit;
    e.text = std::string(text);
    e.preedit_cursor = cursor;
    composing_ = !text.empty();
    events_.push_back(std::move(e));
  }
  void paste(std::string_view text) {
    FrameInputEvent e;
    e.kind = FrameInputEvent::Kind::Paste;
    e.text = std::string(text);
    events_.push_back(std::move(e));
  }

  // After the drawing pass that read them. A composition stays open across
  // frames.
  void clear() { events_.clear(); }

 private:
  std::vector<FrameInputEvent> events_;
  bool composing_ = false;
  // The last press was a chord's; the text it types is the chord's too.
  // Kept across frames: the window may hand a press and its text to
  // different frames.
  bool chord_text_ = false;
};

}  // namespace mossvane
