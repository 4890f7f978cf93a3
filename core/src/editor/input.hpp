// One frame's keyboard, clipboard and input-method events turned into edits
// of the buffer and changes of the cursors: the key bindings, typing with
// bracket and quote pairing, Enter with indentation, Tab and Shift+Tab on
// lines, Backspace and Delete by char or word, line comments, the clipboard,
// and the hand-off to completion, signature help and on-type formatting.
// Every editing command is one undo step however many cursors or lines it
// touches.
//
// Threads: the interface thread. Nothing fails: positions are clamped, and a
// command without the context it needs does nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/buffer.hpp"
#include "editor/view.hpp"

namespace mossvane::editor {

enum class EditorKey {
  Left,
  Right,
  Up,
  Down,
  PageUp,
  PageDown,
  Home,
  End,
  Escape,
  Backspace,
  Delete,
  Enter,
  Tab,
  Space,
  Slash,
  A,
  Y,
  Z,
  Other,
};

struct KeyModifiers {
  bool alt = false;
  bool shift = false;
  // The platform's command modifier.
  bool ctrl = false;
};

struct EditorInputEvent {
  enum class Kind { Copy, Cut, Paste, Text, Key, ImeEnabled, ImePreedit, ImeCommit, ImeDisabled };
  Kind kind = Kind::Text;
  // Paste, Text, ImePreedit and ImeCommit.
  std::string text;
  // Key.
  EditorKey key = EditorKey::Other;
  bool pressed = true;
  bool repeat = false;
  KeyModifiers modifiers;
};

// Where Copy and Cut put their text; the window writes the system clipboard.
class EditorClipboard {
 public:
  virtual ~EditorClipboard() = default;
  virtual void set_text(std::string text) = 0;
};

// Processes all events of one frame, in order.
void handle_editor_input(EditorViewCore& view, const std::vector<EditorInputEvent>& events,
                         EditorClipboard& clipboard, EditorBuffer& buffer);

void type_text(EditorViewCore& view, EditorBuffer& buffer, std::string_view text);
void insert_at_cursors(EditorViewCore& view, EditorBuffer& buffer, std::string_view text);
void copy_selections(const std::vector<Cursor>& cursors, const EditorBuffer& buffer,
                     EditorClipboard& clipboard);

// ")" for "(", "]" for "[", "}" for "{", the same char for the double
// quote, "'" and the backtick; 0 for anything else.
char32_t closing_partner(char32_t c);
// A lexical scan of the text before `position`: inside a string, a template
// or a comment.
bool in_string_or_comment(const EditorBuffer& buffer, std::size_t position);
// (matches, chars to remove) for a line starting with the comment token
// after its indentation.
std::pair<bool, std::size_t> match_comment_token(std::string_view line_text, std::string_view token);
// The line-comment token of a language (lower-case extension), or empty.
std::string_view comment_token_for(std::string_view language);

}  // namespace mossvane::editor
