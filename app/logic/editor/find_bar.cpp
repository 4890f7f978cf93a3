/*
 * Turns the find bar's state into matches, cursor moves and buffer edits. The matches come from
 * current_find_matches, and find_index picks the current one for stepping, replacing, the
 * highlight and the counter. Keys and steps change that state and the view's cursor;
 * refresh_find_highlights then brings the index back into range and hands the list to the view, so
 * it has to run after them and before drawing. The two replace functions work on a match list
 * passed in by the caller, whose offsets must belong to the buffer's present text.
 */
#include "editor/find_bar.hpp"

#include <algorithm>
#include <vector>

#include "base/utf8.hpp"
#include "editor/selection.hpp"

namespace mossvane {

namespace ed = editor;

ed::FindOptions find_options(const EditorFindState& s) {
  return ed::FindOptions{s.match_case, s.whole_word, s.use_regex};
}

// The search receives the buffer's version along with the query and options, and its error is left
// in s.find_cache, where find_counter_text reads it. The result is shared, so the view can keep
// the list without copying it.
std::shared_ptr<const ed::FindMatches> current_find_matches(EditorFindState& s,
                                                            const ed::EditorBuffer& buffer) {
  return ed::find_in_document(s.find_cache, buffer.text, buffer.version, s.find_query, find_options(s));
}

void handle_find_keys(EditorFindState& s, EditorView& view, const ed::EditorBuffer& buffer,
                      const FrameInputList& input) {
  bool ctrl_f = false;
  bool ctrl_g = false;
  bool escape = false;
  std::optional<bool> f3_backwards;
  for (const FrameInputEvent& e : input.events()) {
    if (e.kind != FrameInputEvent::Kind::KeyDown) continue;
    if (e.mods.ctrl && e.key == InputKey::F) ctrl_f = true;
    if (e.mods.ctrl && e.key == InputKey::G) ctrl_g = true;
    if (e.key == InputKey::Escape) escape = true;
    // The first F3 of the frame decides the direction; further ones in the same frame add no
    // steps.
    if (e.key == InputKey::F3 && !f3_backwards) f3_backwards = e.mods.shift;
  }
  if (ctrl_f) {
    s.find_open = true;
    s.find_focus = true;
  }
  if (ctrl_g) {
    s.goto_open = true;
    s.goto_focus = true;
  }
  // Handled after the opening keys, so Escape wins when both arrive in one frame, and the return
  // keeps F3 from stepping.
  if (escape) {
    s.find_open = false;
    s.goto_open = false;
    return;
  }
  if (s.find_open && f3_backwards) step_find_match(s, view, buffer, *f3_backwards);
}

void step_find_match(EditorFindState& s, EditorView& view, const ed::EditorBuffer& buffer, bool backwards) {
  const auto matches = current_find_matches(s, buffer);
  const std::size_t count = matches->size();
  if (count == 0) return;
  // Adding count - 1 steps back without going below zero: with 3 matches, index 0 goes to (0 + 2)
  // % 3 = 2. The modulo also brings a stale index into range.
  s.find_index = (s.find_index + (backwards ? count - 1 : 1)) % count;
  const auto [start, end] = (*matches)[s.find_index];
  ed::set_single_cursor(view, start, end, true);
}

void replace_current_match(EditorFindState& s, EditorView& view, ed::EditorBuffer& buffer,
                           const ed::FindMatches& matches) {
  if (s.find_index >= matches.size()) return;
  const auto [start, end] = matches[s.find_index];
  // The group takes the selections before and after the edit. The new selection is counted in
  // characters of the replacement, not bytes, and find_index stays as it was.
  ed::begin_undo_group(buffer, ed::snapshot_selections(view));
  ed::replace_range(buffer, start, end, s.replace_text);
  ed::set_single_cursor(view, start, start + utf8_count(s.replace_text), true);
  ed::end_undo_group(buffer, ed::snapshot_selections(view));
}

void replace_all_matches(EditorFindState& s, EditorView& view, ed::EditorBuffer& buffer,
                         const ed::FindMatches& matches) {
  if (s.find_query.empty() || matches.empty()) return;
  const std::size_t inserted = utf8_count(s.replace_text);
  struct Edit {
    std::size_t start, removed;
  };
  std::vector<Edit> edits;
  edits.reserve(matches.size());
  for (const auto& [a, b] : matches) edits.push_back({a, b - a});
  std::sort(edits.begin(), edits.end(), [](const Edit& x, const Edit& y) { return x.start < y.start; });
  const std::vector<ed::Selection> before = ed::snapshot_selections(view);
  // Carries a position through the edits from last to first, so each comparison still uses offsets
  // of the old text. A position at or before a match's start is not moved by it, one inside lands
  // after the inserted text, and one past it shifts by the length difference. Removing "aa" at 1,
  // 5 and 9 takes position 11 to 9, 7 and then 5. The unsigned sum may wrap in between but ends
  // correct.
  auto map_point = [&](std::uint64_t p) {
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
      if (p <= it->start) continue;
      if (p < it->start + it->removed) {
        p = it->start + inserted;
      } else {
        p = p + inserted - it->removed;
      }
    }
    return p;
  };
  std::vector<ed::Selection> after;
  after.reserve(before.size());
  for (const ed::Selection& sel : before) after.push_back({map_point(sel.anchor), map_point(sel.head)});

