// The repository index: the source files under a folder of the workspace
// (the scope) with up to 40 outline lines of each (its top-level
// declarations), for `RepoMap` and the identifier-level fallback of
// `Definition` and `References`.
//
// A build reads up to 4,000 files, so the result is cached in the
// workspace's ".mossvane/cache/repo-index/<key>.json" and reused only while
// git's HEAD, git's status lines (those under ".mossvane/" and ".fernvale/"
// left out, so the cache's own writes never count) and the size and
// modification time of every cached file are unchanged. Without a usable
// git (not installed, not a repository, no commit yet) nothing is cached.
// git runs as a read-only query (no fsmonitor, no hooks, no optional locks).
// A ".mossvane" (or cache folder, or cache file) that is a symbolic link is
// never read or written through.
//
// Threads: the calling tool's thread; no lock. Two builds of one scope may
// both write the cache: the last write wins, and a reader that meets a
// half-written file rebuilds.
// Failures: none; every problem falls back to a fresh or a shorter index.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace mossvane {

class GitRunner;

struct RepoIndexFile {
  std::string rel;                   // relative to the workspace root, '/' separators
  std::uint64_t mtime_ms = 0;        // whole milliseconds since the epoch; 0 when unknown or before it
  std::uint64_t len = 0;             // bytes
  std::vector<std::string> symbols;  // at most 40 outline lines of at most 120 characters
};

struct RepoIndex {
  std::vector<RepoIndexFile> files;  // in walk order
  bool walk_capped = false;          // the walk stopped at its cap of 4,000 files
  bool cancelled = false;            // the cancel flag stopped the build; the list is partial
};

struct RepoIndexOptions {
  GitRunner* git = nullptr;                   // null: the system's git
  const std::atomic<bool>* cancel = nullptr;  // polled per file
};

// The cached (or fresh) index of `scope` (an absolute folder or file inside
// the workspace) under the workspace `root`.
RepoIndex build_repo_index(const std::filesystem::path& scope, const std::filesystem::path& root,
                           const RepoIndexOptions& options = {});

// The fresh build, without any cache.
RepoIndex index_repo_files(const std::filesystem::path& scope, const std::filesystem::path& root,
                           const std::atomic<bool>* cancel = nullptr);

// The index language of a path by its extension ("c", "rust", "python",
// "js", "go", "ruby", "java"), or none.
std::optional<std::string_view> repo_index_language(std::string_view rel);

// The outline line a line of a file of that language gives, or none.
std::optional<std::string> repo_index_outline_line(std::string_view language, std::string_view line);

// Whether a status line counts for the cache (its path not under
// ".mossvane/" or ".fernvale/").
bool keep_status_line(std::string_view line);

// The scope relative to the root ("." for the root itself or a path outside it).
std::string relative_scope(const std::filesystem::path& scope, const std::filesystem::path& root);

// "root" for ".", else the relative scope with every character that is not
// an ASCII letter or digit replaced by '_'.
std::string repo_index_cache_key(std::string_view relative_scope);

// <root>/.mossvane/cache/repo-index/<key>.json
std::filesystem::path repo_index_cache_path(const std::filesystem::path& root,
                                            std::string_view relative_scope);

// The cache document (compact JSON, keys in their fixed order).
std::string repo_index_cache_text(std::string_view root_rel, const std::optional<std::string>& git_head,
                                  const std::optional<std::string>& git_status, const RepoIndex& index);

}  // namespace mossvane
