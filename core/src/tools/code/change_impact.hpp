// Change impact: which Rust items a change touches and how widely each one
// is named elsewhere, turned into a ranked blast-radius report. git's
// zero-context diff of the working tree against a revision says which lines
// changed, the item scanner says which item each changed line lies in, and
// git's whole-word search over the tracked Rust files counts how often each
// item's name occurs. Nothing is compiled or resolved: counts include the
// definition and any unrelated item of the same name, and the report says so.
//
// git runs as read-only queries (no fsmonitor, no hooks, no optional locks,
// no colour, external diff or textconv); a user-supplied base revision goes
// after "--end-of-options", so it is always read as a revision.
//
// Threads: the caller's thread (the tool path, or a worker job of the
// source-control panel; never the interface thread, git is waited for).
// Failures: none reach the caller; problems make the list shorter.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "tools/context.hpp"

namespace mossvane {

class GitRunner;

struct TouchedSymbol {
  std::string name;
  std::uint64_t start_line = 0;  // 1-based, doc comments and attributes included
  std::uint64_t end_line = 0;
  std::uint64_t files = 0;       // distinct files with a whole-word match
  std::uint64_t references = 0;  // matching lines, the definition included
};

struct ChangedFile {
  std::string path;                    // as after "+++ b/" in the diff
  std::vector<TouchedSymbol> symbols;  // never empty; most referenced first
};

// One file of a zero-context diff with its changed (new-side) line numbers.
struct DiffFileLines {
  std::string path;
  std::vector<std::uint64_t> lines;
};

// Parses `git diff -U0` output; files without changed lines are dropped.
std::vector<DiffFileLines> parse_zero_context_diff(std::string_view diff);

// The touched items of a change in the repository at `root` against `base`
// (a revision or range; none: HEAD), in diff order.
std::vector<ChangedFile> changed_rust_symbols(const std::filesystem::path& root,
                                              const std::optional<std::string>& base,
                                              GitRunner* git = nullptr,
                                              const std::atomic<bool>* cancel = nullptr);

enum class ImpactLevel { High, Medium, Low, Noise };
std::string_view to_string(ImpactLevel level);

struct ImpactItem {
  std::string name;
  std::string path;
  std::string detail;
  std::string advice;
  std::uint64_t start_line = 0;
  std::uint64_t end_line = 0;
  std::uint64_t files = 0;
  std::uint64_t references = 0;
  ImpactLevel level = ImpactLevel::Low;
};

struct ChangeImpactReport {
  std::string scope;
  std::vector<ImpactItem> items;
  std::string summary;
  std::string note;
  std::uint64_t high = 0;
  std::uint64_t medium = 0;
  std::uint64_t low = 0;
  std::uint64_t noise = 0;
};

// Whether a name is too common to say anything (one of 114 names, compared
// ASCII-lower-cased, or at most two ASCII letters or digits).
bool is_common_symbol_name(std::string_view name);

ChangeImpactReport build_change_impact_report(const std::vector<ChangedFile>& files,
                                              const std::optional<std::string>& base);

// The report as the tool's text.
std::string render_change_impact(const ChangeImpactReport& report);

// The body of `ChangeImpact` (argument `base`, trimmed; empty means none).
ToolResult run_change_impact_tool(const Json& arguments, const ToolContext& context,
                                  GitRunner* git = nullptr);

}  // namespace mossvane
