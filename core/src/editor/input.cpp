/*
 * Turns a batch of keyboard, text, clipboard and IME events into edits and cursor moves on one
 * editor view and its buffer. Events run in order; text changes go through a shared per-cursor or
 * per-line routine that wraps them in one undo group with selection snapshots on both sides.
 * Positions are counted in chars, not bytes. Popup keys are tried before normal key handling, and
 * an accepted completion, a formatting trigger or a signature trigger is only recorded in the
 * view, not acted on. The completion popup is brought up to date once, after the last event, from
 * marks gathered along the way.
 */
#include "editor/input.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>

#include "base/utf8.hpp"
#include "editor/completion.hpp"
#include "editor/motion.hpp"
#include "editor/selection.hpp"

namespace mossvane::editor {
namespace {

using Kind = EditorInputEvent::Kind;

// One char of `text`, or none when it holds zero or several.
std::optional<char32_t> single_char(std::string_view text) {
  std::size_t pos = 0;
  const auto c = utf8_decode_next(text, pos);
  // Bytes left over after the first decoded char mean there were several, so a longer paste or IME
  // string is never mistaken for a typed key.
  if (!c || pos != text.size()) return std::nullopt;
  return c;
}

// The shape of every per-cursor edit: cursors visited by ascending start,
// each shifted by what the earlier ones inserted and removed, all in one
// undo step. `edit` gets the shifted [s, e) and returns the new caret.
void multi_cursor_edit(EditorViewCore& view, EditorBuffer& buffer,
                       const std::function<std::size_t(std::size_t, std::size_t)>& edit) {
  // Sorting and shifting below assume selections that don't overlap, so the cursors are normalized
  // before the snapshot and the edits.
  normalize_cursors(view);
  begin_undo_group(buffer, snapshot_selections(view));
  std::vector<std::size_t> order(view.cursors.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return view.cursors[a].selection.start() < view.cursors[b].selection.start();
  });
  // Net chars added so far. With carets at 2 and 5 and "ab" typed, the first edit returns 4 and
  // leaves shift at 2, so the second runs at 7 and returns 9.
  std::int64_t shift = 0;
  std::vector<Cursor> carets(view.cursors.size());
  for (const std::size_t i : order) {
    const auto moved = [&](std::uint64_t p) {
      // The sum is signed because deletions make shift negative; the clamp stops a negative result
      // from wrapping into a huge unsigned position.
      return static_cast<std::size_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(p) + shift));
    };
    const std::size_t s = moved(view.cursors[i].selection.start());
    const std::size_t e = moved(view.cursors[i].selection.end());
    const auto before = static_cast<std::int64_t>(len_chars(buffer));
    const std::size_t caret = edit(s, e);
    // Measured from the buffer length rather than reported by `edit`, so a callback may insert and
    // delete freely as long as it returns a caret in current positions.
    shift += static_cast<std::int64_t>(len_chars(buffer)) - before;
    // Stored under the cursor's own index, not in visiting order, so sorting by position does not
    // reshuffle the cursors.
    carets[i] = Cursor{caret_at(caret), {}};
  }
  view.cursors = std::move(carets);
  // Edits can bring carets together: backspacing at 1 and 2 leaves both at 0. Normalizing again
  // before the closing snapshot means undo records the same cursors the view keeps.
  normalize_cursors(view);
  end_undo_group(buffer, snapshot_selections(view));
  view.preferred_column.reset();
  view.reveal_caret = true;
  view.blink_reset = true;
}

// Per-line commands: one undo step, then one selection over the lines.
void line_command(EditorViewCore& view, EditorBuffer& buffer,
                  const std::function<void(const std::vector<std::size_t>&)>& edit_lines) {
  // The line numbers are taken once and used again after the edit to build the new selection, so
  // `edit_lines` must not add or remove line breaks. The list must also hold at least one line,
  // since front() and back() are read unchecked.
  const std::vector<std::size_t> lines = selected_lines(view.cursors, buffer);
  begin_undo_group(buffer, snapshot_selections(view));
  edit_lines(lines);
  const std::size_t first = lines.front();
  const std::size_t last = lines.back();
  const std::size_t from = line_start(buffer, first);
  const std::size_t to = line_start(buffer, last) + line_length(buffer, last);
  // Set before the group is closed, so the closing snapshot holds the selection over the edited
  // lines rather than the old cursors.
  view.cursors = {Cursor{Selection{from, to}, {}}};
  end_undo_group(buffer, snapshot_selections(view));
  set_single_cursor(view, from, to, true);
}

