/*
 * Builds the ranked list behind the completion popup and writes an accepted item into the buffer.
 * open_completion_popup records the word start and prefix, then has rebuild_completion_candidates
 * score local and server items, merge them by label, sort them and cut the list. A later rebuild
 * can reuse the stored server list as long as the word start is unchanged. apply_completion reads
 * the word start from the view's popup, so that field must still describe the text left of the
 * caret when an item is accepted.
 */
#include "editor/completion.hpp"

#include <algorithm>
#include <tuple>

#include "base/utf8.hpp"
#include "editor/find.hpp"
#include "editor/lsp_edits.hpp"
#include "editor/motion.hpp"
#include "editor/selection.hpp"

namespace mossvane::editor {
namespace {

// Breaks ties between equal scores: the sort negates the weight, so other kinds (3) come before
// keywords (2), and those before plain words (1).
int kind_weight(CompletionKind kind) {
  switch (kind) {
    case CompletionKind::Text:
      return 1;
    case CompletionKind::Keyword:
      return 2;
    default:
      return 3;
  }
}

Json range_json(const lsp::LspRange& r) {
  Json out = Json::object();
  out["start"] = Json{{"line", r.start_line}, {"character", r.start_character}};
  out["end"] = Json{{"line", r.end_line}, {"character", r.end_character}};
  return out;
}

bool is_snippet_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The index just past the "}" that closes the "{" at `open`, counting
// nested braces; the text's size when it never closes.
std::size_t closing_brace(std::string_view s, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < s.size(); ++i) {
    // A backslash hides the next byte, so an escaped brace leaves the depth alone. For "{1:a{b}c}"
    // the depth goes 1, 2, 1, 0 and the result is 9.
    if (s[i] == '\\') {
      ++i;
      continue;
    }
    if (s[i] == '{') ++depth;
    if (s[i] == '}' && --depth == 0) return i + 1;
  }
  return s.size();
}

}  // namespace

CompletionItem new_completion_item(std::string label, CompletionKind kind, std::int32_t score) {
  CompletionItem item;
  // Copied before the next line moves the label away; in the other order this would read a
  // moved-from string.
  item.insert_text = label;
  item.label = std::move(label);
  item.kind = kind;
  item.score = score;
  return item;
}

void merge_completion_item(std::map<std::string, CompletionItem>& items, CompletionItem item) {
  const auto it = items.find(item.label);
  if (it == items.end()) {
    // The key needs its own copy because the item, label included, is moved into the same map
    // entry.
    std::string key = item.label;
    items.emplace(std::move(key), std::move(item));
  } else if (item.score > it->second.score) {
    it->second = std::move(item);
  }
}

void rebuild_completion_candidates(CompletionPopup& popup, const EditorBuffer& buffer, std::size_t caret) {
  (void)caret;
  std::map<std::string, CompletionItem> items;
  // A manual request with nothing typed skips the local sources, leaving just the server's list.
  if (!(popup.manual && popup.typed_prefix.empty())) {
    const CompletionContext context{buffer, popup.typed_prefix, popup.extension, popup.fuzzy};
    for (const auto& source : popup.sources) {
      if (!source) continue;
      for (CompletionItem& item : source->complete(context)) merge_completion_item(items, std::move(item));
    }
  }
  // The server's list belongs to the word it was requested for; once the word start differs, its
  // items are left out.
  if (popup.server_list_word_start && *popup.server_list_word_start == popup.word_start) {
    for (std::size_t i = 0; i < popup.server_list.size(); ++i) {
      const CompletionItem& server_item = popup.server_list[i];
      const std::string& filter = server_item.filter_text ? *server_item.filter_text : server_item.label;
      if (filter == popup.typed_prefix) continue;
      const FuzzyScore match = fuzzy_match_score(filter, popup.typed_prefix, popup.fuzzy);
      if (!match.matched) continue;
      // The stored list stays untouched, so the next rebuild can filter it again with a different
      // prefix.
      CompletionItem copy = server_item;
      // The server's own order costs up to 500 points: a match of 100 at index 3 gives 4097, at
      // index 700 it gives 3600. Local sources are merged first, so they keep their item when
      // scores are equal.
      copy.score = static_cast<std::int32_t>(match.score) -
                   static_cast<std::int32_t>(std::min<std::size_t>(i, 500)) + 4000;
      merge_completion_item(items, std::move(copy));
    }
  }
  std::vector<CompletionItem> ordered;
  ordered.reserve(items.size());
  for (auto& [label, item] : items) ordered.push_back(std::move(item));
  std::stable_sort(ordered.begin(), ordered.end(), [](const CompletionItem& a, const CompletionItem& b) {
    // Scores are widened before negation because the lowest 32-bit value has no positive
    // counterpart. Labels are unique after the merge, so the last field settles every remaining
    // tie.
    return std::tuple(-static_cast<std::int64_t>(a.score), -kind_weight(a.kind), a.label.size(), a.label) <
           std::tuple(-static_cast<std::int64_t>(b.score), -kind_weight(b.kind), b.label.size(), b.label);
  });
  if (ordered.size() > kMaxCompletionCandidates) ordered.resize(kMaxCompletionCandidates);
  popup.candidates = std::move(ordered);
}

