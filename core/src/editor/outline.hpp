// Outline symbols without a language server: the named definitions and
// references of a source file, found with the grammars' published tags
// queries (C, C++, Go, JavaScript, Python, Rust, TypeScript; TSX files use
// the TypeScript query with the TSX grammar).
//
// Threads: any; each thread keeps its own cache of compiled tags queries.
// Every failure (unsupported extension, oversized text, a query that does
// not compile, a failed parse) gives an empty list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/records.hpp"
#include "syntax/query.hpp"

namespace mossvane::editor {

using lsp::CompletionKind;
using lsp::EditorSymbolKind;

// Texts longer than this are never parsed for symbols.
inline constexpr std::size_t kMaxTagsTextSize = 2'000'000;

struct OutlineSymbol {
  std::string path;
  std::string name;
  std::string source = "tree-sitter";
  std::uint32_t line = 0;        // 1-based
  std::uint32_t column = 0;      // 1-based, in characters
  std::uint32_t end_line = 0;    // 1-based
  std::uint32_t end_column = 0;  // 1-based, just after the name
  bool is_definition = false;
  EditorSymbolKind kind = EditorSymbolKind::Other;
  friend bool operator==(const OutlineSymbol&, const OutlineSymbol&) = default;
};

struct TagsQueryText {
  const TSLanguage* grammar = nullptr;
  std::string_view query;
};

// The grammar and tags query of an extension (ASCII lower-cased first).
std::optional<TagsQueryText> tags_query_for_extension(std::string_view extension);

// The kind of what follows "definition." or "reference." in a capture name.
CompletionKind tag_completion_kind(std::string_view suffix);
EditorSymbolKind symbol_kind_of(CompletionKind kind);

struct TagPosition {
  std::uint32_t line = 0;    // row + 1
  std::uint32_t column = 0;  // 1 + characters before the byte column
  friend bool operator==(const TagPosition&, const TagPosition&) = default;
};
TagPosition tag_position(std::string_view text, std::uint32_t row, std::uint32_t byte_column);

// How a tags query's captures read: the "name" capture, and for each
// "definition." / "reference." capture its kind and whether it defines.
struct TagCaptureKind {
  CompletionKind kind = CompletionKind::Variable;
  bool is_definition = false;
};
struct TagKindMap {
  std::uint32_t name_capture = 0;
  std::map<std::uint32_t, TagCaptureKind> kinds;
};
// None when the query has no "name" capture.
std::optional<TagKindMap> tag_kind_map(const SyntaxQuery& query);

// What one match of a tags query over `text` tags: its "name" capture, that
// capture's text and its kind (a definition capture wins over a reference
// one). None when either capture is missing or the name is shorter than two
// characters.
struct TagHit {
  const QueryCaptureHit* name = nullptr;
  std::string_view name_text;
  TagCaptureKind kind;
};
std::optional<TagHit> tag_hit_of(const QueryMatchHit& match, const TagKindMap& kinds, std::string_view text);

// The symbols of `text`, in the order found, at most `max` (at least 1).
std::vector<OutlineSymbol> extract_outline_symbols(std::string_view extension, std::string_view path,
                                                   std::string_view text, std::size_t max);

}  // namespace mossvane::editor
