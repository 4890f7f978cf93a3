/*
 * Changes a rope and keeps the history that can take the changes back. An edit clamps its range,
 * alters the rope, passes the removed and inserted text to `record_edit` and finishes with
 * `after_change`. The record waits in the open group if there is one; otherwise
 * `commit_undo_group` lengthens the newest step or pushes a new one, and clears redo. Undo and
 * redo move whole groups between two deques. The remaining functions convert between indices,
 * lines and UTF-16 columns, and merge selections.
 */
#include "editor/buffer.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

#include "base/utf8.hpp"

namespace mossvane::editor {
namespace {

std::uint64_t saturating_add(std::uint64_t v) {
  return v == std::numeric_limits<std::uint64_t>::max() ? v : v + 1;
}

// Every single change of the text ends here.
void after_change(EditorBuffer& buffer, std::size_t start) {
  buffer.version += 1;
  if (buffer.first_edited_line == 0u) return;  // nothing can be lower
  // The text has already changed here, so the index is clamped to the new length. Undo and redo
  // call this once per edit, so `version` rises by the number of edits in the group.
  const std::size_t line = buffer.text.char_to_line(std::min(start, buffer.text.len_chars()));
  if (!buffer.first_edited_line || line < *buffer.first_edited_line) buffer.first_edited_line = line;
}

// Counts chars, not bytes, so an emoji of one scalar value qualifies, while "\r\n" counts as two.
bool single_typed_char(std::string_view text) {
  return !text.empty() && text != "\n" && char_count(text) == 1;
}

// The newest group can take a typed char at `at`.
bool newest_group_extends_to(const EditorBuffer& buffer, std::uint64_t at) {
  if (buffer.undo.empty()) return false;
  const UndoGroup& g = buffer.undo.back();
  if (!g.mergeable || g.edits.size() != 1 || !g.edits[0].removed.empty()) return false;
  // A step holding "ab" at 3 ends at 5, so a char typed at 5 joins it and one typed at 4 does not.
  return g.edits[0].at + char_count(g.edits[0].inserted) == at;
}

// Without edits there is no step, and redo and `history_version` stay as they are. `mergeable` is
// judged from the edits alone, so a bracketed group of just one typed char can also join the step
// before it.
void commit_undo_group(EditorBuffer& buffer, std::vector<BufferEdit> edits, std::vector<Selection> before,
                       std::vector<Selection> after) {
  if (edits.empty()) return;
  const bool mergeable =
      edits.size() == 1 && edits[0].removed.empty() && single_typed_char(edits[0].inserted);
  // `merge_allowed` is not consulted, so a char typed after an undo can still join the newest
  // step. That step keeps its first `selections_before`; redo must go, because its positions
  // belong to the text without this char.
  if (mergeable && newest_group_extends_to(buffer, edits[0].at)) {
    UndoGroup& g = buffer.undo.back();
    g.edits[0].inserted += edits[0].inserted;
    g.selections_after = std::move(after);
    buffer.redo.clear();
    buffer.merge_allowed = true;
    return;
  }
  UndoGroup g;
  g.edits = std::move(edits);
  g.selections_before = std::move(before);
  g.selections_after = std::move(after);
  g.history_version_before = buffer.history_version;
  g.history_version_after = saturating_add(buffer.history_version);
  g.mergeable = mergeable;
  buffer.history_version = g.history_version_after;
  buffer.undo.push_back(std::move(g));
  buffer.redo.clear();
  buffer.merge_allowed = mergeable;
}

// The end caret is computed first because `inserted` is moved into the edit next. In an open group
// the edit is only appended, since the selections come from the calls that open and close the
// group.
void record_edit(EditorBuffer& buffer, std::uint64_t at, std::string removed, std::string inserted) {
  const std::uint64_t after = at + char_count(inserted);
  BufferEdit edit{std::move(removed), std::move(inserted), at};
  if (buffer.open_group) {
    buffer.open_group->edits.push_back(std::move(edit));
    return;
  }
  std::vector<BufferEdit> edits;
  edits.push_back(std::move(edit));
  commit_undo_group(buffer, std::move(edits), {caret_at(at)}, {caret_at(after)});
}

}  // namespace

std::size_t char_count(std::string_view text) { return rope_text_counts(text).chars; }

std::size_t len_chars(const EditorBuffer& buffer) { return buffer.text.len_chars(); }
std::size_t line_count(const EditorBuffer& buffer) { return buffer.text.len_lines(); }

void begin_undo_group(EditorBuffer& buffer, std::vector<Selection> selections_before) {
  // Only the outermost call stores its selections; a nested one raises the depth and its argument
  // is dropped.
  if (!buffer.open_group) {
    buffer.open_group = OpenUndoGroup{{}, std::move(selections_before), 1};
    return;
  }
  if (buffer.open_group->depth != std::numeric_limits<std::uint32_t>::max()) buffer.open_group->depth += 1;
}

// Only the call that closes the outermost group commits, and its selections become the state
// after. With no group open it does nothing, for example after `replace_buffer_text` has dropped
// the group.
void end_undo_group(EditorBuffer& buffer, std::vector<Selection> selections_after) {
  if (!buffer.open_group) return;
  if (buffer.open_group->depth <= 1) {
    OpenUndoGroup group = std::move(*buffer.open_group);
    buffer.open_group.reset();
    commit_undo_group(buffer, std::move(group.edits), std::move(group.selections_before),
                      std::move(selections_after));
    return;
  }
  buffer.open_group->depth -= 1;
}

void insert_text(EditorBuffer& buffer, std::uint64_t at, std::string_view text) {
  if (text.empty() || buffer.read_only) return;
  const std::size_t p = std::min<std::uint64_t>(at, buffer.text.len_chars());
  std::string valid = utf8_is_valid(text) ? std::string(text) : utf8_sanitize(text);
  // Shortcut for a run of typing: the newest step grows in place. Redo needs no clearing, because
  // `merge_allowed` is true only while redo is empty. An open group must bypass this, or its edit
  // would land in an earlier step.
  if (single_typed_char(valid) && !buffer.open_group && buffer.merge_allowed &&
      newest_group_extends_to(buffer, p)) {
    UndoGroup& g = buffer.undo.back();
    g.edits[0].inserted += valid;
    g.selections_after = {caret_at(p + 1)};
    buffer.text.insert(p, valid);
    after_change(buffer, p);
    return;
  }
  buffer.text.insert(p, valid);
  record_edit(buffer, p, {}, std::move(valid));
  after_change(buffer, p);
}

void delete_range(EditorBuffer& buffer, std::uint64_t start, std::uint64_t end) {
  if (buffer.read_only) return;
  const std::size_t len = buffer.text.len_chars();
  const std::size_t s = std::min<std::uint64_t>(start, len);
  const std::size_t e = std::min<std::uint64_t>(end, len);
  if (s >= e) return;
  // The slice comes before the removal, since undo has no other source for these chars.
  std::string removed = buffer.text.slice(s, e);
  buffer.text.remove(s, e);
  record_edit(buffer, s, std::move(removed), {});
  after_change(buffer, s);
}

void replace_range(EditorBuffer& buffer, std::uint64_t start, std::uint64_t end, std::string_view text) {
  if (buffer.read_only) return;
  const std::size_t len = buffer.text.len_chars();
  const std::size_t s = std::min<std::uint64_t>(start, len);
  const std::size_t e = std::min<std::uint64_t>(end, len);
  std::string removed;
  // Removal and insertion form a single edit, so one undo reverses both. An empty or reversed
  // range becomes a plain insertion at the clamped start.
  if (s < e) {
    removed = buffer.text.slice(s, e);
    buffer.text.remove(s, e);
  } else if (text.empty()) {
    return;
  }
  std::string inserted = utf8_sanitize(text);
  if (!inserted.empty()) buffer.text.insert(s, inserted);
  record_edit(buffer, s, std::move(removed), std::move(inserted));
  after_change(buffer, s);
}

std::optional<std::vector<Selection>> undo(EditorBuffer& buffer) {
  if (buffer.read_only || buffer.open_group || buffer.undo.empty()) return std::nullopt;
  UndoGroup g = std::move(buffer.undo.back());
  buffer.undo.pop_back();
  // Newest edit first, because each `at` refers to the text as the earlier edits left it. After
  // "X" goes in at 1 and "Y" at 0, "Y" must leave first, or position 1 would not hold "X".
  for (auto it = g.edits.rbegin(); it != g.edits.rend(); ++it) {
    const std::uint64_t inserted = char_count(it->inserted);
    if (!it->inserted.empty() && it->at + inserted <= buffer.text.len_chars()) {
      buffer.text.remove(it->at, it->at + inserted);
    }
    if (!it->removed.empty()) buffer.text.insert(it->at, it->removed);
    after_change(buffer, it->at);
  }
  // Sends the next typed char through `commit_undo_group`, which clears the redo group pushed
  // below.
  buffer.merge_allowed = false;
  buffer.history_version = g.history_version_before;
  std::vector<Selection> selections = g.selections_before;
  buffer.redo.push_back(std::move(g));
  return selections;
}

std::optional<std::vector<Selection>> redo(EditorBuffer& buffer) {
  if (buffer.read_only || buffer.open_group || buffer.redo.empty()) return std::nullopt;
  UndoGroup g = std::move(buffer.redo.back());
  buffer.redo.pop_back();
  for (const BufferEdit& edit : g.edits) {
    const std::uint64_t removed = char_count(edit.removed);
    if (!edit.removed.empty() && edit.at + removed <= buffer.text.len_chars()) {
      buffer.text.remove(edit.at, edit.at + removed);
    }
    if (!edit.inserted.empty()) buffer.text.insert(edit.at, edit.inserted);
    after_change(buffer, edit.at);
  }
  buffer.merge_allowed = false;
  buffer.history_version = g.history_version_after;
  std::vector<Selection> selections = g.selections_after;
  buffer.undo.push_back(std::move(g));
  return selections;
}

void replace_buffer_text(EditorBuffer& buffer, std::string_view text) {
  buffer.text = Rope(text);
  buffer.version += 1;
  buffer.first_edited_line = 0;
  buffer.undo.clear();
  buffer.redo.clear();
  buffer.open_group.reset();
  buffer.merge_allowed = false;
  buffer.history_version = saturating_add(buffer.history_version);
}

// Both flags matter: `merge_allowed` blocks the shortcut in `insert_text`, while
// `commit_undo_group` looks at the step's own `mergeable`.
void seal_undo_step(EditorBuffer& buffer) {
  if (!buffer.undo.empty()) buffer.undo.back().mergeable = false;
  buffer.merge_allowed = false;
}

std::size_t line_start(const EditorBuffer& buffer, std::size_t line) {
  return buffer.text.line_to_char(line);
}

std::size_t line_of_char(const EditorBuffer& buffer, std::size_t index) {
  return buffer.text.char_to_line(index);
}

std::string line_text(const EditorBuffer& buffer, std::size_t line) {
  if (line >= buffer.text.len_lines()) return {};
  std::string text = buffer.text.line(line);
  // Any of the rope's line endings goes: LF, CR LF, CR, VT, FF, NEL, LS, PS.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  // Runs after the "\n" test, so "\r\n" loses both bytes and a lone "\r" is removed as well.
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (!text.empty() && (text.back() == '\v' || text.back() == '\f')) {
    text.pop_back();
  } else if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\xC2\x85") == 0) {
    text.resize(text.size() - 2);
  } else if (text.size() >= 3 && (text.compare(text.size() - 3, 3, "\xE2\x80\xA8") == 0 ||
                                  text.compare(text.size() - 3, 3, "\xE2\x80\xA9") == 0)) {
    text.resize(text.size() - 3);
  }
  return text;
}