// For each cursor the first rule that fits wins: remove the selection, do nothing at the start of
// the text, remove back to the word start, remove an empty pair, or remove one grapheme.
void delete_backward(EditorViewCore& view, EditorBuffer& buffer, bool by_word) {
  multi_cursor_edit(view, buffer, [&](std::size_t s, std::size_t e) -> std::size_t {
    if (s < e) {
      delete_range(buffer, s, e);
      return s;
    }
    if (s == 0) return s;
    if (by_word) {
      const std::size_t from = prev_word_start(buffer, s);
      if (from < s) delete_range(buffer, from, s);
      return from;
    }
    // With the caret between "(" and ")", both go at once, which undoes an automatic pair. The
    // zero test matters because closing_partner returns 0 for chars without a partner, and a NUL
    // in the text would otherwise match it.
    const char32_t partner = closing_partner(char_at(buffer, s - 1));
    if (s < len_chars(buffer) && partner != 0 && char_at(buffer, s) == partner) {
      delete_range(buffer, s - 1, s + 1);
      return s - 1;
    }
    // A grapheme can span several chars, such as a letter with a combining accent, so the step
    // back is looked up instead of being taken as one.
    const std::size_t from = prev_grapheme_boundary(buffer, s);
    delete_range(buffer, from, s);
    return from;
  });
}

// Works like delete_backward without the pair rule. Text goes only from the caret onwards, so the
// caret returned is always the unchanged start.
void delete_forward(EditorViewCore& view, EditorBuffer& buffer, bool by_word) {
  multi_cursor_edit(view, buffer, [&](std::size_t s, std::size_t e) -> std::size_t {
    if (s < e) {
      delete_range(buffer, s, e);
      return s;
    }
    if (s >= len_chars(buffer)) return s;
    const std::size_t to = by_word ? next_word_end(buffer, s) : next_grapheme_boundary(buffer, s);
    if (to > s) delete_range(buffer, s, to);
    return s;
  });
}

// Brackets only: quotes also have a closing partner, but Enter between two quotes should not open
// an indented block.
bool is_open_close_pair(char32_t a, char32_t b) {
  return (a == U'(' && b == U')') || (a == U'[' && b == U']') || (a == U'{' && b == U'}');
}

// Replaces each selection with a line break and repeats the indentation of the line. Between a
// matching bracket pair it opens an indented line and pushes the closer onto a line of its own.
void press_enter(EditorViewCore& view, EditorBuffer& buffer) {
  const std::string head = buffer.text.slice(0, 8000);
  // One "\r\n" within the opening stretch of the buffer is enough to pick that style for every
  // cursor; a buffer without any line break gets "\n".
  const std::string newline = head.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  // Both styles are plain ASCII, so the byte size is also the char count that the caret arithmetic
  // needs.
  const std::size_t newline_chars = newline.size();
  multi_cursor_edit(view, buffer, [&](std::size_t s, std::size_t e) -> std::size_t {
    if (s < e) delete_range(buffer, s, e);
    // Read after the selection is gone, so the indentation comes from the line as it now stands,
    // even when the selection spanned several lines.
    const std::string line = line_text(buffer, line_of_char(buffer, s));
    std::size_t n = 0;
    while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
    const std::string indent = line.substr(0, n);
    if (s > 0 && s < len_chars(buffer) && is_open_close_pair(char_at(buffer, s - 1), char_at(buffer, s)) &&
        !in_string_or_comment(buffer, s)) {
      const std::string inner = indent + view.indent_unit;
      insert_text(buffer, s, newline + inner + newline + indent);
      // The caret stops at the end of the inner line, before the second break. For "{|}" at 1 with
      // no indentation and a four-space unit, the text inserted is "\n    \n" and the caret lands
      // at 1 + 1 + 4 = 6.
      return s + newline_chars + char_count(inner);
    }
    insert_text(buffer, s, newline + indent);
    return s + newline_chars + char_count(indent);
  });
  // Recorded as a bare "\n" even when "\r\n" was inserted, which matches the form handle_text uses
  // for a typed newline.
  view.typed_formatting_trigger.emplace(1, '\n');
}

