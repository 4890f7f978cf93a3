/*
 * Turns tool arguments into editor snapshot lookups or a regex scan of the indexed files, and
 * renders either one as a tool result. Snapshot answers leave as JSON, while the scans build plain
 * text with one `path:line  snippet` entry per hit. Definition and References share one routine
 * driven by a constant descriptor: it tries the editor first, then settles on a name and hands it
 * to the matching scan. A scan resolves its scope, compiles its patterns, builds the index and
 * then reads file by file, testing the cancel flag before each read. Nothing is cached here, so
 * each scan indexes and reads the files again.
 */
#include "tools/code/code_intel_tools.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/regex.hpp"
#include "base/utf8.hpp"
#include "tools/args.hpp"
#include "tools/code/code_text.hpp"
#include "tools/code/editor_intelligence.hpp"
#include "tools/code/repo_index.hpp"
#include "tools/code/repo_map.hpp"

namespace mossvane {
namespace fs = std::filesystem;

// Spliced as one group into the declaration patterns. The order of alternatives does not matter
// although `func` is a prefix of `function`: the whitespace required after the group makes the
// matcher backtrack to the longer word.
const std::string_view kDeclarationKeywords =
    "fn|struct|enum|trait|impl|class|def|func|function|type|interface|namespace|module|mod|const|static|"
    "record|"
    "val|var|let";

namespace {

constexpr std::string_view kNoDiagnosticsSnapshot =
    "editor intelligence is unavailable in this context (the desktop editor has not provided an "
    "LSP/diagnostics "
    "snapshot)";
constexpr std::string_view kNoDocumentSymbols =
    "editor intelligence is unavailable in this context (the desktop editor has not provided a document "
    "symbol "
    "snapshot)";
constexpr std::string_view kNoWorkspaceSymbols =
    "editor intelligence is unavailable in this context (the desktop editor has not provided a workspace "
    "symbol "
    "snapshot)";
constexpr std::string_view kNoNavigationProvider =
    "editor intelligence is unavailable in this context (no LSP navigation provider)";
constexpr std::string_view kFallbackHint = "Provide `symbol` to use the identifier-level fallback search.";

// Fixed cap of the definition scan, which never reads `max`.
constexpr std::size_t kDefinitionEntries = 25;

// Text that is blank after trimming counts as not given, so `"   "` gives nullopt and sets no
// filter.
std::optional<std::string> trimmed_arg(const Json& arguments, std::string_view key) {
  std::string text(trim_unicode(arg_str(arguments, key)));
  if (text.empty()) return std::nullopt;
  return text;
}

// Clamps while the value is still signed, so a negative `max` becomes 1 and not a huge unsigned
// number. For example 0 gives 1 and 500 gives 200.
std::uint64_t clamped_max(const Json& arguments, std::int64_t fallback) {
  return static_cast<std::uint64_t>(std::clamp<std::int64_t>(arg_int(arguments, "max", fallback), 1, 200));
}

ToolResult json_answer(const Json& value) { return ToolResult::success(pretty_json(value)); }

// Keeps the list key present but empty, so a reader can walk the list without testing the status
// first. The tests compare the exact text, so the order of insertion matters.
Json unavailable_list_json(std::string_view reason, std::string_view list_key) {
  Json out = Json::object();
  out["status"] = "unavailable";
  out["reason"] = std::string(reason);
  out[std::string(list_key)] = Json::array();
  out["truncated"] = false;
  return out;
}

// The scope of a fallback search, or the refusal text.
Result<fs::path> fallback_scope(const std::optional<std::string>& scope, const fs::path& root) {
  // No scope and an empty one both mean the whole workspace. Other text goes through the resolver,
  // whose refusal the scans return as their failure.
  if (!scope || scope->empty()) return root;
  return resolve_workspace_path(root, *scope);
}

std::string words_joined(std::string_view line) { return codetext::collapse_whitespace(line); }

// What differs between the two navigation tools, so that `navigation_tool` holds the control flow
// once.
struct Navigation {
  std::string_view tool;       // "Definition" / "References"
  std::string_view list_key;   // "definitions" / "references"
  std::string_view no_reason;  // the reply carried no reason
  // Used for the editor lookup only; the reference scan reads `max` again with its own range.
  std::int64_t default_max;
  // Picks both the editor lookup and the fallback scan.
  bool definitions;
};

const Navigation kDefinition{"Definition", "definitions", "LSP definition is not available for that position",
                             25, true};
const Navigation kReferences{"References", "references", "LSP references are not available for that position",
                             80, false};

// Same shape as the plain unavailable list, plus the mode and a hint that passing `symbol` opens
// the text search.
Json navigation_unavailable_json(const Navigation& nav, std::string_view reason) {
  Json out = Json::object();
  out["status"] = "unavailable";
  out["mode"] = "semantic_lsp";
  out["reason"] = std::string(reason);
  out[std::string(nav.list_key)] = Json::array();
  out["truncated"] = false;
  out["fallback"] = std::string(kFallbackHint);
  return out;
}

// Order of attempts: the editor's answer for the position, then a scan for the given symbol, then
// a scan for the identifier read at the position. Without a name, a position ends in an
// "unavailable" answer, which is still a success; without a position either, the call fails.
ToolResult navigation_tool(const Navigation& nav, const Json& arguments, const ToolContext& context) {
  auto path = trimmed_arg(arguments, "path");
  // Positions count from 1, so 0 stands for "not given" and negative input is folded into it.
  std::int64_t line = std::max<std::int64_t>(arg_int(arguments, "line", 0), 0);
  std::int64_t column = std::max<std::int64_t>(arg_int(arguments, "column", 0), 0);
  auto symbol = trimmed_arg(arguments, "symbol");
  std::uint64_t max = clamped_max(arguments, nav.default_max);
  bool position_mode = path && line >= 1 && column >= 1;

  std::optional<std::string> identifier;
  if (position_mode) {
    // Read even when an editor is present, because it names the fallback search if the editor has
    // no answer. A failed read is not reported; it just leaves no identifier.
    auto found = identifier_at_position(context.workspace_root, *path, static_cast<std::uint64_t>(line),
                                        static_cast<std::uint64_t>(column));
    if (found.has_value()) identifier = found.value();
    if (!context.editor_intelligence) {
      if (!symbol && !identifier) return json_answer(navigation_unavailable_json(nav, kNoNavigationProvider));
    } else {
      const EditorIntelligence& intelligence = *context.editor_intelligence;
      NavigationAnswer answer =
          nav.definitions
              ? intelligence.definitions_at(context.workspace_root, *path, static_cast<std::uint64_t>(line),
                                            static_cast<std::uint64_t>(column), max)
              : intelligence.references_at(context.workspace_root, *path, static_cast<std::uint64_t>(line),
                                           static_cast<std::uint64_t>(column), max);
      // An available answer is final even if its list is empty; the text search does not run then.
      if (answer.status == IntelligenceStatus::available) {
        Json out = Json::object();
        out["status"] = "available";
        out["mode"] = "semantic_lsp";
        out["reason"] = nullptr;
        out["query"] = answer.target ? to_json(*answer.target) : Json(nullptr);
        Json list = Json::array();
        for (const CodeSymbol& item : answer.symbols) list.push_back(to_json(item));
        out[std::string(nav.list_key)] = std::move(list);
        out["truncated"] = answer.truncated;
        return json_answer(out);
      }
      // Returns only when there is nothing to search for. With a name at hand, the editor's reason
      // is dropped and the scan answers instead.
      if (!symbol && !identifier) {
        return json_answer(navigation_unavailable_json(nav, answer.reason ? *answer.reason : nav.no_reason));
      }
    }
  }
  // An explicit `symbol` wins over the identifier under the position.
  std::optional<std::string> name = symbol ? symbol : identifier;
  // Reached only outside position mode, since both branches above return when a position yields no
  // name.
  if (!name) {
    return ToolResult::failure(
        fmt::format("{} needs either `path`, `line`, and `column` for LSP navigation, or `symbol` for the "
                    "identifier-level "
                    "fallback.",
                    nav.tool));
  }
  std::optional<std::string> scope;
  // In position mode `path` names the file being pointed at, so it must not narrow the search: the
  // declaration is often in another file. Otherwise it is the search scope.
  if (!position_mode) scope = arg_str(arguments, "path");
  return nav.definitions ? definition_fallback(*name, scope, context)
                         : references_fallback(*name, scope, arguments, context);
}

}  // namespace

// Letters and digits must stay bare, because a backslash would give them a meaning (`\b`, `\d`).
// Bytes from 0x80 up are copied as they are, which keeps UTF-8 sequences whole. `a.b` becomes
// `a\.b`.
std::string regex_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    // `char` may be signed, and then UTF-8 bytes would be negative and fail the `>= 0x80` test.
    unsigned char u = static_cast<unsigned char>(c);
    bool plain =
        u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

ToolResult definition_fallback(const std::string& symbol, const std::optional<std::string>& scope,
                               const ToolContext& context) {
  const fs::path& root = context.workspace_root;
  // May be null, so it is tested before each load; the context keeps the flag alive during the
  // call.
  const std::atomic<bool>* cancel = context.cancel_flag.get();
  auto folder = fallback_scope(scope, root);
  if (!folder.has_value()) return ToolResult::failure(folder.error().text());
  // For `helper` this matches `pub fn helper() {}` but not a call `helper();`, which has no
  // keyword before it. Keyword and name must share a line, because lines are matched one at a
  // time.
  auto pattern = Pcre2Regex::compile("\\b(" + std::string(kDeclarationKeywords) + ")\\s+" +
                                     regex_escape(symbol) + "\\b");
  if (!pattern.has_value()) return ToolResult::failure(pattern.error().text());
  // Takes the root as well as the folder: `file.rel` is joined to the root below, even when the
  // scope is a subfolder.
  RepoIndex index = build_repo_index(folder.value(), root, RepoIndexOptions{nullptr, cancel});
  if (index.cancelled) return ToolResult::failure(cancelled_tool_result());
  std::vector<std::string> entries;
  for (const RepoIndexFile& file : index.files) {
    // The break in the line loop leaves only the current file; this one ends the scan.
    if (entries.size() >= kDefinitionEntries) break;
    if (cancel != nullptr && cancel->load()) return ToolResult::failure(cancelled_tool_result());
    auto text = codetext::read_utf8_file(root / file.rel);
    // A file that cannot be read as UTF-8 text is skipped and does not fail the search.
    if (!text) continue;
    std::size_t number = 0;
    for (std::string_view line : codetext::split_lines(*text)) {
      ++number;
      if (!pattern.value().is_match(line)) continue;
      // Runs of whitespace are collapsed before the cut, so indentation does not use up the 140
      // characters.
      entries.push_back(fmt::format("{}:{}  {}", file.rel, number, utf8_cut(words_joined(line), 140)));
      if (entries.size() >= kDefinitionEntries) break;
    }
  }
  if (entries.empty()) {
    std::string text = fmt::format(
        "Definition: no `<keyword> {}` declaration found in source files. It may be defined in a dependency, "
        "generated by a macro, or named differently — try References to see where it's used, or Grep.",
        symbol);
    // An empty result may only mean that the walk stopped early, so the note is added here. A
    // result with entries does not mention the cap.
    if (index.walk_capped) text += kWalkCapNote;
    return ToolResult::success(std::move(text));
  }
  std::string out = fmt::format(
      "Definition fallback for `{}` — {} declaration site(s) (identifier-level; LSP semantic navigation was "
      "not "
      "used):\n",
      symbol, entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += "\n";
    out += entries[i];
  }
  return ToolResult::success(std::move(out));
}

ToolResult references_fallback(const std::string& symbol, const std::optional<std::string>& scope,
                               const Json& arguments, const ToolContext& context) {
  const fs::path& root = context.workspace_root;
  const std::atomic<bool>* cancel = context.cancel_flag.get();
  auto folder = fallback_scope(scope, root);
  if (!folder.has_value()) return ToolResult::failure(folder.error().text());
  // Wider than the editor's range: up to 400 entries. Definition calls never get here, so their
  // `max` does not affect a scan.
  std::size_t limit =
      static_cast<std::size_t>(std::clamp<std::int64_t>(arg_int(arguments, "max", 80), 1, 400));
  std::string escaped = regex_escape(symbol);
  auto word = Pcre2Regex::compile("\\b" + escaped + "\\b");
  if (!word.has_value()) return ToolResult::failure(word.error().text());
  // Checked only on lines that already hold the whole word, to choose the `[def]` marker.
  auto declaration =
      Pcre2Regex::compile("\\b(" + std::string(kDeclarationKeywords) + ")\\s+" + escaped + "\\b");
  if (!declaration.has_value()) return ToolResult::failure(declaration.error().text());
  RepoIndex index = build_repo_index(folder.value(), root, RepoIndexOptions{nullptr, cancel});
  if (index.cancelled) return ToolResult::failure(cancelled_tool_result());
  std::vector<std::string> entries;
  std::uint64_t occurrences = 0, files = 0;
  bool truncated = false;
  for (const RepoIndexFile& file : index.files) {
    if (cancel != nullptr && cancel->load()) return ToolResult::failure(cancelled_tool_result());
    auto text = codetext::read_utf8_file(root / file.rel);
    if (!text) continue;
    std::size_t number = 0;
    bool file_matched = false;
    for (std::string_view line : codetext::split_lines(*text)) {
      ++number;
      if (!word.value().is_match(line)) continue;
      // Counts matching lines, not matches: a line that names the symbol three times adds one.
      ++occurrences;
      file_matched = true;
      // Past the limit the scan goes on counting, so the header gives the full totals while the
      // list stays short.
      if (entries.size() < limit) {
        std::string_view marker = declaration.value().is_match(line) ? " [def]" : "";
        // Only the ends are trimmed, so inner spacing stays as written, unlike in the definition
        // entries. The line is a view into the file's text, and formatting copies it before that
        // text goes away.
        entries.push_back(
            fmt::format("{}:{}{}  {}", file.rel, number, marker, utf8_cut(trim_unicode(line), 120)));
      } else {
        truncated = true;
      }
    }
    if (file_matched) ++files;
  }
  if (entries.empty()) {
    std::string text =
        fmt::format("References: `{}` is not used in any source file under the search scope.", symbol);
    if (index.walk_capped) text += kWalkCapNote;
    return ToolResult::success(std::move(text));
  }
  std::string out = fmt::format(
      "References fallback for `{}` — {} occurrence(s) across {} file(s) (identifier-level; LSP semantic "
      "navigation was not used; [def] = a declaration):\n",
      symbol, occurrences, files);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += "\n";
    out += entries[i];
  }
  // Set only when a matching line was left out, so a list that exactly fills the limit has no such
  // note.
  if (truncated) out += "\n…(truncated — raise `max` or narrow with `path`.)";
  return ToolResult::success(std::move(out));
}

