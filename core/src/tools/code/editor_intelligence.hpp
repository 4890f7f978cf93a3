// What the desktop editor knows about the code, as the agent's
// code-intelligence tools read it: the records (positions, ranges, symbols,
// diagnostics, navigation targets) with their exact JSON forms, and
// `EditorIntelligence`, one shared, lock-guarded snapshot with four read
// operations (`diagnostics`, `symbols`, `definitions_at`, `references_at`).
// The window's logic pass builds a new `EditorSnapshot` from its language
// servers and swaps it in whole with `replace_editor_snapshot`; a reader
// sees either the old or the new snapshot, never a mixture. The operations
// filter and cut the latest snapshot; none of them checks its age.
//
// Threads: any number of readers (tool calls) at once under the read lock;
// the interface thread is the only writer. Answers are copies: nobody keeps
// a reference into the snapshot after a call returns.
// Failures: none; every problem is an "unavailable" answer with a reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace mossvane {

// 1-based line and column.
struct SourcePosition {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

// Both ends inclusive.
struct SourceRange {
  SourcePosition start;
  SourcePosition end;
};

enum class SymbolKind { function, type, module, field, variable, constant, keyword, snippet, unknown };
std::string_view to_string(SymbolKind kind);
std::optional<SymbolKind> parse_symbol_kind(std::string_view text);

enum class DiagnosticSeverity { error, warning, information, hint, unknown };
std::string_view to_string(DiagnosticSeverity severity);
std::optional<DiagnosticSeverity> parse_diagnostic_severity(std::string_view text);

enum class IntelligenceStatus { available, unavailable };
std::string_view to_string(IntelligenceStatus status);

// One named thing in a source file.
struct CodeSymbol {
  std::string file_path;
  std::string name;
  SymbolKind kind = SymbolKind::unknown;
  SourceRange range;
  bool is_definition = false;
  std::string source;  // which provider produced it
};

// One problem reported for a file.
struct CodeDiagnostic {
  std::string file_path;
  SourceRange range;
  DiagnosticSeverity severity = DiagnosticSeverity::unknown;
  std::string message;
  std::optional<std::string> source;
  std::optional<std::string> code;
};

// The symbol occurrence at a file position with what navigation found.
struct NavigationTarget {
  std::string file_path;
  SourceRange range;
  std::string name;
  std::string source;
  std::vector<CodeSymbol> definitions;
  std::vector<CodeSymbol> references;
};

// The editor side's names for the same records.
using SymbolLocation = CodeSymbol;
using EditorDiagnostic = CodeDiagnostic;
using NavigationEntry = NavigationTarget;

struct DiagnosticsAnswer {
  IntelligenceStatus status = IntelligenceStatus::unavailable;
  std::optional<std::string> reason;
  std::vector<CodeDiagnostic> diagnostics;
  bool truncated = false;
};

struct SymbolsAnswer {
  IntelligenceStatus status = IntelligenceStatus::unavailable;
  std::optional<std::string> reason;
  std::vector<CodeSymbol> symbols;
  bool truncated = false;
};

struct NavigationAnswer {
  IntelligenceStatus status = IntelligenceStatus::unavailable;
  std::optional<std::string> reason;
  std::vector<CodeSymbol> symbols;  // the definitions or the references, at most the limit
  bool truncated = false;
  std::optional<NavigationTarget> target;  // the whole entry that answered, lists uncut
};

// JSON forms: keys in their fixed order, absent optionals as null.
Json to_json(const SourcePosition& position);
Json to_json(const SourceRange& range);
Json to_json(const CodeSymbol& symbol);
Json to_json(const CodeDiagnostic& diagnostic);
Json to_json(const NavigationTarget& target);
// {"status", "reason", "diagnostics", "truncated"}.
Json to_json(const DiagnosticsAnswer& answer);
// {"status", "reason", "symbols", "truncated"}.
Json to_json(const SymbolsAnswer& answer);
// Two blanks per level, ": " after keys, empty arrays as "[]".
std::string pretty_json(const Json& value);

// The content behind the lock; a new object starts with everything empty
// and every flag false.
struct EditorSnapshot {
  std::vector<CodeDiagnostic> diagnostics;   // the builder stores at most 200
  std::vector<CodeSymbol> symbols;           // outline symbols of the open tabs
  std::vector<NavigationTarget> navigation;  // the builder stores at most one
  std::optional<std::string> reason;         // why something is missing
  bool ready = false;
  bool diagnostics_ready = false;
  bool symbols_ready = false;
};

// Backslashes become '/', every leading "./" is removed.
std::string normalize_rel_path(std::string_view path);

// Whether a record's file path answers a query path: always for an absent or
// blank query; otherwise the normalised paths are equal, or the file path
// ends with "/" + the query ("agent/mod.rs" matches "src/agent/mod.rs" but
// not "src/subagent/mod.rs").
bool same_source_path(std::string_view file_path, const std::optional<std::string>& query);

class EditorIntelligence {
 public:
  EditorIntelligence() = default;
  EditorIntelligence(const EditorIntelligence&) = delete;
  EditorIntelligence& operator=(const EditorIntelligence&) = delete;

  // `root` is the workspace root (unused by this snapshot); a `limit` of 0
  // is read as 1 and one above 200 as 200.
  DiagnosticsAnswer diagnostics(const std::filesystem::path& root, const std::optional<std::string>& path,
                                std::uint64_t limit) const;
  SymbolsAnswer symbols(const std::filesystem::path& root, const std::optional<std::string>& path,
                        const std::optional<std::string>& query, std::uint64_t limit) const;
  NavigationAnswer definitions_at(const std::filesystem::path& root, const std::string& path,
                                  std::uint64_t line, std::uint64_t column, std::uint64_t limit) const;
  NavigationAnswer references_at(const std::filesystem::path& root, const std::string& path,
                                 std::uint64_t line, std::uint64_t column, std::uint64_t limit) const;

  // Takes the write lock, drops the old content and stores the new.
  void replace(EditorSnapshot snapshot);

 private:
  NavigationAnswer navigation_at(const std::string& path, std::uint64_t line, std::uint64_t column,
                                 std::uint64_t limit, bool definitions) const;

  mutable std::shared_mutex mutex_;
  EditorSnapshot snapshot_;
};

void replace_editor_snapshot(EditorIntelligence& intelligence, EditorSnapshot snapshot);

}  // namespace mossvane