// One non-empty selection among the cursors is enough to switch from inserting at the carets to
// indenting every touched line. The line form goes bottom up, so lines still to be visited have
// not moved.
void indent_or_insert_tab(EditorViewCore& view, EditorBuffer& buffer) {
  const bool any_selection = std::any_of(view.cursors.begin(), view.cursors.end(),
                                         [](const Cursor& c) { return !c.selection.empty(); });
  if (!any_selection) {
    insert_at_cursors(view, buffer, view.indent_unit);
    return;
  }
  line_command(view, buffer, [&](const std::vector<std::size_t>& lines) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      insert_text(buffer, line_start(buffer, *it), view.indent_unit);
  });
}

// Takes at most one level from each touched line and leaves a line with no leading whitespace
// alone. It needs no selection, but line_command leaves the touched lines selected afterwards.
void outdent(EditorViewCore& view, EditorBuffer& buffer) {
  line_command(view, buffer, [&](const std::vector<std::size_t>& lines) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      const std::string line = line_text(buffer, *it);
      const std::size_t start = line_start(buffer, *it);
      std::size_t remove = 0;
      // With a tab unit a line loses one tab or, failing that, up to four leading spaces.
      if (view.indent_unit == "\t") {
        if (!line.empty() && line[0] == '\t') {
          remove = 1;
        } else {
          while (remove < 4 && remove < line.size() && line[remove] == ' ') ++remove;
        }
      } else {
        // With a space unit a line loses up to that many spaces, so two spaces under a four-space
        // unit lose just the two. A single tab is taken only when no space was found. The lower
        // bound of 1 keeps an empty unit from making the width zero.
        const std::size_t width = std::max<std::size_t>(1, char_count(view.indent_unit));
        while (remove < width && remove < line.size() && line[remove] == ' ') ++remove;
        if (remove == 0 && !line.empty() && line[0] == '\t') remove = 1;
      }
      if (remove > 0) delete_range(buffer, start, start + remove);
    }
  });
}

// Decides once for the whole block, then edits: the token is removed only if every non-blank line
// already has it, otherwise it is added to each line, even those that have it. So "// a" and "b"
// become "// // a" and "// b", and a second toggle restores them.
void toggle_line_comments(EditorViewCore& view, EditorBuffer& buffer) {
  const std::string_view token = comment_token_for(view.language);
  if (token.empty()) return;
  line_command(view, buffer, [&](const std::vector<std::size_t>& lines) {
    bool any_non_blank = false;
    bool all_commented = true;
    for (const std::size_t l : lines) {
      const std::string text = line_text(buffer, l);
      // Blank lines have no vote, so a gap between commented lines does not stop the block from
      // being uncommented.
      if (is_blank_text(text)) continue;
      any_non_blank = true;
      if (!match_comment_token(text, token).first) all_commented = false;
    }
    // A block of blank lines alone would pass the test with no evidence; this makes it count as
    // uncommented, so tokens are added.
    all_commented = all_commented && any_non_blank;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      // The token goes after the line's own indentation, and the same position is where a matched
      // token starts.
      const std::size_t at = line_start(buffer, *it) + leading_whitespace_count(buffer, *it);
      if (all_commented) {
        const auto [matches, count] = match_comment_token(line_text(buffer, *it), token);
        if (matches) delete_range(buffer, at, at + count);
      } else {
        insert_text(buffer, at, std::string(token) + " ");
      }
    }
  });
}

bool is_script_language(std::string_view language) {
  static constexpr std::string_view kScripts[] = {"ts", "js", "tsx", "jsx", "mjs", "cjs", "mts", "cts"};
  return std::find(std::begin(kScripts), std::end(kScripts), language) != std::end(kScripts);
}

// A dot asks for completion in every language. The quote, slash and similar chars do so only in
// the script family, since elsewhere they are mostly ordinary text.
bool triggers_completion(char32_t c, std::string_view language) {
  if (c == U'.') return true;
  if (!is_script_language(language)) return false;
  return c == U'"' || c == U'#' || c == U'\'' || c == U'/' || c == U'<' || c == U'@';
}

// When the history call returns no selections the cursors stay as they are; otherwise the current
// length is passed along so restored positions can be checked against the text.
void apply_history(EditorViewCore& view, EditorBuffer& buffer,
                   std::optional<std::vector<Selection>> selections) {
  if (selections) restore_selections(view, *selections, len_chars(buffer));
}

