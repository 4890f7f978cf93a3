// The completion popup's candidate list: local sources and the language
// server's last list scored, merged by label, ordered and cut to 80; moving
// the highlighted row; opening and closing the popup; and accepting an item
// (snippets flattened, its text edit and additional edits applied as one
// undo step, the caret after the inserted text).
//
// Threads: the interface thread. Nothing fails: positions are clamped.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "editor/buffer.hpp"
#include "editor/view.hpp"

namespace mossvane::editor {

inline constexpr std::size_t kMaxCompletionCandidates = 80;

struct CompletionContext {
  const EditorBuffer& document;
  // The text typed so far (may be empty).
  std::string_view prefix;
  // The file's extension, compared without regard to ASCII case.
  std::string_view extension;
  bool allow_subsequence = false;
};

// A local provider of completions (document words, keywords, tag names).
class CompletionSource {
 public:
  virtual ~CompletionSource() = default;
  virtual std::vector<CompletionItem> complete(const CompletionContext& context) = 0;
};

// An item whose insert text is a copy of the label and whose other parts
// (those a language server fills) are empty.
CompletionItem new_completion_item(std::string label, CompletionKind kind, std::int32_t score);

// Adds `item` under its label; a present label keeps its item unless the new
// score is strictly higher.
void merge_completion_item(std::map<std::string, CompletionItem>& items, CompletionItem item);

void rebuild_completion_candidates(CompletionPopup& popup, const EditorBuffer& buffer, std::size_t caret);
// Moves the highlighted row by `step`, wrapping around.
void move_completion_selection(CompletionPopup& popup, std::int64_t step);

void open_completion_popup(CompletionPopup& popup, const EditorBuffer& buffer, std::size_t caret,
                           bool manual);
void close_completion_popup(CompletionPopup& popup);

// A snippet as plain text: tab stops and choices dropped, placeholders kept.
std::string snippet_to_plain_text(std::string_view snippet);

// Puts an accepted item into the buffer as one undo step; the caret lands
// after the inserted text and the popup closes.
void apply_completion(EditorViewCore& view, EditorBuffer& buffer, const CompletionItem& item);

// The item's text edit in its JSON form, for a resolve request.
Json completion_edit_json(const lsp::CompletionTextEdit& edit);

}  // namespace mossvane::editor