std::size_t line_length(const EditorBuffer& buffer, std::size_t line) {
  if (line >= buffer.text.len_lines()) return 0;
  return char_count(line_text(buffer, line));
}

std::size_t leading_whitespace_count(const EditorBuffer& buffer, std::size_t line) {
  if (line >= buffer.text.len_lines()) return 0;
  const std::string text = line_text(buffer, line);
  std::size_t n = 0;
  while (n < text.size() && (text[n] == ' ' || text[n] == '\t')) ++n;
  return n;
}

// The line is clamped first, then the column to that line's length. The subtraction needs the rope
// to report at least one line.
std::size_t position_in_line(const EditorBuffer& buffer, std::size_t line, std::size_t column) {
  const std::size_t l = std::min(line, buffer.text.len_lines() - 1);
  return buffer.text.line_to_char(l) + std::min(column, line_length(buffer, l));
}

std::pair<std::uint32_t, std::uint32_t> lsp_position_of_char(const EditorBuffer& buffer, std::size_t index) {
  const std::size_t i = std::min(index, buffer.text.len_chars());
  const std::size_t line = buffer.text.char_to_line(i);
  const std::size_t start = buffer.text.line_to_char(line);
  const std::string before = buffer.text.slice(start, i);
  std::uint64_t units = 0;
  std::size_t pos = 0;
  while (pos < before.size()) units += utf8_decode_next(before, pos).value_or(0xFFFD) > 0xFFFF ? 2 : 1;
  return {static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(units)};
}

