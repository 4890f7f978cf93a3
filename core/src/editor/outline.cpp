/*
 * Turns source text into a list of symbols by running a grammar's tags query over a tree-sitter
 * parse. The extension picks the grammar and query, tag_kind_map sorts the query's captures into
 * kinds, and tag_hit_of reduces each match to one name and kind. position_in then converts
 * tree-sitter's zero-based rows and byte columns to one-based lines and char columns.
 * extract_outline_symbols drives these steps, folds repeats into one entry, and returns an empty
 * list when a lookup, compile or parse fails.
 */
#include "editor/outline.hpp"

#include <algorithm>
#include <tuple>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "syntax/languages.hpp"
#include "syntax/shipped_queries.hpp"

namespace mossvane::editor {
namespace {

struct ExtensionRow {
  std::string_view extension;
  std::string_view grammar;
};

// Keys must be lower case, because the lookup lowers the extension before comparing.
constexpr ExtensionRow kTagExtensions[] = {
    {"c", "c"},
    {"h", "c"},
    {"cc", "cpp"},
    {"hh", "cpp"},
    {"cpp", "cpp"},
    {"cxx", "cpp"},
    {"hpp", "cpp"},
    {"hxx", "cpp"},
    {"c++", "cpp"},
    {"go", "go"},
    {"js", "javascript"},
    {"jsx", "javascript"},
    {"mjs", "javascript"},
    {"cjs", "javascript"},
    {"py", "python"},
    {"python", "python"},
    {"rs", "rust"},
    {"rust", "rust"},
    {"ts", "typescript"},
    {"tsx", "tsx"},
};

// tag_position over precomputed line starts.
TagPosition position_in(std::string_view text, const std::vector<std::size_t>& line_starts, std::uint32_t row,
                        std::uint32_t byte_column) {
  // A row past the last line gives column 1 of that row instead of failing.
  if (row >= line_starts.size()) return TagPosition{row + 1, 1};
  std::size_t start = line_starts[row];
  // Stops before the newline, so a byte column beyond the line is cut to its end.
  std::size_t end = row + 1 < line_starts.size() ? line_starts[row + 1] - 1 : text.size();
  std::size_t take = std::min<std::size_t>(byte_column, end - start);
  // Backs up from the middle of a multi-byte char to its first byte, so the count below sees whole
  // chars. For a line starting with "é", byte column 1 falls back to 0 and gives column 1, while
  // byte column 2 gives column 2.
  while (take > 0 && start + take < text.size() &&
         (static_cast<unsigned char>(text[start + take]) & 0xC0) == 0x80) {
    --take;
  }
  return TagPosition{row + 1, static_cast<std::uint32_t>(1 + utf8_count(text.substr(start, take)))};
}

// Holds at least the entry 0, even for empty text. A final newline adds a last, empty line that
// starts at text.size().
std::vector<std::size_t> line_starts_of(std::string_view text) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') starts.push_back(i + 1);
  }
  return starts;
}

}  // namespace

std::optional<TagsQueryText> tags_query_for_extension(std::string_view extension) {
  const std::string lower = ascii_lowered(extension);
  for (const ExtensionRow& row : kTagExtensions) {
    if (row.extension != lower) continue;
    std::string_view query = grammar_tags_query(row.grammar);
    const TSLanguage* grammar = language_by_name(row.grammar);
    // A listed extension still gives nothing when its grammar or its query is not available.
    if (query.empty() || grammar == nullptr) return std::nullopt;
    return TagsQueryText{grammar, query};
  }
  return std::nullopt;
}

CompletionKind tag_completion_kind(std::string_view suffix) {
  for (std::string_view name : {"function", "method", "macro"}) {
    if (suffix == name) return CompletionKind::Function;
  }
  for (std::string_view name : {"class", "struct", "enum", "union", "trait", "interface", "type"}) {
    if (suffix == name) return CompletionKind::Type;
  }
  for (std::string_view name : {"field", "property", "member"}) {
    if (suffix == name) return CompletionKind::Field;
  }
  for (std::string_view name : {"module", "namespace", "package"}) {
    if (suffix == name) return CompletionKind::Module;
  }
  // Any other suffix, the empty one included, counts as a variable.
  return CompletionKind::Variable;
}

EditorSymbolKind symbol_kind_of(CompletionKind kind) {
  switch (kind) {
    case CompletionKind::Function:
      return EditorSymbolKind::Function;
    case CompletionKind::Type:
      return EditorSymbolKind::Type;
    case CompletionKind::Module:
      return EditorSymbolKind::Module;
    case CompletionKind::Field:
      return EditorSymbolKind::Field;
    case CompletionKind::Variable:
      return EditorSymbolKind::Variable;
    // tag_completion_kind returns only the five kinds handled above, so Other arises only for
    // kinds from elsewhere.
    default:
      return EditorSymbolKind::Other;
  }
}

// Scans the whole text for line starts on each call; extract_outline_symbols builds that table
// once and calls position_in directly.
TagPosition tag_position(std::string_view text, std::uint32_t row, std::uint32_t byte_column) {
  return position_in(text, line_starts_of(text), row, byte_column);
}

