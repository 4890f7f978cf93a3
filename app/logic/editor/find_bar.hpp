// A text tab's find, replace and go-to-line state and its rules: the keys
// the tab reads before drawing (Ctrl+F, Ctrl+G, Escape, F3), stepping
// through matches, Replace and Replace all (one undo step, the selections
// carried through the edits), the go-to field's number, and the find
// highlights handed to the view. The tab container keeps one record per
// tab; nothing of it is saved.
//
// Interface thread only. Nothing fails: a bad pattern leaves its error in
// the cache and gives no matches; a bad line number closes the row.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "editor/buffer.hpp"
#include "editor/editor_view.hpp"
#include "editor/find.hpp"
#include "platform/frame_input.hpp"

namespace mossvane {

struct EditorFindState {
  bool find_open = false;
  bool find_focus = false;
  bool match_case = false;
  bool whole_word = false;
  bool use_regex = false;
  std::string find_query;
  std::string replace_text;
  std::size_t find_index = 0;
  editor::FindCache find_cache;
  bool goto_open = false;
  bool goto_focus = false;
  std::string goto_text;
};

editor::FindOptions find_options(const EditorFindState& state);
std::shared_ptr<const editor::FindMatches> current_find_matches(EditorFindState& state,
                                                                const editor::EditorBuffer& buffer);

// The tab's keys of this frame, read whatever widget has the focus.
void handle_find_keys(EditorFindState& state, EditorView& view, const editor::EditorBuffer& buffer,
                      const FrameInputList& input);

void step_find_match(EditorFindState& state, EditorView& view, const editor::EditorBuffer& buffer,
                     bool backwards);
void replace_current_match(EditorFindState& state, EditorView& view, editor::EditorBuffer& buffer,
                           const editor::FindMatches& matches);
void replace_all_matches(EditorFindState& state, EditorView& view, editor::EditorBuffer& buffer,
                         const editor::FindMatches& matches);

// An optional "+" and decimal digits, white space trimmed; none otherwise.
std::optional<std::uint64_t> parse_goto_line(std::string_view text);
// The row's action: does nothing on a blank text, else goes (when the
// number reads) and closes the row with its text emptied.
void act_goto_line(EditorFindState& state, EditorView& view, const editor::EditorBuffer& buffer);

// The highlights the view paints, after the bars and before the view.
void refresh_find_highlights(EditorFindState& state, EditorView& view, const editor::EditorBuffer& buffer);

// "N/M", or "0/0" with no match or after an error.
std::string find_counter_text(const EditorFindState& state, std::size_t match_count);

}  // namespace mossvane
