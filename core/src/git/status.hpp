// The working tree's state in one snapshot: branch, upstream and divergence,
// and every staged, unstaged, untracked, ignored and conflicted path with
// its line counts. Read from git's porcelain v2 status and numstat (both
// NUL-separated, so any path comes through unquoted).
//
// Paths are relative to the repository's top folder (`repo_root`), which may
// lie above the folder that was asked about; `status_entry_path` joins them.
//
// Threads: job threads (blocks on four git runs). Never fails: a failure is
// reported in `error`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "git/commands.hpp"
#include "git/filter_trust.hpp"

namespace mossvane {

struct GitStatusEntry {
  std::string path;  // relative to the repository root, as git prints it
  std::optional<std::string> orig_path;
  std::optional<std::uint32_t> additions;
  std::optional<std::uint32_t> deletions;
  char index_status = '.';
  char worktree_status = '.';
  // The staged blob's object name (staged entries only), and the working
  // file's size and modification time as the status read found them
  // (working-tree and untracked entries): a re-edit that keeps the line
  // counts still tells the cached diff apart.
  std::string index_object;
  std::optional<std::uint64_t> worktree_size;
  std::optional<std::int64_t> worktree_mtime_ns;
};

struct GitStatusSnapshot {
  std::vector<GitStatusEntry> staged;
  std::vector<GitStatusEntry> unstaged;
  std::vector<GitStatusEntry> untracked;
  std::vector<std::string> ignored;
  std::vector<GitStatusEntry> conflicted;
  std::optional<std::string> error;
  std::optional<std::string> branch;
  std::optional<std::string> upstream;
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  bool is_repo = false;
  // The repository's top folder (`rev-parse --show-toplevel`); empty when
  // unknown.
  std::filesystem::path repo_root;
  // The repository's own filters when the operator has not trusted them:
  // every git above ran with them off. Filled by the window's status job.
  std::optional<RepositoryFilters> filters_off;
};

// Counts per path: (additions, deletions), none for binary files.
using NumstatCounts =
    std::map<std::string, std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>>;

GitStatusSnapshot read_git_status(const std::filesystem::path& folder,
                                  GitRunner& runner = system_git_runner());

// Parses the porcelain v2 records (status --porcelain=v2 --branch -z) into a
// snapshot; counts and `repo_root` are left empty.
GitStatusSnapshot parse_status_porcelain_v2(const std::string& output);

// Parses `git diff --numstat -z`. A rename is keyed by its new path.
NumstatCounts parse_numstat(const std::string& output);

std::string git_status_summary(const GitStatusSnapshot& snapshot);

// The entry's path joined to the repository root (the path as given when the
// root is unknown).
std::filesystem::path status_entry_path(const GitStatusSnapshot& snapshot, const std::string& path);

}  // namespace mossvane