std::optional<TagKindMap> tag_kind_map(const SyntaxQuery& query) {
  auto name = query.capture_id("name");
  // Without a "name" capture no match could be given a name, so the whole query is unusable here.
  if (!name) return std::nullopt;
  TagKindMap map;
  map.name_capture = *name;
  constexpr std::string_view kDefinition = "definition.";
  constexpr std::string_view kReference = "reference.";
  for (std::uint32_t i = 0; i < query.capture_count(); ++i) {
    std::string_view capture = query.capture_name(i);
    // "definition." is 11 chars long and "reference." 10, so both size tests ask for at least the
    // full prefix. A capture with neither prefix gets no entry, and tag_hit_of passes over it.
    if (capture.size() > 10 && capture.substr(0, kDefinition.size()) == kDefinition) {
      map.kinds[i] = TagCaptureKind{tag_completion_kind(capture.substr(kDefinition.size())), true};
    } else if (capture.size() >= 10 && capture.substr(0, kReference.size()) == kReference) {
      map.kinds[i] = TagCaptureKind{tag_completion_kind(capture.substr(kReference.size())), false};
    }
  }
  return map;
}

// Needs both a name and a kind from the same match. The hit points into match.captures, so it must
// not outlive the match.
std::optional<TagHit> tag_hit_of(const QueryMatchHit& match, const TagKindMap& kinds, std::string_view text) {
  const QueryCaptureHit* name = nullptr;
  std::optional<TagCaptureKind> kind;
  for (const QueryCaptureHit& capture : match.captures) {
    if (capture.capture_id == kinds.name_capture) {
      name = &capture;
    } else if (auto found = kinds.kinds.find(capture.capture_id); found != kinds.kinds.end()) {
      // A definition is final once found; a reference gives way to any later kind in the match.
      if (!kind || !kind->is_definition) kind = found->second;
    }
  }
  if (name == nullptr || !kind) return std::nullopt;
  const std::string_view name_text = text.substr(name->start_byte, name->end_byte - name->start_byte);
  // Counts chars, not bytes, so a one-letter name such as "é" is dropped although it takes two
  // bytes.
  if (utf8_count(name_text) < 2) return std::nullopt;
  return TagHit{name, name_text, *kind};
}

std::vector<OutlineSymbol> extract_outline_symbols(std::string_view extension, std::string_view path,
                                                   std::string_view text, std::size_t max) {
  std::vector<OutlineSymbol> symbols;
  // A max of 0 is treated as 1, since the limit is tested only after a symbol has been added.
  max = std::max<std::size_t>(max, 1);
  auto tags = tags_query_for_extension(extension);
  if (!tags || text.size() > kMaxTagsTextSize) return symbols;

  // Compiled once per thread and extension; a failed compile is not kept,
  // so the next call tries again.
  thread_local std::map<std::string, SyntaxQuery> cache;
  // The lowered key lets "RS" and "rs" share one compiled query; "cc" and "cpp" still get one
  // each.
  const std::string key = ascii_lowered(extension);
  auto cached = cache.find(key);
  if (cached == cache.end()) {
    auto compiled = SyntaxQuery::compile(tags->grammar, tags->query);
    if (!compiled.has_value()) return symbols;
    cached = cache.emplace(key, std::move(compiled.value())).first;
  }
  const SyntaxQuery& query = cached->second;
  auto kinds = tag_kind_map(query);
  if (!kinds) return symbols;
  TsTreePtr tree = parse_text(tags->grammar, text);
  if (!tree) return symbols;

  const std::vector<std::size_t> line_starts = line_starts_of(text);
  // Maps name and start position to an index in symbols. An index stays valid when the vector
  // grows, where a pointer would not.
  std::map<std::tuple<std::string, std::uint32_t, std::uint32_t>, std::size_t> listed;
  for (const QueryMatchHit& match : query_matches(query, tree.get(), text)) {
    const std::optional<TagHit> hit = tag_hit_of(match, *kinds, text);
    if (!hit) continue;
    const QueryCaptureHit* name = hit->name;
    const TagCaptureKind& kind = hit->kind;
    const std::string_view name_text = hit->name_text;
    TagPosition start = position_in(text, line_starts, name->start_row, name->start_column);
    TagPosition end = position_in(text, line_starts, name->end_row, name->end_column);
    auto key = std::make_tuple(std::string(name_text), start.line, start.column);
    if (auto seen = listed.find(key); seen != listed.end()) {
      OutlineSymbol& symbol = symbols[seen->second];
      // The same name can match as a reference first and as a definition later. The entry is then
      // upgraded in place and keeps its position in the list; a definition is never turned back.
      if (kind.is_definition && !symbol.is_definition) {
        symbol.is_definition = true;
        symbol.kind = symbol_kind_of(kind.kind);
      }
      continue;
    }
    // Runs before push_back, so symbols.size() is the index the new symbol will get.
    listed.emplace(std::move(key), symbols.size());
    symbols.push_back(OutlineSymbol{std::string(path), std::string(name_text), "tree-sitter", start.line,
                                    start.column, end.line, end.column, kind.is_definition,
                                    symbol_kind_of(kind.kind)});
    // Ends the scan at the limit, so later matches can no longer upgrade a listed reference.
    if (symbols.size() >= max) break;
  }
  return symbols;
}

}  // namespace mossvane::editor