std::string rope_to_string(const EditorBuffer& buffer) { return buffer.text.to_string(); }

char32_t char_at(const EditorBuffer& buffer, std::size_t index) { return buffer.text.char_at(index); }

std::vector<Selection> normalize_selections(std::vector<Selection> selections) {
  if (selections.empty()) return {caret_at(0)};
  // Once sorted by start, a selection can only meet the last one kept, so one pass against
  // `out.back()` is enough.
  std::stable_sort(selections.begin(), selections.end(), [](const Selection& a, const Selection& b) {
    return std::tuple(a.start(), a.end(), a.anchor, a.head) <
           std::tuple(b.start(), b.end(), b.anchor, b.head);
  });
  std::vector<Selection> out;
  out.push_back(selections.front());
  for (std::size_t i = 1; i < selections.size(); ++i) {
    const Selection& s = selections[i];
    Selection& p = out.back();
    const std::uint64_t ps = p.start();
    const std::uint64_t pe = p.end();
    // Both ends count as inside: a caret at 8 joins 3 to 8, and a repeated caret disappears.
    if (s.empty() && ps <= s.head && s.head <= pe) continue;
    if (!s.empty() && ps <= s.start() && s.end() <= pe) continue;
    // Strictly less, so 1 to 3 and 3 to 6 stay apart. {6, 2} and {4, 9} span 2 to 9, and the
    // earlier one runs backwards, giving {9, 2}.
    if (s.start() < pe) {
      const std::uint64_t lo = std::min(s.start(), ps);
      const std::uint64_t hi = std::max(s.end(), pe);
      if (p.head < p.anchor) {
        p = Selection{hi, lo};
      } else {
        p = Selection{lo, hi};
      }
      continue;
    }
    out.push_back(s);
  }
  return out;
}

}  // namespace mossvane::editor