bool selected_row_valid(const EditorViewCore& view) {
  return view.completion.selected < view.completion.candidates.size();
}

// Returns true when the popup took the key.
bool handle_popup_key(EditorViewCore& view, const EditorInputEvent& event) {
  if (!view.completion.open) return false;
  switch (event.key) {
    case EditorKey::Down:
      move_completion_selection(view.completion, 1);
      return true;
    case EditorKey::Up:
      move_completion_selection(view.completion, -1);
      return true;
    case EditorKey::Escape:
      close_completion_popup(view.completion);
      return true;
    case EditorKey::Tab:
    case EditorKey::Enter:
      // With no valid row, as in an empty list, the key is handed back, so Enter still breaks the
      // line and Tab still indents while the popup is open.
      if (!selected_row_valid(view)) return false;
      // The item is only copied into the view; neither the buffer nor the popup changes here.
      view.pending_accepted_item = view.completion.candidates[view.completion.selected];
      return true;
    default:
      return false;
  }
}

// What the typed text of one batch asks of the popup. The flags are only ever raised, so several
// text events add up to a single decision in completion_bookkeeping.
struct FrameMarks {
  bool trigger_requested = false;
  bool word_run_typed = false;
};

// The popup gets first refusal, so Escape closes it before another Escape can drop extra cursors.
// Ctrl with Alt counts as neither plain nor word movement, so those combinations do nothing for
// arrows, Backspace and Delete.
void handle_key(EditorViewCore& view, EditorBuffer& buffer, const EditorInputEvent& event) {
  if (handle_popup_key(view, event)) return;
  const KeyModifiers m = event.modifiers;
  const bool plain_or_shift = !m.ctrl && !m.alt;
  const bool word = m.ctrl && !m.alt;
  switch (event.key) {
    case EditorKey::Left:
    case EditorKey::Right:
      if (plain_or_shift || word) {
        move_cursors_horizontally(view, buffer, m.shift, word, event.key == EditorKey::Right);
      }
      break;
    case EditorKey::Up:
    case EditorKey::Down:
      if (plain_or_shift)
        move_cursors_vertically(view, buffer, event.key == EditorKey::Down ? 1 : -1, m.shift);
      break;
    case EditorKey::PageUp:
    case EditorKey::PageDown:
      if (plain_or_shift) {
        // Before a layout has set the visible line count it can be zero; the minimum of 1 keeps
        // the page keys moving.
        const auto n = static_cast<std::int64_t>(std::max<std::size_t>(view.visible_line_count, 1));
        move_cursors_vertically(view, buffer, event.key == EditorKey::PageDown ? n : -n, m.shift);
      }
      break;
    case EditorKey::Home:
    case EditorKey::End:
      if (m.ctrl) {
        set_cursor(view, event.key == EditorKey::End ? len_chars(buffer) : 0, m.shift);
        view.reveal_caret = true;
        view.reveal_caret_horizontally = true;
      } else if (!m.alt) {
        move_to_line_edge(view, buffer, m.shift, event.key == EditorKey::End);
      }
      break;
    case EditorKey::Escape:
      // Only the first cursor survives. With one cursor already, Escape leaves the view untouched.
      if (!m.ctrl && !m.alt && !m.shift && view.cursors.size() > 1) {
        view.cursors.resize(1);
        view.blink_reset = true;
      }
      break;
    case EditorKey::Backspace:
      if (plain_or_shift || word) delete_backward(view, buffer, word);
      break;
    case EditorKey::Delete:
      if (plain_or_shift || word) delete_forward(view, buffer, word);
      break;
    case EditorKey::Enter:
      press_enter(view, buffer);
      break;
    case EditorKey::Tab:
      if (m.shift) {
        outdent(view, buffer);
      } else {
        indent_or_insert_tab(view, buffer);
      }
      break;
    case EditorKey::Space:
      if (m.ctrl) open_completion_popup(view.completion, buffer, view.cursors.front().selection.head, true);
      break;
    case EditorKey::Slash:
      if (m.ctrl) toggle_line_comments(view, buffer);
      break;
    case EditorKey::A:
      if (m.ctrl) {
        view.cursors = {Cursor{Selection{0, len_chars(buffer)}, {}}};
        view.blink_reset = true;
      }
      break;
    case EditorKey::Z:
      if (m.ctrl) apply_history(view, buffer, m.shift ? redo(buffer) : undo(buffer));
      break;
    case EditorKey::Y:
      if (m.ctrl) apply_history(view, buffer, redo(buffer));
      break;
    case EditorKey::Other:
      break;
  }
}