void move_completion_selection(CompletionPopup& popup, std::int64_t step) {
  const auto n = static_cast<std::int64_t>(popup.candidates.size());
  if (n == 0) return;
  // The remainder keeps the sign of the dividend, hence the second addition of n. With 5 rows, row
  // 0 and step -1 give -1, then (5 - 1) % 5 = 4.
  const std::int64_t moved = (static_cast<std::int64_t>(popup.selected) + step) % n;
  popup.selected = static_cast<std::size_t>((n + moved) % n);
  popup.scroll_to_selected = true;
}

void open_completion_popup(CompletionPopup& popup, const EditorBuffer& buffer, std::size_t caret,
                           bool manual) {
  auto [word_start, prefix] = word_prefix_before(buffer, caret);
  if (manual) {
    popup.word_start = word_start;
    popup.typed_prefix = std::move(prefix);
    popup.keep_open = true;
    popup.manual = true;
    // Reads the word start, prefix and manual flag, so they are set first. A manual popup opens
    // even when no candidate was found.
    rebuild_completion_candidates(popup, buffer, caret);
    popup.open = true;
    popup.selected = 0;
    popup.scroll_to_selected = true;
    return;
  }
  if (prefix.empty() || (prefix[0] >= '0' && prefix[0] <= '9')) {
    popup.open = false;
    return;
  }
  popup.word_start = word_start;
  popup.typed_prefix = std::move(prefix);
  popup.keep_open = false;
  rebuild_completion_candidates(popup, buffer, caret);
  // The manual flag survives from an earlier manual request until the popup is closed, and keeps
  // an empty popup open while typing goes on.
  if (popup.candidates.empty() && !popup.manual) {
    popup.open = false;
    return;
  }
  popup.open = true;
  popup.selected = 0;
  popup.scroll_to_selected = true;
}

void close_completion_popup(CompletionPopup& popup) {
  popup.open = false;
  popup.keep_open = false;
  popup.manual = false;
  popup.candidates.clear();
  // The list and its word start go together; otherwise reopening at the same position would show
  // the old server items.
  popup.server_list.clear();
  popup.server_list_word_start.reset();
}

// Walks the text once, copying literal characters and skipping markers: "for ${1:i} in $2;"
// becomes "for i in ;".
std::string snippet_to_plain_text(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\\') {
      if (i + 1 < s.size()) {
        // Decoding finds the length of the escaped character, so a multi-byte one is copied whole.
        // A backslash at the very end is kept as text.
        std::size_t next = i + 1;
        (void)utf8_decode_next(s, next);
        out.append(s.substr(i + 1, next - i - 1));
        i = next;
      } else {
        out += '\\';
        ++i;
      }
      continue;
    }
    if (c != '$') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < s.size() && is_snippet_name_char(s[i + 1])) {
      i += 1;
      while (i < s.size() && is_snippet_name_char(s[i])) ++i;
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == '{') {
      std::size_t j = i + 2;
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
      if (j < s.size() && s[j] == ':') {
        const std::size_t close = closing_brace(s, i + 1);
        // Leaves the closing brace out of the placeholder. In "${1:i}" the colon is at 3 and close
        // is 6, so text_end is 5 and "i" is copied.
        const std::size_t text_end =
            close > j + 1 && close <= s.size() && s[close - 1] == '}' ? close - 1 : close;
        out.append(s.substr(j + 1, text_end - (j + 1)));
        i = close;
        continue;
      }
      // Forms without a colon right after the digits, such as "${1|a,b|}", are dropped up to the
      // first "}", or to the end of the text if there is none.
      const std::size_t brace = s.find('}', i + 2);
      i = brace == std::string_view::npos ? s.size() : brace + 1;
      continue;
    }
    ++i;  // a lone "$": dropped, the next char is read normally
  }
  return out;
}