  const std::size_t len = ed::len_chars(buffer);
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for (const auto& [a, b] : matches) {
    const std::size_t ca = std::min(a, len);
    const std::size_t cb = std::min(b, len);
    // Replacing an empty range with nothing changes nothing, so it must not cause an undo step by
    // itself.
    if (s.replace_text.empty() && ca == cb) continue;
    ranges.emplace_back(ca, cb);
  }
  // Sorted from the end of the text, so that a replacement does not move the ranges still to be
  // done. Of ranges with the same start, the longer comes first.
  std::sort(ranges.begin(), ranges.end(), [](const auto& x, const auto& y) {
    return x.first != y.first ? x.first > y.first : x.second > y.second;
  });
  std::vector<std::pair<std::size_t, std::size_t>> kept;
  for (const auto& r : ranges) {
    // A range is kept only if it ends at or before the start of the one kept last; touching ranges
    // both stay, overlapping ones lose the earlier.
    if (kept.empty() || r.second <= kept.back().first) kept.push_back(r);
  }
  if (!kept.empty()) {
    ed::begin_undo_group(buffer, before);
    for (const auto& [a, b] : kept) ed::replace_range(buffer, a, b, s.replace_text);
    ed::end_undo_group(buffer, after);
  }
  // The length is read again because the edits changed it.
  ed::restore_selections(view, after, ed::len_chars(buffer));
}

std::optional<std::uint64_t> parse_goto_line(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. At 1844674407370955161 a next digit of 5 still fits
    // and gives UINT64_MAX; a 6 is refused.
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

void act_goto_line(EditorFindState& s, EditorView& view, const ed::EditorBuffer& buffer) {
  if (s.goto_text.find_first_not_of(" \t\r\n\f\v") == std::string::npos) return;
  if (const std::optional<std::uint64_t> line = parse_goto_line(s.goto_text)) {
    // Matters where size_t is narrower than 64 bits: the cast would otherwise drop high bits.
    // Raising to at least 1 makes "0" go to the first line.
    const std::uint64_t capped = std::min<std::uint64_t>(*line, SIZE_MAX);
    ed::goto_line(view, buffer, static_cast<std::size_t>(std::max<std::uint64_t>(capped, 1)));
  }
  s.goto_open = false;
  s.goto_text.clear();
}

void refresh_find_highlights(EditorFindState& s, EditorView& view, const ed::EditorBuffer& buffer) {
  if (s.find_open && !s.find_query.empty()) {
    auto matches = current_find_matches(s, buffer);
    const std::size_t count = matches->size();
    if (s.find_index > count - 1) s.find_index = 0;  // unsigned: an empty list never resets
    // With no matches the index is never below count, so no active match is set.
    view.active_find_match = s.find_index < count ? std::optional((*matches)[s.find_index]) : std::nullopt;
    view.find_matches = std::move(matches);
  } else {
    // A new empty list is made only if the view holds none or a non-empty one, so a closed bar
    // does not allocate on each refresh.
    if (!view.find_matches || !view.find_matches->empty()) view.find_matches = std::make_shared<const ed::FindMatches>();
    view.active_find_match.reset();
  }
}

std::string find_counter_text(const EditorFindState& s, std::size_t count) {
  // The index counts from 0 and the text from 1: index 2 of 3 reads "3/3".
  if (s.find_cache.error || count == 0) return "0/0";
  return std::to_string(s.find_index + 1) + "/" + std::to_string(count);
}

}  // namespace mossvane