// The null test comes first because headless contexts have no editor object. A blank `path` is
// passed on as no filter.
ToolResult diagnostics_tool(const Json& arguments, const ToolContext& context) {
  if (!context.editor_intelligence)
    return json_answer(unavailable_list_json(kNoDiagnosticsSnapshot, "diagnostics"));
  DiagnosticsAnswer answer = context.editor_intelligence->diagnostics(
      context.workspace_root, trimmed_arg(arguments, "path"), clamped_max(arguments, 80));
  return json_answer(to_json(answer));
}

// Shares the `symbols` lookup with the workspace tool: here the path filter is filled and the
// query left empty.
ToolResult document_symbols_tool(const Json& arguments, const ToolContext& context) {
  if (!context.editor_intelligence) return json_answer(unavailable_list_json(kNoDocumentSymbols, "symbols"));
  SymbolsAnswer answer = context.editor_intelligence->symbols(
      context.workspace_root, trimmed_arg(arguments, "path"), std::nullopt, clamped_max(arguments, 80));
  return json_answer(to_json(answer));
}

// The reverse of the document tool: only `query` is passed on, so a `path` argument has no effect.
ToolResult workspace_symbols_tool(const Json& arguments, const ToolContext& context) {
  if (!context.editor_intelligence) return json_answer(unavailable_list_json(kNoWorkspaceSymbols, "symbols"));
  SymbolsAnswer answer = context.editor_intelligence->symbols(
      context.workspace_root, std::nullopt, trimmed_arg(arguments, "query"), clamped_max(arguments, 80));
  return json_answer(to_json(answer));
}

ToolResult definition_tool(const Json& arguments, const ToolContext& context) {
  return navigation_tool(kDefinition, arguments, context);
}

ToolResult references_tool(const Json& arguments, const ToolContext& context) {
  return navigation_tool(kReferences, arguments, context);
}

}  // namespace mossvane
