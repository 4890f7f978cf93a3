// The result parsers: a server's loosely typed reply JSON into the editor's
// records (completion items, hover, signature help, locations and symbols,
// folding ranges, code actions, diagnostics). Every parser is lenient: one
// bad element is skipped, a field of the wrong type takes its default, an
// unusable top-level value gives the empty result.
//
// URIs a server sends are normalised (`normalize_server_uri`) so that a file
// the server names with escapes the client does not write ("%2B" for "+",
// "%40" for "@", UTF-8 escapes) is still matched to its document.
//
// Threads: pure functions; any thread. Nothing fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "lsp/edits.hpp"
#include "lsp/records.hpp"

namespace mossvane::lsp {

inline constexpr std::size_t kMaxLocations = 200;
inline constexpr std::size_t kMaxSymbols = 200;
inline constexpr std::size_t kMaxFoldingRanges = 200;

// `path_to_uri(uri_to_path(uri))` when the URI names a file; else unchanged.
std::string normalize_server_uri(std::string_view uri);

// Normalises every document URI of a WorkspaceEdit in place ("changes" keys,
// "documentChanges" text documents and file operations).
void normalize_workspace_edit_uris(Json& edit);

struct LspCompletionList {
  std::vector<LspCompletionItem> items;
  bool is_incomplete = false;
};

LspCompletionList parse_completion_list(const Json* result);
std::optional<LspCompletionItem> parse_completion_item(const Json* value);
std::optional<CompletionTextEdit> parse_completion_text_edit(const Json* value);
CompletionKind completion_kind_from_lsp(const Json* kind);

std::optional<LspHover> parse_hover(const Json* result);
std::optional<std::string> hover_part_text(const Json& part);

std::optional<LspSignatureHelp> parse_signature_help(const Json* result);

std::vector<LspLocation> parse_locations(const Json* result);
std::optional<LspLocation> parse_location(const Json* value);
SymbolClass symbol_class_from_lsp(const Json* kind);

// `document_uri` is the requested document for document-symbol replies and
// empty for workspace-symbol replies.
std::vector<LspLocation> parse_symbols(const Json* result, std::string_view document_uri);
void flatten_document_symbols(const Json& symbol, std::string_view document_uri,
                              std::vector<LspLocation>& out);

std::vector<LspFoldingRange> parse_folding_ranges(const Json* result);

std::vector<CodeAction> parse_code_actions(const Json* result);

std::optional<LspDiagnostic> parse_diagnostic(const Json* value, std::string_view document_uri);
// "error", "warning", "information", "hint" or "unknown".
std::string_view diagnostic_severity_name(std::uint8_t severity);

}  // namespace mossvane::lsp
