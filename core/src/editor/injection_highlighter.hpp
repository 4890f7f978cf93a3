// Colours a whole document with tree-sitter, following language injections:
// code blocks inside Markdown, scripts and styles inside HTML, tagged
// templates inside JavaScript, macro bodies inside Rust, each coloured with
// its own language's queries, nested as deep as the document nests them.
// The C runtime has no highlighting library, so the iteration is ours: each
// layer's captures are painted into one colour slot per byte, an inner
// capture over the capture enclosing it and an injected layer over its
// host, so a byte takes the innermost highlight. After a change of the
// text only the root layer is reparsed, from the first changed byte (its
// tree is kept; a long Markdown document's block layer is kept in pieces
// cut at headings, and only the pieces the change reaches are parsed
// again); a line range is coloured from the layers that meet it (an
// injected layer's tree is kept while the text before its end stays the
// same), and answered from a per-line cache until the text changes again.
// The spans are those a whole-document pass would give.
//
// Threads: one owner thread per instance. Nothing reports an error: a query
// that does not compile drops its language, an unknown name selects
// nothing, and a failed parse leaves the lines it had reached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/rope.hpp"
#include "editor/highlight_languages.hpp"

namespace mossvane::editor {

class InjectionHighlighter {
 public:
  // No languages; the dark palette; dirty.
  InjectionHighlighter();
  // Copies share the compiled (immutable) language configurations.
  InjectionHighlighter(const InjectionHighlighter&);
  InjectionHighlighter& operator=(const InjectionHighlighter&);
  InjectionHighlighter(InjectionHighlighter&&) noexcept;
  InjectionHighlighter& operator=(InjectionHighlighter&&) noexcept;
  ~InjectionHighlighter();

  // Stores a language under `name` (replacing an older one), unless a query
  // does not compile. `injections` may be empty.
  void add_highlight_language(std::string_view name, const TSLanguage* grammar, std::string_view highlights,
                              std::string_view injections);
  // Whether language_for_name(name) is a stored language.
  bool has_highlight_language(std::string_view name) const;
  void select_highlight_language(std::string_view name);
  std::optional<std::string> selected_language() const;
  // A change of flag swaps the palette and marks the cache dirty.
  void set_highlight_dark(bool dark);
  // The size of the pieces the block layer of a Markdown document is parsed
  // in, each cut at a heading where the block grammar starts afresh, so
  // that an edit reparses only the piece it lands in; 0 parses it whole.
  // A change forgets the last parse.
  void set_markdown_piece_bytes(std::uint32_t bytes);
  // The owner's mark that the text changed.
  void mark_dirty() { dirty_ = true; }
  bool is_dirty() const { return dirty_; }

  // The spans of lines [first_line, min(end_line, lines of the text)),
  // catching up with the text first when dirty. Work cut short by `stop`
  // answers nothing and leaves the highlighter dirty.
  std::vector<std::vector<HighlightSpan>> highlight_lines_injected(const Rope& text, std::size_t first_line,
                                                                   std::size_t end_line,
                                                                   std::stop_token stop = {});

  struct Config;

 private:
  // Brings the parse up to `text` (the root layer reparsed from the first
  // changed byte); false when `stop` cut it short.
  bool refresh(const Rope& text, std::stop_token stop);
  // Colours lines [first, end) from the layers that meet them; false when
  // `stop` cut it short.
  bool colour_lines(std::size_t first, std::size_t end, std::stop_token stop);

  std::map<std::string, std::shared_ptr<const Config>, std::less<>> configs_;
  std::array<HighlightColor, kRecognisedHighlightCount> palette_;
  std::optional<std::string> selected_;
  bool dark_ = true;
  bool dirty_ = true;
  std::uint32_t piece_bytes_;
  // The parse of the last text (its trees, injection sites and coloured
  // lines); belongs to this instance alone, never shared by copies.
  struct ParseState;
  std::unique_ptr<ParseState> parse_;
  // Carries the injected layers of the last text over `edit` into `next`.
  static void keep_layers_across(ParseState& p, const TextEdit& edit, std::string_view next);
  // Parses the root layer of `next` in pieces, keeping the pieces of the
  // last text that `edit` did not reach; false when `stop` cut it short or
  // a parse failed.
  bool reparse_pieces(ParseState& p, std::string_view next, const std::optional<TextEdit>& edit,
                      std::stop_token stop) const;
};

// An injection highlighter holding all 16 languages with their shipped
// queries (typescript and tsx get the combined JavaScript and TypeScript
// highlights; cpp the C++ query alone). The queries are compiled once per
// process; every highlighter made here shares them.
InjectionHighlighter new_injection_highlighter();

// The recognised name a capture name is highlighted as: each dot-separated
// part of the recognised name occurs among the capture's parts; the one with
// the most parts wins, the earlier on a tie. None when no name fits.
std::optional<std::size_t> recognised_highlight_for(std::string_view capture_name);

}  // namespace mossvane::editor