void apply_completion(EditorViewCore& view, EditorBuffer& buffer, const CompletionItem& item) {
  struct Edit {
    std::string text;
    std::size_t start;
    std::size_t end;
    bool main;
    std::size_t order;
  };
  std::size_t caret = view.cursors.empty() ? 0 : view.cursors.front().selection.head;
  const std::vector<Selection> before = snapshot_selections(view);
  // The item's text edit takes precedence over insert_text. Snippet flattening applies to this
  // main text; additional edits are inserted as they are.
  std::string main_text = item.text_edit ? item.text_edit->new_text : item.insert_text;
  if (item.is_snippet) main_text = snippet_to_plain_text(main_text);
  std::vector<Edit> edits;
  if (item.text_edit) {
    const lsp::LspRange& r = item.text_edit->range;
    // Positions are converted before anything is replaced, since all ranges refer to the unedited
    // buffer.
    edits.push_back(Edit{main_text, utf16_position_to_char_index(buffer, r.start_line, r.start_character),
                         utf16_position_to_char_index(buffer, r.end_line, r.end_character), true, 0});
  } else {
    // The minimum keeps the range from running backwards when the caret sits before the recorded
    // word start.
    edits.push_back(Edit{main_text, std::min(view.completion.word_start, caret), caret, true, 0});
  }
  for (const lsp::CompletionTextEdit& extra : item.additional_edits) {
    const lsp::LspRange& r = extra.range;
    edits.push_back(
        Edit{extra.new_text, utf16_position_to_char_index(buffer, r.start_line, r.start_character),
             utf16_position_to_char_index(buffer, r.end_line, r.end_character), false, edits.size()});
  }
  // From the end of the document towards its start, so earlier positions
  // stay valid; edits at one position go in reverse list order, so that
  // their texts read in list order afterwards.
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
    return std::tuple(a.start, a.end, a.order) > std::tuple(b.start, b.end, b.order);
  });
  begin_undo_group(buffer, before);
  for (const Edit& e : edits) {
    const std::size_t len = len_chars(buffer);
    const std::size_t start = std::min(e.start, len);
    const std::size_t end = std::max(start, std::min(e.end, len));
    replace_range(buffer, start, end, e.text);
    const std::size_t inserted = char_count(e.text);
    if (e.main) {
      // Edits applied after this one start no later in the text, so they can shift the caret. If
      // the main edit leaves it at 16, inserting 20 characters at 0 moves it to 36.
      caret = start + inserted;
    } else if (start < caret) {
      if (caret < end) {
        // A caret inside a replaced range has no matching position any more, so it goes to the end
        // of the new text.
        caret = start + inserted;
      } else {
        caret = caret - (end - start) + inserted;
      }
    }
  }
  const std::size_t final_caret = std::min(caret, len_chars(buffer));
  // Set before the undo group ends, because the closing snapshot must hold the new caret. Multiple
  // cursors collapse into one here.
  view.cursors = {Cursor{caret_at(final_caret), {}}};
  end_undo_group(buffer, snapshot_selections(view));
  set_single_cursor(view, final_caret, final_caret, true);
}

Json completion_edit_json(const lsp::CompletionTextEdit& edit) {
  Json out = Json::object();
  out["newText"] = edit.new_text;
  // With an insert range present, the edit's ordinary range serves as the "replace" range.
  if (edit.insert_range) {
    out["insert"] = range_json(*edit.insert_range);
    out["replace"] = range_json(edit.range);
  } else {
    out["range"] = range_json(edit.range);
  }
  return out;
}

}  // namespace mossvane::editor