void handle_text(EditorViewCore& view, EditorBuffer& buffer, const std::string& text, FrameMarks& marks) {
  // Text arriving during composition, or after any IME event but the enabling one in the same
  // batch, is dropped, so a commit that is also delivered as plain text is not inserted twice.
  if (view.ime_active || !view.ime_preedit.empty()) return;
  const std::optional<char32_t> one = single_char(text);
  if (view.completion.open && one && selected_row_valid(view)) {
    const CompletionItem& selected = view.completion.candidates[view.completion.selected];
    // Typing one of the selected item's commit characters both accepts the item and types the
    // char. Returning early keeps that same char from raising completion, formatting or signature
    // triggers too.
    if (std::find(selected.commit_characters.begin(), selected.commit_characters.end(), text) !=
        selected.commit_characters.end()) {
      view.pending_accepted_item = selected;
      type_text(view, buffer, text);
      return;
    }
  }
  // True only for non-empty text made wholly of word chars. A malformed sequence is tested as char
  // 0.
  bool all_word = !text.empty();
  for (std::size_t pos = 0; pos < text.size() && all_word;)
    all_word = is_word_char(utf8_decode_next(text, pos).value_or(0));
  if (all_word) marks.word_run_typed = true;
  const bool trigger = one && triggers_completion(*one, view.language);
  type_text(view, buffer, text);
  if (text == "\n" || text == ";" || text == "}") view.typed_formatting_trigger = text;
  if (trigger) {
    view.trigger_character = text;
    marks.trigger_requested = true;
  }
  // Only an exact "(" or "," asks for signature help, while a ")" or ";" anywhere in longer text
  // is enough to dismiss it.
  if (text == "(" || text == ",") {
    view.signature_trigger = text;
  } else if (text.find_first_of(");") != std::string::npos) {
    view.signature_help.reset();
  }
}

void completion_bookkeeping(EditorViewCore& view, const EditorBuffer& buffer, const FrameMarks& marks) {
  CompletionPopup& popup = view.completion;
  // The popup follows a single caret, so a second cursor closes it whatever was typed.
  if (view.cursors.size() != 1) {
    close_completion_popup(popup);
    return;
  }
  const std::size_t h = view.cursors.front().selection.head;
  // A trigger char restarts the popup at the caret's current word, even if it was already open.
  // Marking it manual lets it stay open with an empty prefix or no candidates, as right after a
  // dot.
  if (marks.trigger_requested) {
    auto [start, prefix] = word_prefix_before(buffer, h);
    popup.word_start = start;
    popup.typed_prefix = std::move(prefix);
    popup.keep_open = false;
    popup.manual = true;
    popup.open = true;
    popup.selected = 0;
    popup.scroll_to_selected = true;
    rebuild_completion_candidates(popup, buffer, h);
    return;
  }
  if (popup.open) {
    auto [start, prefix] = word_prefix_before(buffer, h);
    // The popup lives only while the caret is in the word it was opened for. An empty prefix, as
    // after erasing the whole word, closes it unless it was opened by hand or told to stay.
    if (start == popup.word_start && (!prefix.empty() || popup.keep_open || popup.manual)) {
      popup.typed_prefix = std::move(prefix);
      rebuild_completion_candidates(popup, buffer, h);
      if (!popup.candidates.empty() || popup.keep_open || popup.manual) {
        if (popup.candidates.empty()) {
          popup.selected = 0;
        } else {
          // A longer prefix can shorten the list: row 5 of a list cut to three becomes row 2. The
          // empty list is handled apart because size() - 1 would wrap around.
          popup.selected = std::min(popup.selected, popup.candidates.size() - 1);
        }
      } else {
        popup.open = false;
      }
    } else {
      popup.open = false;
    }
    return;
  }
  if (marks.word_run_typed && view.automatic_completion) open_completion_popup(popup, buffer, h, false);
}

}  // namespace

// Quotes are their own partner. A result of 0 means the char opens nothing, and callers have to
// test for it before comparing with text.
char32_t closing_partner(char32_t c) {
  switch (c) {
    case U'(':
      return U')';
    case U'[':
      return U']';
    case U'{':
      return U'}';
    case U'"':
    case U'\'':
    case U'`':
      return c;
    default:
      return 0;
  }
}

