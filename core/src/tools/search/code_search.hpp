// `CodeSearch`: the places in the workspace's source files most similar to
// a natural-language query. Every source file (by extension) is cut into
// overlapping 40-line chunks; the query and each chunk are embedded with
// the deterministic 384-dimension embedding and scored by their dot
// product. Nothing is indexed or cached: each call walks and embeds afresh
// under a file cap (4,000), a chunk cap (8,000) and a 20-second budget, and
// stops when the run is cancelled. Credential files are never read, and
// the snippets shown are redacted.
//
// Threads: the caller's (a blocking worker of the gate); the only shared
// state is the run's cancel flag.
// Failures: "CodeSearch: missing query", the refusal of the path check, or
// "cancelled: the operator stopped the run."; empty results are answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "tools/context.hpp"

namespace mossvane {

struct SourceChunk {
  std::string path;  // workspace-relative, '/'-separated
  std::string text;  // the window's lines joined with "\n"
  std::uint64_t start_line = 0;
  std::uint64_t end_line = 0;
};

inline constexpr std::size_t kCodeSearchChunkLines = 40;
inline constexpr std::size_t kCodeSearchChunkOverlap = 8;
inline constexpr std::size_t kCodeSearchMaxChunks = 8'000;
inline constexpr std::uint64_t kCodeSearchMaxFileBytes = 512'000;
inline constexpr std::int64_t kCodeSearchBudgetSeconds = 20;

// Whether the extension (after the last '.', or the whole path without
// one; ASCII lower-cased) is one of the 57 source extensions.
bool is_code_search_source(std::string_view rel_path);

// The chunks of one file's text: 40-line windows, each starting 32 lines
// after the last (8 lines of overlap), windows of blank lines left out.
std::vector<SourceChunk> chunk_source_text(const std::string& rel_path, std::string_view text);

// The one-line preview of a chunk: its first two meaningful lines joined
// with " · " (else its first line, trimmed), at most 160 characters with
// "…" after a cut, redacted.
std::string chunk_snippet(std::string_view chunk_text);

struct CodeSearchOptions {
  // The monotonic clock the time budget is measured on.
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
};

ToolResult code_search(const Json& arguments, const ToolContext& context, const CodeSearchOptions& options);

}  // namespace mossvane
