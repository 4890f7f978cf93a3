// The one capped file walk behind every tool that searches the workspace
// (Glob, Grep, CodeSearch, the symbol tools, ExternalGlob, the repository
// index). It lists regular files only, depth-first, never follows a
// symbolic link, never enters dependency, build, cache and tool folders
// (`skipped_dir_names`), does not read ".gitignore", and stops at the first
// regular file beyond its cap so callers can say their answer may be
// incomplete. Nothing is sorted: the order is the file system's listing
// order, with the last sub-folder found walked first.
//
// Threads: any; no shared state.
// Failures: none are reported. A scope that cannot be listed gives an empty
// result; unreadable folders and entries are left out.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mossvane {

// One file found.
struct WalkEntry {
  // The path relative to the canonical root, '/'-separated, invalid UTF-8
  // replaced; the whole path (treated the same way) when the file is not
  // under the root.
  std::string rel;
  // The file's full path: the canonical scope joined with the names below
  // it, with the exact bytes of the names.
  std::filesystem::path path;
};

struct WalkResult {
  std::vector<WalkEntry> entries;
  // The walk met a regular file after `cap` entries had been collected.
  bool capped = false;
  // The cancel flag was seen set; the entries are those found until then.
  bool cancelled = false;
};

// The 38 folder names the walk never enters below its starting folder
// (compared byte for byte, case-sensitive).
const std::vector<std::string_view>& skipped_dir_names();
bool is_skipped_dir_name(std::string_view name);

// Caps the tools use.
inline constexpr std::size_t kWalkCapSearch = 20'000;
inline constexpr std::size_t kWalkCapIndex = 4'000;

// Walks `scope` (a folder, or a single file which is returned alone, the cap
// not applied) with `rel` computed against `root`. Both are canonicalised
// first (used unchanged when that fails). When `cancel` is given, the walk
// looks at it before listing each folder and stops with `cancelled` set.
WalkResult walk_workspace_files(const std::filesystem::path& scope, const std::filesystem::path& root,
                                std::size_t cap, const std::atomic<bool>* cancel = nullptr);

// The same walk without a cap, handing each regular file to `visit` as it
// is found (false from `visit` ends the walk), entering no folder whose
// name is in `skipped`. True when the walk ran to its end; false when
// `visit` stopped it or the cancel flag was seen set. The entry is the
// visitor's to keep (it may move it away).
using WalkVisitor = std::function<bool(WalkEntry&&)>;
bool visit_workspace_files(const std::filesystem::path& scope, const std::filesystem::path& root,
                           const std::set<std::string, std::less<>>& skipped, const WalkVisitor& visit,
                           const std::atomic<bool>* cancel = nullptr);

// One regular file as the walk lists it. The folder it is listed in stays
// open while the visitor runs, so the file can be opened by its name alone
// (`openat(dir_fd, open_name, ...)`): the whole path is not looked up again,
// and a folder renamed or swapped for a link after it was listed does not
// change which file that opens. The views are valid during the visit only.
struct WalkFile {
  // The listed folder, or AT_FDCWD when `open_name` is a whole path (a
  // scope that is a single file).
  int dir_fd = -1;
  // What to open relative to `dir_fd`, NUL-terminated.
  const char* open_name = nullptr;
  // The file's own name, raw bytes.
  std::string_view name;
  // Raw bytes in front of `name` in its relative path (ends with '/'
  // unless empty).
  std::string_view rel_prefix;
  // The listed folder's full path without a trailing '/' (empty for "/").
  std::string_view folder;

  // `WalkEntry::rel` and `WalkEntry::path` of this file.
  std::string rel() const;
  std::filesystem::path path() const;
};

struct WalkSummary {
  bool capped = false;
  bool cancelled = false;
};

// The capped walk of `walk_workspace_files`, handing each file to `visit`
// as it is listed instead of collecting it (false from `visit` ends the
// walk, neither capped nor cancelled). The cap counts the files handed out.
using WalkFileVisitor = std::function<bool(const WalkFile&)>;
WalkSummary walk_workspace_files_at(const std::filesystem::path& scope, const std::filesystem::path& root,
                                    std::size_t cap, const WalkFileVisitor& visit,
                                    const std::atomic<bool>* cancel = nullptr);

}  // namespace mossvane