// Runs a small lexer from the start of the buffer up to the position, so the cost grows with the
// distance. The syntax is fixed, with slash comments, three kinds of quotes and template literals,
// whatever the language. Code inside a template's "${...}" counts as code again.
bool in_string_or_comment(const EditorBuffer& buffer, std::size_t position) {
  enum class State { Code, LineComment, BlockComment, SingleQuoted, DoubleQuoted, Template };
  State state = State::Code;
  bool pending_slash = false;
  bool pending_star = false;
  bool pending_dollar = false;
  bool escape = false;
  std::int32_t depth = 0;
  // Brace depth at each open "${", innermost last. In "${ {a} }" the value 0 is pushed and depth
  // goes to 1, then 2; the first "}" gives 1 and stays in code, the second gives 0, matches, and
  // returns to the template.
  std::vector<std::int32_t> stack;
  const auto step = [&](char32_t c) {
    switch (state) {
      case State::Code:
        // A slash opens a comment only together with the char right after it, so the decision
        // waits one step. If that char is neither "*" nor "/", it falls through and is handled as
        // ordinary code.
        if (pending_slash) {
          pending_slash = false;
          if (c == U'*') {
            state = State::BlockComment;
            pending_star = false;
            return;
          }
          if (c == U'/') {
            state = State::LineComment;
            return;
          }
        }
        if (c == U'"') {
          state = State::DoubleQuoted;
          escape = false;
        } else if (c == U'\'') {
          state = State::SingleQuoted;
          escape = false;
        } else if (c == U'`') {
          state = State::Template;
          escape = false;
          pending_dollar = false;
        } else if (c == U'/') {
          pending_slash = true;
        } else if (c == U'{') {
          // Unbalanced text can push the depth either way without end; stopping at the limits
          // avoids signed overflow, which is undefined in C++.
          if (depth != std::numeric_limits<std::int32_t>::max()) ++depth;
        } else if (c == U'}') {
          if (depth != std::numeric_limits<std::int32_t>::min()) --depth;
          if (!stack.empty() && depth == stack.back()) {
            stack.pop_back();
            state = State::Template;
            escape = false;
            pending_dollar = false;
          }
        }
        return;
      case State::LineComment:
        if (c == U'\n') state = State::Code;
        return;
      case State::BlockComment:
        if (pending_star && c == U'/') {
          state = State::Code;
          pending_star = false;
          return;
        }
        pending_star = c == U'*';
        return;
      case State::SingleQuoted:
      case State::DoubleQuoted: {
        const char32_t quote = state == State::SingleQuoted ? U'\'' : U'"';
        if (escape) {
          escape = false;
        } else if (c == U'\\') {
          escape = true;
        } else if (c == quote) {
          state = State::Code;
        }
        return;
      }
      case State::Template:
        if (escape) {
          escape = false;
        } else if (c == U'\\') {
          escape = true;
        } else if (c == U'`') {
          state = State::Code;
        } else if (pending_dollar && c == U'{') {
          stack.push_back(depth);
          if (depth != std::numeric_limits<std::int32_t>::max()) ++depth;
          state = State::Code;
          pending_dollar = false;
          return;
        }
        pending_dollar = c == U'$';
        return;
    }
  };
  // The target is turned into a byte offset because chunks are measured in bytes. A position past
  // the end is cut to the length and so reports the state at the end of the text.
  const std::size_t end_byte = buffer.text.char_to_byte(std::min(position, len_chars(buffer)));
  std::size_t seen = 0;
  buffer.text.for_each_chunk([&](std::string_view chunk) {
    // The last chunk is cut at the target, so `seen` can never pass end_byte and the subtraction
    // cannot wrap.
    const std::string_view part = chunk.substr(0, std::min(chunk.size(), end_byte - seen));
    std::size_t pos = 0;
    while (pos < part.size()) step(utf8_decode_next(part, pos).value_or(0xFFFD));
    seen += part.size();
    return seen < end_byte;
  });
  return state != State::Code;
}

