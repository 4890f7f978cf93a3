// Core tool definitions: orientation, navigation, search and structural edits
// (RepoMap .. EditSymbol).
#include "catalog/defs_internal.hpp"
#include "catalog/schema_builders.hpp"

namespace mossvane::tool_defs {
namespace {

using namespace tool_schema;

// Texts shared by several properties.
constexpr std::string_view kNavPath =
    "Workspace-relative file path for semantic navigation, or an optional subdirectory for the fallback "
    "symbol "
    "search.";
constexpr std::string_view kNavLine = "1-based line number for semantic navigation.";
// Same offset as the line text: the start of a line is column 1 here and character 0 in the
// Language Server Protocol.
constexpr std::string_view kNavColumn = "1-based column number for semantic navigation.";
// Shared by DocumentSymbols and WorkspaceSymbols. The range and the default exist only as words:
// num receives no numeric bound here, so editing this text changes what the caller reads, not a
// limit.
constexpr std::string_view kSymbolMax = "Optional. Maximum number of symbols (1-200). Default 80.";
// Kept apart from kNavPath because the meaning differs. Callers and Callees take a file or a
// subdirectory that narrows the walk, while the navigation tools first need the file that the
// position lies in.
constexpr std::string_view kCallPath = "Optional. File or subdirectory to search. Default: workspace.";
// The backticked `symbol` is the literal property key in the Callers and Callees schemas, so
// renaming that key means changing this text and the column text too.
constexpr std::string_view kCallLine = "Optional 1-based line from which `symbol` is inferred.";
constexpr std::string_view kCallColumn = "Optional 1-based column from which `symbol` is inferred.";
// Not interchangeable with kSymbolMax: this one promises 1-80 rows with a default of 40, the other
// 1-200 symbols with a default of 80.
constexpr std::string_view kCallMax = "Optional. Maximum number of path:line rows (1-80). Default 40.";

// Adjacent string literals are joined at compile time with nothing between them, so every fragment
// but the last must end in a space. Without the one after "yourself", the text would read
// "yourselfin an unfamiliar codebase".
constexpr std::string_view kRepoMapDescription =
    "Ranked outline of the whole repository: for each source file, its top-level declarations (functions, "
    "structs, classes, types and the like). Files are ranked by a cheap graph of definitions and references "
    "(incoming references, PageRank-lite), then by their number of symbols. Use this first to orient "
    "yourself "
    "in an unfamiliar codebase, before reading single files. The output is budgeted; `path` narrows it to a "
    "subtree.";

// States a two-step protocol: try the position first, then pass `symbol` once the tool reports
// that navigation is unavailable. The value mode=semantic_lsp is what lets the caller tell a
// semantic result from the identifier-level one, so it has to match the returned JSON exactly.
constexpr std::string_view kDefinitionDescription =
    "Go to definition from a source position. Given `path`, `line` and `column`, uses the editor's semantic "
    "(language-server) navigation when it is available and returns structured JSON with mode=semantic_lsp. "
    "When language-server navigation is unavailable the tool says so; you may then pass `symbol` to use the "
    "clearly labelled identifier-level fallback, a search for the declaration.";

// Mirrors the Definition text on position, mode and fallback; a change to that protocol belongs in
// both. The added rule about renames and signature changes is an instruction to the model, and
// nothing in this definition enforces it.
constexpr std::string_view kReferencesDescription =
    "Find references from a source position. Given `path`, `line` and `column`, uses the editor's semantic "
    "(language-server) navigation when it is available and returns structured JSON with mode=semantic_lsp. "
    "ALWAYS use this before renaming a function or type or changing its signature. When language-server "
    "navigation is unavailable the tool says so; you may then pass `symbol` to use the clearly labelled "
    "identifier-level fallback, a search for usages.";

// Separates "no diagnostics" from "could not ask": an empty list counts as a clean result only
// when status is not unavailable. The truncated field does the same for a list cut short by `max`.
constexpr std::string_view kDiagnosticsDescription =
    "Query the snapshot of diagnostics held by the desktop editor and its language servers, for one file or "
    "the whole workspace. Returns bounded structured JSON with status, reason, diagnostics, and truncated. "
    "When the editor or language-server link is unavailable (a headless context, no open workspace, or no "
    "provider), it returns status=unavailable instead of pretending that there are no errors.";

// Names the result fields as plain text, so a renamed field in the JSON has to be renamed here by
// hand. The same symbol field list appears in the WorkspaceSymbols text.
constexpr std::string_view kDocumentSymbolsDescription =
    "Query the desktop editor's symbol snapshot (tree-sitter and language servers) for the outline of one "
    "document. Returns bounded structured JSON with status, reason, symbols and truncated; each symbol has "
    "name, kind, file_path, range, is_definition, source. Without `path`, returns the symbols of all "
    "documents "
    "currently indexed or open. When editor intelligence is unavailable it returns status=unavailable with a "
    "reason.";

// Differs from DocumentSymbols in its filter: this one narrows by symbol name through `query`, the
// other by file through `path`. Both describe the same snapshot and the same unavailable status.
constexpr std::string_view kWorkspaceSymbolsDescription =
    "Query the desktop editor's workspace symbol snapshot (tree-sitter and language servers); `query` "
    "searches "
    "symbol names across the indexed or open files. Returns bounded structured JSON with status, reason, "
    "symbols (name, kind, file_path, range, is_definition, source) and truncated. When editor intelligence "
    "is "
    "unavailable it returns status=unavailable with a reason.";

// Gives two ways to name the target: `symbol` directly, or a position from which it is inferred.
// Tool names such as References, ChangeImpact and RepoMap are embedded as text, so renaming one of
// those tools means updating this description as well.
constexpr std::string_view kCallersDescription =
    "Tree-sitter call edges: the functions that call this symbol. Returns a bounded list of path:line rows "
    "and "
    "never dumps a graph into the prompt. This is neither the identifier-level References or ChangeImpact "
    "nor "
    "RepoMap; RepoMap stays the cheap step that outlines files for orientation. Pass `symbol`, or `path`, "
    "`line` and `column` from which the symbol is inferred; an optional `path` narrows the walk.";

// The opposite direction of Callers: if a() calls b(), asking Callers about b yields a, and asking
// Callees about a yields b. The rest of the wording runs parallel, so edits to one usually belong
// in the other.
constexpr std::string_view kCalleesDescription =
    "Tree-sitter call edges: the functions that this symbol calls. Returns a bounded list of path:line rows "
    "and never dumps a graph into the prompt. This is neither the identifier-level References or "
    "ChangeImpact "
    "nor RepoMap. Pass `symbol`, or `path`, `line` and `column` from which the symbol is inferred; an "
    "optional "
    "`path` narrows the walk.";

// Warns that the counts are upper hints. Since the definition itself is counted, a function
// defined once and called from two places reads as 3, and an unrelated symbol of the same name
// raises it further.
constexpr std::string_view kChangeImpactDescription =
    "Blast radius of the current change: which source symbols the diff touched and, for each, how many other "
    "sites refer to it. Use it after editing (before finishing) to catch callers you may have broken, or "
    "before a risky edit to gauge the fan-out. By default diffs the working tree against HEAD; `base` gives "
    "another ref or a range (e.g. origin/main, HEAD~3). Matching is identifier-level and whole-word, like "
    "the "
    "References fallback: the counts include the definition and may include unrelated symbols of the same "
    "name, so high counts mean \"go verify these\", not exact call edges; Callers and Callees give "
    "tree-sitter "
    "call edges. Read-only.";

// `path` carries two kinds of value, a workspace location or a stored tool result. The text says
// that a bad handle is an explicit error, so that it is not mistaken for a search without matches.
constexpr std::string_view kGrepDescription =
    "Search file contents by regular expression (up to 100 matches). `path` also accepts a tool-result "
    "handle "
    "(or handle:trh_…), which is resolved without dumping the whole stored result. An expired or "
    "never-issued "
    "handle is an explicit error.";

// Steers the choice between overlapping tools: concepts come here, exact identifiers go to Grep or
// Symbols, and orientation goes to RepoMap. The closing advice matters because a ranked snippet is
// only a pointer to a span, not the span itself.
constexpr std::string_view kCodeSearchDescription =
    "Semantic search over the workspace's source for conceptual questions (e.g. \"where is the auth "
    "middleware?\"). An everyday search — always advertised, not behind LoadTools. Chunks files, ranks the "
    "chunks by embedding similarity and returns path:line citations, each with a short snippet. It never "
    "dumps "
    "an index into the prompt: call the tool instead. For exact identifiers use Grep or Symbols; use RepoMap "
    "first for orientation. Not a substitute for reading the span: Read the cited lines before relying on "
    "them.";

// Limits the tool to Rust definitions in .rs files, so an empty result says nothing about code in
// other languages. The default of 40 and the clamp to 1..=200 are repeated in the `limit` property
// below and must stay equal.
constexpr std::string_view kSymbolsDescription =
    "FIRST CHOICE for locating code: finds by name where a Rust item is defined, without reading whole files "
    "or shelling out to grep or a scripting language. Scans the workspace's .rs files once (skipping target/ "
    "and .git) for definitions of the kinds fn, struct, enum, trait, impl, type, const, static, and "
    "macro_rules!. Returns up to `limit` ranked matches (default 40, clamped to 1..=200), each as "
    "relative/path.rs:LINE: <signature>; the optional `path` is a workspace-relative glob filter. Jump to a "
    "symbol with this tool, then read just that section with Read and offset= — far cheaper than reading the "
    "whole file, since tool output dominates the context budget.";

// Presents the tool as the second step after Symbols: one finds the line, this one returns the
// whole braced span. Doc comments and attributes are part of that span.
constexpr std::string_view kReadSymbolDescription =
    "Read the source of one Rust item by name — the body of the function, struct, impl or the like, not the "
    "whole file. Far cheaper than Read when you want to edit one item: it matches the braces of the "
    "definition "
    "(skipping comments and strings) and returns just that span, with its doc comments and attributes, with "
    "line numbers. Use it after Symbols, or instead of a full Read, when you know which symbol you need to "
    "see "
    "or edit. `name` is the item's name; the optional `path` is a workspace-relative glob that disambiguates "
    "duplicates.";

// The item is found by name and not by context lines, hence two stated conditions: `replacement`
// must define the same `name`, and an ambiguous name is refused until `path` singles out one file.
constexpr std::string_view kEditSymbolDescription =
    "Replace a whole item of the Rust source by name — a drift-proof structural edit. Unlike Edit and "
    "ApplyPatch it does not match surrounding context lines, so it cannot fail because the file shifted, and "
    "it never edits inside comments or strings: it matches the braces of the named item and swaps that span. "
    "`replacement` is the item's full new source and must itself define `name`. An ambiguous name is "
    "refused; "
    "pass `path` then. Use it to rewrite the body of a function or impl.";

}  // namespace

// Appends to `out` without clearing it or looking for existing names, so a second call on the same
// vector adds the same tools again. The entries keep the order written here. push_back may
// reallocate, so references into the vector taken before the call can be invalidated.
void add_code_tools(std::vector<ToolDefinition>& out) {
  out.push_back(function_tool_definition(
      "RepoMap", kRepoMapDescription,
      object_schema({
          {"path",
           str("Optional. Subdirectory (relative to the root) to map. Default: the whole workspace.")},
          {"max_files", num("Optional. Maximum number of files listed (1-400). Default 60.")},
          {"max_chars", num("Optional. Output budget in characters. Default 12000.")},
      })));

  // No second list goes to object_schema, because no single property is needed in every case: the
  // caller may give a position or only `symbol`.
  out.push_back(function_tool_definition(
      "Definition", kDefinitionDescription,
      object_schema({
          {"path", str(kNavPath)},
          {"line", num(kNavLine)},
          {"column", num(kNavColumn)},
          {"symbol",
           str("Optional fallback identifier to locate when semantic navigation is unavailable. If "
               "omitted but path, line and column are given, the tool tries to infer the identifier "
               "at that position.")},
          {"max", num("Optional. Maximum number of semantic definitions returned (1-200). Default 25.")},
      })));

  // Same property keys as Definition, so a caller can reuse the arguments of one for the other.
  // Only the meaning and default of `max` differ: 80 occurrences here, 25 definitions there.
  out.push_back(function_tool_definition(
      "References", kReferencesDescription,
      object_schema({
          {"path", str(kNavPath)},
          {"line", num(kNavLine)},
          {"column", num(kNavColumn)},
          {"symbol",
           str("Optional fallback identifier to find when semantic navigation is unavailable. If "
               "omitted but path, line and column are given, the tool tries to infer the identifier "
               "at that position.")},
          {"max", num("Optional. Maximum number of occurrences returned or listed. Default 80.")},
      })));

  // Both properties are optional, so an empty argument object is a valid request for the whole
  // workspace.
  out.push_back(function_tool_definition(
      "Diagnostics", kDiagnosticsDescription,
      object_schema({
          {"path",
           str("Optional. Workspace-relative file path to filter the diagnostics by. Omit for all known "
               "diagnostics of the workspace.")},
          {"max", num("Optional. Maximum number of diagnostics returned (1-200). Default 80.")},
      })));

  out.push_back(function_tool_definition(
      "DocumentSymbols", kDocumentSymbolsDescription,
      object_schema({
          {"path", str("Optional. Workspace-relative file path that limits the symbols to one document.")},
          {"max", num(kSymbolMax)},
      })));

  out.push_back(function_tool_definition("WorkspaceSymbols", kWorkspaceSymbolsDescription,
                                         object_schema({
                                             {"query", str("Optional substring filter on symbol names.")},
                                             {"max", num(kSymbolMax)},
                                         })));

  // `path`, `line`, `column` and `max` use the same constants as Callees, which keeps the two
  // schemas identical apart from the `symbol` text.
  out.push_back(
      function_tool_definition("Callers", kCallersDescription,
                               object_schema({
                                   {"symbol", str("Function, method or macro name whose callers you want.")},
                                   {"path", str(kCallPath)},
                                   {"line", num(kCallLine)},
                                   {"column", num(kCallColumn)},
                                   {"max", num(kCallMax)},
                               })));

  out.push_back(
      function_tool_definition("Callees", kCalleesDescription,
                               object_schema({
                                   {"symbol", str("Function whose body is walked for outgoing calls.")},
                                   {"path", str(kCallPath)},
                                   {"line", num(kCallLine)},
                                   {"column", num(kCallColumn)},
                                   {"max", num(kCallMax)},
                               })));

  // `base` takes a single ref or a range as one string. For example, HEAD~3 starts the comparison
  // three first-parent commits back, which also brings in changes already committed since then.
  out.push_back(function_tool_definition(
      "ChangeImpact", kChangeImpactDescription,
      object_schema({
          {"base", str("Optional git ref or range to diff against (e.g. origin/main, HEAD~3). Default: the "
                       "uncommitted working tree against HEAD.")},
      })));

  // The second list passed to object_schema names the properties a call must supply. Its strings
  // have to match keys of the first list exactly; a misspelt one would demand a property that is
  // not described.
  out.push_back(function_tool_definition(
      "Grep", kGrepDescription,
      object_schema(
          {
              {"pattern", typed("string")},
              {"path", str("Optional. A directory, a glob, or a tool-result handle.")},
              {"glob", typed("string")},
              {"output_mode", str("content | files_with_matches | count")},
          },
          {"pattern"})));

  out.push_back(function_tool_definition(
      "CodeSearch", kCodeSearchDescription,
      object_schema(
          {
              {"query", str("Natural-language or topical query, e.g. \"session login middleware\".")},
              {"path",
               str("Optional subdirectory (relative to the root) to search. Default: whole workspace.")},
              {"max_results", num("Optional. Maximum number of hits (1-25). Default 8.")},
          },
          {"query"})));

  // `name` is a substring query here, so "execute" also finds execute_tool, whereas ReadSymbol and
  // EditSymbol take the name of the item itself.
  out.push_back(function_tool_definition(
      "Symbols", kSymbolsDescription,
      object_schema(
          {
              {"name", str("Required. Substring query on the definition name, e.g. ToolContext or "
                           "execute_tool.")},
              {"path", str("Optional workspace-relative glob for Rust files, e.g. src/**/*.rs or *.rs.")},
              {"limit", num("Optional. Maximum number of results. Default 40, clamped to 1..=200.")},
          },
          {"name"})));

  out.push_back(function_tool_definition(
      "ReadSymbol", kReadSymbolDescription,
      object_schema(
          {
              {"name", str("Name of the item to read, e.g. execute_tool or ToolContext.")},
              {"path",
               str("Optional workspace-relative glob (e.g. **/tools.rs) that disambiguates when several "
                   "files define the name.")},
          },
          {"name"})));

  // `replacement` is required next to `name`, since a call without new source has nothing to swap
  // in. It replaces the whole item, so doc comments and attributes that should survive have to be
  // included in it.
  out.push_back(function_tool_definition(
      "EditSymbol", kEditSymbolDescription,
      object_schema(
          {
              {"name", str("The item to replace, e.g. execute_tool.")},
              {"replacement",
               str("The complete new source of the item, which must define `name` (e.g. fn "
                   "execute_tool(…) -> … { … }), including any doc comments and attributes you "
                   "want.")},
              {"path",
               str("Optional workspace-relative glob that disambiguates when several files define the "
                   "name.")},
          },
          {"name", "replacement"})));
}

}  // namespace mossvane::tool_defs
