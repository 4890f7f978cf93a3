// The pieces the textual code tools share, so that a given workspace always
// yields the same listing: the five line patterns that recognise a Rust
// definition (tried in a fixed order), the ordering of `Symbols` hits, the
// identifier tokens and file order of `RepoMap`, and the per-file count
// lines of `Grep`.
//
// Threads: any; the patterns are compiled once per process and only read.
// Failures: none (the patterns are constants).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mossvane {

// One `Symbols` result.
struct SymbolHit {
  std::string path;  // workspace-relative
  // What the listing shows after "{path}:{line}: ": the definition line,
  // trimmed, white-space runs collapsed, at most 180 characters.
  std::string text;
  std::uint64_t line = 0;  // 1-based
  // 0: the name equals the query; 1: begins with it; 2: contains it.
  std::uint8_t rank = 0;
};

// The definition a trimmed line holds: capture group 1 of the first of the
// five patterns (macro, function, type item, constant or static, impl
// block) that matches, trimmed; none for blank lines, lines beginning with
// "//" and lines no pattern matches. For an impl block it is the whole
// implemented phrase ("Display for Wrapper<T>").
std::optional<std::string> rust_outline_name(std::string_view trimmed_line);

// The pattern texts, in the order they are tried.
const std::vector<std::string_view>& rust_outline_pattern_texts();

// Stable sort by rank, then path (byte-wise), then line.
void sort_symbol_hits(std::vector<SymbolHit>& hits);

// Identifier tokens: runs of ASCII letters, digits and '_' that begin with a
// letter or '_'; everything else (non-ASCII characters too) separates them
// ("foo_bar2(x) + 9baz" gives foo_bar2, x, baz).
std::vector<std::string_view> identifier_tokens(std::string_view text);

// Stable sort of file indices by score (highest first; incomparable scores
// count as equal), then symbol count (highest first), then path (byte-wise).
void sort_repo_map_files(std::vector<std::size_t>& indices, const std::vector<float>& scores,
                         const std::vector<std::size_t>& symbol_counts,
                         const std::vector<std::string>& paths);

// One `Grep` count entry.
struct FileCount {
  std::string path;
  std::uint64_t count = 0;
};

// "{path}:{count}" per entry, in order.
std::vector<std::string> format_count_lines(const std::vector<FileCount>& counts);

}  // namespace mossvane