// Returns whether the token follows the leading whitespace, and how many chars to delete from
// there, including one space after it. "  // x" gives 3 and "//x" gives 2. The token must not be
// empty, since an empty one matches any line.
std::pair<bool, std::size_t> match_comment_token(std::string_view line_text, std::string_view token) {
  std::size_t i = 0;
  while (i < line_text.size() && (line_text[i] == ' ' || line_text[i] == '\t')) ++i;
  const std::string_view rest = line_text.substr(i);
  if (rest.substr(0, token.size()) != token) return {false, 0};
  std::size_t count = char_count(token);
  if (rest.size() > token.size() && rest[token.size()] == ' ') ++count;
  return {true, count};
}

// The name must match an entry exactly, case included. An empty result means no line comment is
// known, and toggle_line_comments then leaves the text alone.
std::string_view comment_token_for(std::string_view language) {
  static constexpr std::string_view kSlashes[] = {"rs",  "js",  "ts",   "cc",   "go",   "c",
                                                  "h",   "mjs", "cjs",  "tsx",  "jsx",  "cpp",
                                                  "cxx", "hpp", "java", "json", "jsonc"};
  static constexpr std::string_view kHash[] = {"py", "sh", "rb", "yml", "toml", "yaml", "bash"};
  static constexpr std::string_view kDashes[] = {"hs", "lua", "sql"};
  const auto in = [&](const auto& list) {
    return std::find(std::begin(list), std::end(list), language) != std::end(list);
  };
  if (in(kSlashes)) return "//";
  if (in(kHash)) return "#";
  if (in(kDashes)) return "--";
  return {};
}

// Each cursor gets the whole text in place of its selection. The caret moves by chars, so one
// two-byte letter advances it by 1.
void insert_at_cursors(EditorViewCore& view, EditorBuffer& buffer, std::string_view text) {
  const std::size_t chars = char_count(text);
  multi_cursor_edit(view, buffer, [&](std::size_t s, std::size_t e) {
    if (s < e) delete_range(buffer, s, e);
    insert_text(buffer, s, text);
    return s + chars;
  });
}

// Tries in turn: plain insertion for longer text or with pairing off, stepping over a closer
// already there, plain insertion where a pair would be unwanted, and last a pair or a wrapped
// selection.
void type_text(EditorViewCore& view, EditorBuffer& buffer, std::string_view text) {
  const std::optional<char32_t> one = single_char(text);
  if (!one || !view.auto_pairs) {
    if (!text.empty()) insert_at_cursors(view, buffer, text);
    return;
  }
  const char32_t c = *one;
  // Typing ")" at "(|)" just moves past the existing one. No edit happens, so this adds no undo
  // step; it applies only to a single caret without a selection.
  const bool closer = c == U'"' || c == U'`' || c == U'\'' || c == U')' || c == U']' || c == U'}';
  if (closer && view.cursors.size() == 1 && view.cursors.front().selection.empty() &&
      char_at(buffer, view.cursors.front().selection.head) == c &&
      view.cursors.front().selection.head < len_chars(buffer)) {
    set_cursor(view, next_grapheme_boundary(buffer, view.cursors.front().selection.head), false);
    view.reveal_caret = true;
    view.reveal_caret_horizontally = true;
    return;
  }
  const char32_t partner = closing_partner(c);
  if (partner == 0) {
    insert_at_cursors(view, buffer, text);
    return;
  }
  const bool any_selection = std::any_of(view.cursors.begin(), view.cursors.end(),
                                         [](const Cursor& cur) { return !cur.selection.empty(); });
  if (!any_selection) {
    const std::size_t h = view.cursors.front().selection.head;
    const bool quote = c == U'\'' || c == U'"' || c == U'`';
    // Cases where a second char would get in the way: inside a string or comment, right before a
    // word, Rust's lifetime mark as in 'a, and a quote after a word char as in "don't". Only the
    // first cursor is examined, and its answer holds for all of them.
    const bool plain = in_string_or_comment(buffer, h) ||
                       (h < len_chars(buffer) && is_word_char(char_at(buffer, h))) ||
                       (c == U'\'' && (view.language == "rs" || view.language == "rust")) ||
                       (quote && h > 0 && is_word_char(char_at(buffer, h - 1)));
    if (plain) {
      insert_at_cursors(view, buffer, text);
      return;
    }
  }
  std::string closing;
  utf8_append(closing, partner);
  multi_cursor_edit(view, buffer, [&](std::size_t s, std::size_t e) -> std::size_t {
    if (s < e) {
      // The closer goes in first, at the far end, so `s` is still valid for the opener. Selecting
      // [0, 2) of "ab" and typing "(" gives "(ab)" with the caret at e + 2 = 4, behind the closer.
      insert_text(buffer, e, closing);
      insert_text(buffer, s, text);
      return e + 2;
    }
    insert_text(buffer, s, text);
    insert_text(buffer, s + 1, closing);
    return s + 1;
  });
}

