/*
 * Answers questions about diagnostics, symbols and navigation from one snapshot held in memory,
 * and turns records and answers into JSON. A writer hands over a complete snapshot, which is
 * swapped in under the exclusive lock; the read methods take the shared lock, check that the data
 * is ready, filter by path and copy matches up to the limit. When the data is not ready they
 * return an unavailable answer with a reason. Definitions and references share one lookup that
 * differs just in the list it copies.
 */
#include "tools/code/editor_intelligence.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "tools/code/code_text.hpp"

namespace mossvane {

namespace {

// Indexed by the enum's numeric value, in both directions. A new or moved enumerator needs the
// same change here, or names shift and the lookup can run past the end.
constexpr std::string_view kKindNames[] = {"function", "type",    "module",  "field",  "variable",
                                           "constant", "keyword", "snippet", "unknown"};
// The same rule holds here: the order must match `DiagnosticSeverity`.
constexpr std::string_view kSeverityNames[] = {"error", "warning", "information", "hint", "unknown"};

constexpr std::string_view kNoDiagnostics = "editor diagnostics are not available";
constexpr std::string_view kNoEditorSymbols = "editor symbols are not available";
constexpr std::string_view kNoNavigation = "LSP navigation is not available";
constexpr std::string_view kNoTargetHere = "no LSP navigation result is available for that file position";

// The lower bound keeps a limit of 0 from producing an empty answer that looks like "nothing
// found"; the upper bound caps how much one call copies.
std::uint64_t clamp_limit(std::uint64_t limit) { return std::clamp<std::uint64_t>(limit, 1, 200); }

// A reason stored in the snapshot wins, even an empty one; the fallback serves just when none was
// set.
std::string reason_or(const std::optional<std::string>& reason, std::string_view fallback) {
  return reason ? *reason : std::string(fallback);
}

// (a.line, a.column) <= (b.line, b.column)
bool not_after(std::uint64_t a_line, std::uint64_t a_column, std::uint64_t b_line, std::uint64_t b_column) {
  return a_line < b_line || (a_line == b_line && a_column <= b_column);
}

// Positions compare by line first, then by column. Column 0 is read as 1 at the range's end and
// when testing the start. For a range from (10, 1) to (20, 0), the position (20, 1) is inside,
// (20, 2) is outside, and (10, 0) counts as the first column.
bool range_contains(const SourceRange& range, std::uint64_t line, std::uint64_t column) {
  std::uint64_t column_from = column == 0 ? 1 : column;
  std::uint64_t end_column = range.end.column == 0 ? 1 : range.end.column;
  return not_after(range.start.line, range.start.column, line, column_from) &&
         not_after(line, column, range.end.line, end_column);
}

}  // namespace

std::string_view to_string(SymbolKind kind) { return kKindNames[static_cast<int>(kind)]; }
// The match is exact and case-sensitive, and the index found is the enum value. Unknown text gives
// none, not `SymbolKind::unknown`, which has a spelling of its own.
std::optional<SymbolKind> parse_symbol_kind(std::string_view text) {
  for (int i = 0; i < static_cast<int>(std::size(kKindNames)); ++i) {
    if (kKindNames[i] == text) return static_cast<SymbolKind>(i);
  }
  return std::nullopt;
}

std::string_view to_string(DiagnosticSeverity severity) { return kSeverityNames[static_cast<int>(severity)]; }
std::optional<DiagnosticSeverity> parse_diagnostic_severity(std::string_view text) {
  for (int i = 0; i < static_cast<int>(std::size(kSeverityNames)); ++i) {
    if (kSeverityNames[i] == text) return static_cast<DiagnosticSeverity>(i);
  }
  return std::nullopt;
}

std::string_view to_string(IntelligenceStatus status) {
  return status == IntelligenceStatus::available ? "available" : "unavailable";
}

Json to_json(const SourcePosition& position) {
  Json out = Json::object();
  out["line"] = position.line;
  out["column"] = position.column;
  return out;
}

Json to_json(const SourceRange& range) {
  Json out = Json::object();
  out["start"] = to_json(range.start);
  out["end"] = to_json(range.end);
  return out;
}

// Keys come out in the order they are assigned, so moving a line changes the text that readers and
// tests see.
Json to_json(const CodeSymbol& symbol) {
  Json out = Json::object();
  out["file_path"] = symbol.file_path;
  out["name"] = symbol.name;
  out["kind"] = std::string(to_string(symbol.kind));
  out["range"] = to_json(symbol.range);
  out["is_definition"] = symbol.is_definition;
  out["source"] = symbol.source;
  return out;
}

Json to_json(const CodeDiagnostic& diagnostic) {
  Json out = Json::object();
  out["file_path"] = diagnostic.file_path;
  out["range"] = to_json(diagnostic.range);
  out["severity"] = std::string(to_string(diagnostic.severity));
  out["message"] = diagnostic.message;
  // An absent value is written as null so that the key is present in either case.
  out["source"] = json_text_or_null(diagnostic.source);
  out["code"] = json_text_or_null(diagnostic.code);
  return out;
}

// Both lists are written whole; the limit of a navigation call applies to the answer's own
// `symbols`, not to this record.
Json to_json(const NavigationTarget& target) {
  Json out = Json::object();
  out["file_path"] = target.file_path;
  out["range"] = to_json(target.range);
  out["name"] = target.name;
  out["source"] = target.source;
  Json definitions = Json::array();
  for (const CodeSymbol& symbol : target.definitions) definitions.push_back(to_json(symbol));
  Json references = Json::array();
  for (const CodeSymbol& symbol : target.references) references.push_back(to_json(symbol));
  out["definitions"] = std::move(definitions);
  out["references"] = std::move(references);
  return out;
}

Json to_json(const DiagnosticsAnswer& answer) {
  Json out = Json::object();
  out["status"] = std::string(to_string(answer.status));
  out["reason"] = json_text_or_null(answer.reason);
  Json list = Json::array();
  for (const CodeDiagnostic& diagnostic : answer.diagnostics) list.push_back(to_json(diagnostic));
  out["diagnostics"] = std::move(list);
  out["truncated"] = answer.truncated;
  return out;
}

Json to_json(const SymbolsAnswer& answer) {
  Json out = Json::object();
  out["status"] = std::string(to_string(answer.status));
  out["reason"] = json_text_or_null(answer.reason);
  Json list = Json::array();
  for (const CodeSymbol& symbol : answer.symbols) list.push_back(to_json(symbol));
  out["symbols"] = std::move(list);
  out["truncated"] = answer.truncated;
  return out;
}

std::string pretty_json(const Json& value) { return dump_json(value, 2); }

std::string normalize_rel_path(std::string_view path) {
  std::string out(path);
  // Must come before the prefix loop: ".\src" becomes "./src" first and then loses its "./".
  std::replace(out.begin(), out.end(), '\\', '/');
  std::string_view view(out);
  while (view.substr(0, 2) == "./") view.remove_prefix(2);
  // The view points into the local string, so a copy has to be returned.
  return std::string(view);
}

// The suffix case demands a '/' just before the match, so whole path components are compared. With
// file "src/a/mod.rs" (12 characters) and query "mod.rs" (6), index 5 holds '/', a match; with
// "od.rs" (5), index 6 holds 'm', so it fails.
bool same_source_path(std::string_view file_path, const std::optional<std::string>& query) {
  if (!query) return true;
  std::string_view trimmed = trim_unicode(*query);
  if (trimmed.empty()) return true;
  std::string file = normalize_rel_path(file_path);
  std::string wanted = normalize_rel_path(trimmed);
  if (file == wanted) return true;
  // The strict size test comes first because the two expressions after it subtract the lengths;
  // equal or shorter files would make the unsigned index wrap.
  return file.size() > wanted.size() &&
         file.compare(file.size() - wanted.size(), wanted.size(), wanted) == 0 &&
         file[file.size() - wanted.size() - 1] == '/';
}

DiagnosticsAnswer EditorIntelligence::diagnostics(const std::filesystem::path& /*root*/,
                                                  const std::optional<std::string>& path,
                                                  std::uint64_t limit) const {
  limit = clamp_limit(limit);
  std::shared_lock lock(mutex_);
  DiagnosticsAnswer answer;
  // Both flags are needed. A ready but empty list passes and becomes an available answer without
  // entries, which tells "no problems" apart from "not known".
  if (!snapshot_.ready || !snapshot_.diagnostics_ready) {
    answer.reason = reason_or(snapshot_.reason, kNoDiagnostics);
    return answer;
  }
  answer.status = IntelligenceStatus::available;
  std::uint64_t matching = 0;
  for (const CodeDiagnostic& diagnostic : snapshot_.diagnostics) {
    if (!same_source_path(diagnostic.file_path, path)) continue;
    // Counting goes on past the limit while copying stops, so the total is known afterwards: 250
    // matches with a limit of 200 give 200 entries and `truncated` set.
    if (++matching <= limit) answer.diagnostics.push_back(diagnostic);
  }
  answer.truncated = matching > answer.diagnostics.size();
  return answer;
}

SymbolsAnswer EditorIntelligence::symbols(const std::filesystem::path& /*root*/,
                                          const std::optional<std::string>& path,
                                          const std::optional<std::string>& query,
                                          std::uint64_t limit) const {
  limit = clamp_limit(limit);
  // Prepared before the lock is taken, to keep the locked section short. A blank query becomes an
  // empty filter, which lets each symbol through.
  std::string filter = query ? ascii_lowered(trim_unicode(*query)) : std::string();
  std::shared_lock lock(mutex_);
  SymbolsAnswer answer;
  if (!snapshot_.ready || !snapshot_.symbols_ready) {
    answer.reason = reason_or(snapshot_.reason, kNoEditorSymbols);
    return answer;
  }
  answer.status = IntelligenceStatus::available;
  std::uint64_t matching = 0;
  for (const CodeSymbol& symbol : snapshot_.symbols) {
    if (!same_source_path(symbol.file_path, path)) continue;
    // Only ASCII letters are folded; other letters in a name must match exactly.
    if (!filter.empty() && ascii_lowered(symbol.name).find(filter) == std::string::npos) continue;
    if (++matching <= limit) answer.symbols.push_back(symbol);
  }
  answer.truncated = matching > limit;
  return answer;
}

// Picks the first entry whose path and range cover the position, so the order of the snapshot's
// list decides between overlapping ranges. An entry with an empty list still answers as available.
NavigationAnswer EditorIntelligence::navigation_at(const std::string& path, std::uint64_t line,
                                                   std::uint64_t column, std::uint64_t limit,
                                                   bool definitions) const {
  limit = clamp_limit(limit);
  std::shared_lock lock(mutex_);
  NavigationAnswer answer;
  // Navigation has no ready flag of its own; an empty list takes that role and yields the
  // snapshot's reason. A filled list without a hit ends in the position message below instead.
  if (!snapshot_.ready || snapshot_.navigation.empty()) {
    answer.reason = reason_or(snapshot_.reason, kNoNavigation);
    return answer;
  }
  std::optional<std::string> query(path);
  for (const NavigationTarget& target : snapshot_.navigation) {
    if (!same_source_path(target.file_path, query) || !range_contains(target.range, line, column)) continue;
    const auto& list = definitions ? target.definitions : target.references;
    answer.status = IntelligenceStatus::available;
    // The smaller of list size and limit keeps the end iterator inside the list.
    answer.symbols.assign(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(
                                                           std::min<std::uint64_t>(list.size(), limit)));
    answer.truncated = list.size() > limit;
    // A copy, since the entry may be replaced as soon as the lock is released.
    answer.target = target;
    return answer;
  }
  answer.reason = std::string(kNoTargetHere);
  return answer;
}

NavigationAnswer EditorIntelligence::definitions_at(const std::filesystem::path& /*root*/,
                                                    const std::string& path, std::uint64_t line,
                                                    std::uint64_t column, std::uint64_t limit) const {
  return navigation_at(path, line, column, limit, true);
}

NavigationAnswer EditorIntelligence::references_at(const std::filesystem::path& /*root*/,
                                                   const std::string& path, std::uint64_t line,
                                                   std::uint64_t column, std::uint64_t limit) const {
  return navigation_at(path, line, column, limit, false);
}

void EditorIntelligence::replace(EditorSnapshot snapshot) {
  // Declared outside the inner block so that it outlives the lock; freeing large lists then does
  // not hold up readers.
  EditorSnapshot old;
  {
    std::unique_lock lock(mutex_);
    // Moves in both directions, so the exclusive lock covers no copying of the lists.
    old = std::exchange(snapshot_, std::move(snapshot));
  }
  // `old` is destroyed here, after the lock is released.
}

void replace_editor_snapshot(EditorIntelligence& intelligence, EditorSnapshot snapshot) {
  intelligence.replace(std::move(snapshot));
}

}  // namespace mossvane
