// The code-intelligence tools: `Diagnostics`, `DocumentSymbols` and
// `WorkspaceSymbols` answer from the editor's snapshot (`EditorIntelligence`
// of the tool context) as pretty JSON; `Definition` and `References`
// navigate from a file position through the snapshot and, when it cannot
// answer and a symbol name is known, fall back to an identifier-level text
// search over the repository index (clearly labelled as such). Without an
// editor (headless contexts) the snapshot tools say so in an "unavailable"
// answer rather than pretend there is nothing.
//
// Threads: the calling tool's thread; no state between calls.
// Failures: the "needs either" texts of the navigation tools, a refused
// fallback scope, a cancelled run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "tools/context.hpp"

namespace mossvane {

// "fn|struct|enum|trait|impl|class|def|func|function|type|interface|
// namespace|module|mod|const|static|record|val|var|let"
extern const std::string_view kDeclarationKeywords;

// The symbol as a literal piece of a PCRE2 pattern.
std::string regex_escape(std::string_view text);

// Identifier-level search for declaration sites of `symbol` (at most 25).
// `scope` is the raw `path` argument, none in position mode.
ToolResult definition_fallback(const std::string& symbol, const std::optional<std::string>& scope,
                               const ToolContext& context);
// Identifier-level search for the lines that name `symbol` as a whole word;
// `arguments` gives `max` (default 80, 1..400).
ToolResult references_fallback(const std::string& symbol, const std::optional<std::string>& scope,
                               const Json& arguments, const ToolContext& context);

ToolResult diagnostics_tool(const Json& arguments, const ToolContext& context);
ToolResult document_symbols_tool(const Json& arguments, const ToolContext& context);
ToolResult workspace_symbols_tool(const Json& arguments, const ToolContext& context);
ToolResult definition_tool(const Json& arguments, const ToolContext& context);
ToolResult references_tool(const Json& arguments, const ToolContext& context);

}  // namespace mossvane
