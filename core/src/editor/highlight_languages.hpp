// What the editor's highlighting knows about languages: which names and file
// extensions select which of the 16 tree-sitter grammars, the highlights
// query each is coloured with, the colour of each highlight capture name in
// the dark and the light theme, and the incremental reparse shared by the
// highlight thread and the symbol completion source.
//
// Threads: any; everything here is constant tables and plain functions.
// Unknown names give none; nothing else fails.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/query.hpp"

namespace mossvane::editor {

// An 8-bit colour; alpha is always 255 for highlight colours.
struct HighlightColor {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
  friend bool operator==(const HighlightColor&, const HighlightColor&) = default;
};

// #RRGGBB at alpha 255.
constexpr HighlightColor rgb(std::uint32_t hex) {
  return HighlightColor{static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                        static_cast<std::uint8_t>(hex), 255};
}

// A coloured piece of one line: character offsets (Unicode scalar values)
// from the line's first character, end exclusive.
struct HighlightSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  HighlightColor color;
  friend bool operator==(const HighlightSpan&, const HighlightSpan&) = default;
};

// The canonical language of a name or extension ("rs" -> "rust", "xml" ->
// "html"); exact and case-sensitive. None for anything else.
std::optional<std::string_view> language_for_name(std::string_view name);

struct HighlightQueryLanguage {
  std::string name;  // canonical
  const TSLanguage* grammar = nullptr;
  std::string query;
};

// The grammar and highlights query of the 13 languages coloured by a plain
// highlights query; html, markdown and markdown_inline need injections and
// give none, as do unknown names.
std::optional<HighlightQueryLanguage> highlight_query_for_language(std::string_view name);

// The colour of a capture name that matches a row of the theme table exactly.
std::optional<HighlightColor> capture_color(std::string_view capture_name, bool dark);
// capture_color, cutting the name at its last "." until something matches.
std::optional<HighlightColor> capture_color_with_fallback(std::string_view capture_name, bool dark);

inline constexpr std::size_t kRecognisedHighlightCount = 27;
// The capture names the injection highlighter colours, in palette order.
extern const std::array<std::string_view, kRecognisedHighlightCount> kRecognisedHighlightNames;

// The colour of each recognised name (without fallback), or the theme's
// plain foreground where a name has none.
std::array<HighlightColor, kRecognisedHighlightCount> highlight_palette(bool dark);

struct TextPoint {
  std::uint32_t row = 0;
  std::uint32_t column = 0;  // bytes
  friend bool operator==(const TextPoint&, const TextPoint&) = default;
};

// {"\n" before the offset, bytes since the last "\n"}; the offset is clamped
// to the text.
TextPoint byte_to_point(std::string_view text, std::size_t byte_offset);

// The byte offset where each line of `text` starts, by the rope's line
// rule (breaks after LF, CR LF, a lone CR, VT, FF, NEL, LS and PS), in one
// pass: asking a rope for every line's start would decode the text again
// per line.
std::vector<std::size_t> line_start_bytes(std::string_view text);

// The one edit that turns `previous` into `next`: common prefix and suffix
// moved onto character boundaries of `previous`.
struct TextEdit {
  std::uint32_t start_byte = 0;
  std::uint32_t old_end_byte = 0;
  std::uint32_t new_end_byte = 0;
  friend bool operator==(const TextEdit&, const TextEdit&) = default;
};
TextEdit text_edit_between(std::string_view previous, std::string_view next);

// `line_start_bytes` of `next`, given those of the text before `edit` (which
// turned it into `next`): the starts before the edit are kept, those after
// it moved by it, and only the lines the edit touched are looked at again.
std::vector<std::size_t> moved_line_start_bytes(const std::vector<std::size_t>& previous_starts,
                                                const TextEdit& edit, std::string_view next);

struct Reparsed {
  TsTreePtr tree;  // null when the parse gave nothing
  std::string text;
};

// Parses `next` reusing `previous_tree` (parsed from `previous_text`) where
// the texts share a prefix and suffix; from scratch without a previous tree.
// The caller keeps both results for the next call. A parse cut short by
// `stop` gives no tree.
Reparsed reparse_incremental(TSParser* parser, TsTreePtr previous_tree, std::string_view previous_text,
                             std::string next, std::stop_token stop = {});

// Parses `text` (reusing `old` when given). Null when the parse fails or
// `stop` is triggered on the way; the parser is then reset, so its next
// parse starts afresh instead of resuming the abandoned one.
TsTreePtr parse_until_stopped(TSParser* parser, const TSTree* old, std::string_view text,
                              std::stop_token stop);

}  // namespace mossvane::editor