// Joins the non-empty selections with "\n" in cursor order. When nothing is selected the clipboard
// keeps its old content.
void copy_selections(const std::vector<Cursor>& cursors, const EditorBuffer& buffer,
                     EditorClipboard& clipboard) {
  std::string joined;
  bool any = false;
  for (const Cursor& c : cursors) {
    if (c.selection.empty()) continue;
    if (any) joined += '\n';
    joined += buffer.text.slice(c.selection.start(), c.selection.end());
    any = true;
  }
  if (any) clipboard.set_text(std::move(joined));
}

namespace {

// What a read-only text still takes: copying, moving the cursors and
// selecting; everything that would type, delete or undo is dropped here, so
// the cursors never move as if it had.
bool reads_only(const EditorInputEvent& event) {
  if (event.kind == Kind::Copy) return true;
  if (event.kind != Kind::Key) return false;
  switch (event.key) {
    case EditorKey::Left:
    case EditorKey::Right:
    case EditorKey::Up:
    case EditorKey::Down:
    case EditorKey::PageUp:
    case EditorKey::PageDown:
    case EditorKey::Home:
    case EditorKey::End:
    case EditorKey::Escape:
      return true;
    case EditorKey::A:
      return event.modifiers.ctrl;
    default:
      return false;
  }
}

}  // namespace

void handle_editor_input(EditorViewCore& view, const std::vector<EditorInputEvent>& events,
                         EditorClipboard& clipboard, EditorBuffer& buffer) {
  // Cleared for each batch and raised again by the IME events below, whereas ime_preedit carries
  // over from batch to batch until a commit or disable clears it.
  view.ime_active = false;
  FrameMarks marks;
  for (const EditorInputEvent& event : events) {
    if (buffer.read_only && !reads_only(event)) continue;
    switch (event.kind) {
      case Kind::Copy:
        copy_selections(view.cursors, buffer, clipboard);
        break;
      case Kind::Cut: {
        copy_selections(view.cursors, buffer, clipboard);
        const bool any = std::any_of(view.cursors.begin(), view.cursors.end(),
                                     [](const Cursor& c) { return !c.selection.empty(); });
        // Without this test a cut with nothing selected would still open an undo group and replace
        // the cursors.
        if (any) {
          multi_cursor_edit(view, buffer, [&](std::size_t s, std::size_t e) {
            if (s < e) delete_range(buffer, s, e);
            return s;
          });
        }
        break;
      }
      case Kind::Paste: {
        if (event.text.empty()) break;
        // The start is read before the insertion and the head after it, so a caret at 10 that
        // receives five chars records the range 10 to 15.
        const std::size_t s = view.cursors.front().selection.start();
        insert_at_cursors(view, buffer, event.text);
        const std::size_t h = view.cursors.front().selection.head;
        view.pasted_range = std::pair(std::min(s, h), std::max(s, h));
        break;
      }
      case Kind::Text:
        handle_text(view, buffer, event.text, marks);
        break;
      case Kind::Key:
        // Key releases are ignored, so one press acts once.
        if (event.pressed) handle_key(view, buffer, event);
        break;
      case Kind::ImeEnabled:
        break;
      case Kind::ImePreedit:
        view.ime_preedit = event.text;
        view.ime_active = true;
        break;
      case Kind::ImeCommit:
        view.ime_preedit.clear();
        view.ime_active = true;
        // Committed text is inserted as it is, past type_text and handle_text, so it gets no
        // automatic pairs and raises no triggers.
        if (!event.text.empty()) insert_at_cursors(view, buffer, event.text);
        break;
      case Kind::ImeDisabled:
        view.ime_preedit.clear();
        view.ime_active = true;
        break;
    }
  }
  // Runs after the loop, so the popup is matched against the final text and caret. It also runs
  // for batches that only moved the cursor, which is how leaving the word closes it.
  completion_bookkeeping(view, buffer, marks);
}

}  // namespace mossvane::editor
