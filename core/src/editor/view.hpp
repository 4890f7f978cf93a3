// The editing half of an editor tab's view: carets and selections, the goal
// column, the one-shot reveal and blink requests, the completion popup's
// state, and the marks the key handler leaves for the language-server side
// and the tab container. The window's view embeds this record and adds its
// layout and painting state.
//
// Threads: the interface thread that owns the tab. Plain data; nothing fails.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor/buffer.hpp"
#include "lsp/records.hpp"

namespace mossvane::editor {

using lsp::CompletionItem;
using lsp::CompletionKind;

class CompletionSource;

struct Cursor {
  Selection selection;
  // Goal column of a vertical motion; lives only until the motion's
  // normalization.
  std::optional<std::uint64_t> preferred_column;
};

// The completion popup and the candidate list behind it.
struct CompletionPopup {
  // The local providers, in a fixed order.
  std::vector<std::shared_ptr<CompletionSource>> sources;
  // What the popup shows, at most 80.
  std::vector<CompletionItem> candidates;
  std::string typed_prefix;
  std::string extension;
  // Items of the last accepted server reply, scores reset to 0.
  std::vector<CompletionItem> server_list;
  std::size_t selected = 0;
  std::size_t word_start = 0;
  std::optional<std::size_t> server_list_word_start;
  bool open = false;
  bool keep_open = false;
  bool manual = false;
  bool list_incomplete = false;
  bool scroll_to_selected = false;
  bool fuzzy = false;
};

// Char offsets (within the line) where each visual row of a soft-wrapped
// line starts, from the view's cached layout; none when the line has no
// cached layout. The first start is 0.
using VisualRowStarts = std::function<std::optional<std::vector<std::size_t>>(std::size_t line)>;

struct EditorViewCore {
  // Never empty; the first is the primary cursor.
  std::vector<Cursor> cursors{Cursor{}};
  std::optional<std::uint64_t> preferred_column;
  bool reveal_caret = false;
  bool reveal_caret_horizontally = false;
  bool blink_reset = false;
  // The file's lower-case extension ("rs", "md", ...).
  std::string language;

  bool auto_pairs = true;
  // One tab, or "indent_width" spaces.
  std::string indent_unit = "    ";
  bool automatic_completion = true;
  // Lines in the viewport: the page size.
  std::size_t visible_line_count = 0;

  CompletionPopup completion;
  std::optional<CompletionItem> pending_accepted_item;
  std::optional<std::string> trigger_character;
  std::optional<std::string> signature_trigger;
  std::optional<lsp::LspSignatureHelp> signature_help;
  std::optional<std::string> typed_formatting_trigger;
  std::optional<std::pair<std::size_t, std::size_t>> pasted_range;
  std::string ime_preedit;
  bool ime_active = false;

  // Set by the window for markdown files laid out with soft wrap.
  VisualRowStarts visual_row_starts;
};

}  // namespace mossvane::editor
