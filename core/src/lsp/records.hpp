// The records the editor takes from language-server replies: completion
// items (the editor adds its score), diagnostics, locations and symbols,
// hover text, signature help, folding ranges and code actions. The result
// parsers that fill them live with the language-server client.
//
// Threads: plain values; any thread. Nothing here fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "lsp/edits.hpp"

namespace mossvane::lsp {

// The editor's class of a completion candidate (also what the local
// completion sources produce). The numbers are stored and compared.
enum class CompletionKind : std::uint8_t {
  Text = 0,
  Keyword = 1,
  Function = 2,
  Type = 3,
  Variable = 4,
  Field = 5,
  Module = 6,
  Snippet = 7,
};

// The editor's class of a symbol, shared by outline symbols and
// language-server symbols.
enum class EditorSymbolKind : std::uint8_t {
  Function = 0,
  Type = 1,
  Module = 2,
  Field = 3,
  Variable = 4,
  Constant = 5,
  Other = 8,
};
using SymbolClass = EditorSymbolKind;

struct CompletionTextEdit {
  std::string new_text;
  // The range the item replaces.
  LspRange range;
  // Only an insert/replace edit has one.
  std::optional<LspRange> insert_range;
  friend bool operator==(const CompletionTextEdit&, const CompletionTextEdit&) = default;
};

// One completion candidate, from a server or from a local source.
struct CompletionItem {
  std::string label;
  std::string insert_text;
  CompletionKind kind = CompletionKind::Text;
  std::optional<CompletionTextEdit> text_edit;
  std::vector<CompletionTextEdit> additional_edits;
  std::vector<std::string> commit_characters;
  bool is_snippet = false;
  std::optional<std::string> sort_text;
  std::optional<std::string> filter_text;
  std::optional<std::string> detail;
  std::optional<std::string> documentation;
  std::optional<Json> data;
  // The editor's rank; higher wins where two candidates share a label.
  std::int32_t score = 0;
};
using LspCompletionItem = CompletionItem;

struct LspLocation {
  std::string uri;
  std::string name;
  std::optional<std::string> container;
  LspRange range;
  SymbolClass symbol_class = SymbolClass::Other;
};

struct LspFoldingRange {
  std::uint32_t start_line = 0;
  std::uint32_t end_line = 0;
};

struct LspHover {
  std::string text;
  std::optional<LspRange> range;
};

struct LspSignatureHelp {
  std::string label;
  std::optional<std::string> documentation;
  std::vector<std::string> parameters;
  std::optional<std::uint32_t> active_parameter;
  // Byte offsets of the active parameter inside `label`.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> active_span;
};

struct CodeAction {
  std::string title;
  std::optional<std::string> kind;
  std::optional<Json> edit;
  std::optional<Json> command;
  bool is_preferred = false;
};

// Severity bytes: 0 error, 1 warning, 2 information, 3 hint, 4 unknown.
struct LspDiagnostic {
  std::string uri;
  std::string message;
  LspRange range;
  std::uint8_t severity = 4;
  std::optional<std::string> code;
  std::optional<std::string> source;
};

}  // namespace mossvane::lsp
