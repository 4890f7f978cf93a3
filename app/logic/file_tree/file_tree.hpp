// The Explorer tab's tree: cached folder listings, the flat list of visible
// rows built from them (and cached per input key, so a steady frame costs
// one fingerprint and one key comparison), git status letters, creating a
// file or folder in place, and the rows' context menu choices.
//
// Interface thread only: listings are read on a cache miss, for expanded
// folders only. Opening with the desktop's application and revealing a
// folder run as jobs (`PanelJobs`), whose refusals land on `error`.
// Failures are texts on `error`; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "git/status.hpp"
#include "services/panel_jobs.hpp"

namespace mossvane {

inline constexpr std::size_t MAX_DIR_ENTRIES_SHOWN = 500;
inline constexpr std::size_t MAX_TREE_ROWS = 500;
inline constexpr std::size_t MAX_CACHED_DIRS = 512;
inline constexpr float kTreeRowHeight = 20.0f;

enum class EntryKind : std::uint8_t { File, Folder };

struct PendingEntry {
  std::filesystem::path folder;
  std::string name;
  EntryKind kind = EntryKind::File;
  bool focus_requested = true;
};

struct TreeEntry {
  std::string name;  // invalid UTF-8 replaced
  std::filesystem::path path;
  bool is_dir = false;  // a real folder: a link to one is a file
  std::string display;  // relative to the tree's root, "/" separated
};

struct DirListing {
  std::vector<TreeEntry> entries;  // folders first, then files, by lower-cased name
  bool unreadable = false;
};
// Listings are shared with the rows built from them, so rows stay valid
// after the cache drops a folder.
using DirCache = std::map<std::filesystem::path, std::shared_ptr<const DirListing>>;

enum class TreeRowKind : std::uint8_t { Folder, File, NewEntry, Unreadable, MoreEntries };

// A row points into the cached listing it came from, so a tree of many rows
// is rebuilt without copying a name or a path.
struct TreeRow {
  TreeRowKind kind = TreeRowKind::File;
  const TreeEntry* entry = nullptr;  // Folder, File
  std::string folder;                // NewEntry, Unreadable, MoreEntries: the folder's path
  std::uint32_t depth = 0;
  bool ignored = false;
  bool expanded = false;
  EntryKind entry_kind = EntryKind::File;  // NewEntry
  std::size_t hidden = 0;                  // MoreEntries

  const std::string& name() const;
  // The entry's path, or the folder's.
  const std::string& path() const { return entry ? entry->path.native() : folder; }
  const std::string& display() const;
};
// The rows and the listings they point into.
struct TreeRows : std::vector<TreeRow> {
  std::vector<std::shared_ptr<const DirListing>> listings;
};

// Display path to one git letter ("I" for an ignored path).
using StatusLetters = std::map<std::string, char>;

struct RowCacheKey {
  std::string root;
  std::uint64_t fingerprint = 0;
  std::uint64_t generation = 0;
  std::optional<std::pair<std::filesystem::path, EntryKind>> pending;
  bool operator==(const RowCacheKey&) const = default;
};

// What the performance panel reads.
struct FileTreeStats {
  std::size_t total_rows = 0;
  std::size_t rows_listed = 0;
  std::uint64_t cache_hits = 0;  // saturating
  std::uint64_t rebuilds = 0;    // saturating
};

struct FileTreeState {
  std::optional<std::filesystem::path> root;
  std::optional<std::filesystem::path> selected;
  std::optional<std::filesystem::path> reveal;
  std::optional<PendingEntry> pending;
  std::optional<std::string> error;
  std::set<std::filesystem::path> expanded;
  std::set<std::filesystem::path> show_all_dirs;
  bool show_all_rows = false;
  DirCache dir_cache;
  std::uint64_t generation = 0;
  std::shared_ptr<const TreeRows> rows;
  std::optional<RowCacheKey> rows_key;
  FileTreeStats stats;
};

// The letters of `snapshot` (none: empty) keyed by paths relative to `root`:
// ignored "I", then staged index letters, untracked "U", unstaged worktree
// letters ("?" as "U"), conflicted "!"; a later one wins.
StatusLetters build_status_letters(const GitStatusSnapshot* snapshot, const std::filesystem::path& root);
// A 64-bit hash of the letters in path order; only a change matters.
std::uint64_t status_fingerprint(const StatusLetters& letters);

// One folder's entries without ".git", folders first, each group by the
// Unicode lower-cased name (stable); `unreadable` when it cannot be listed.
// `display_prefix` is the folder's display path and "/" (empty for the root).
DirListing list_dir(const std::filesystem::path& folder, const std::string& display_prefix = {});

// Appends the rows below `folder` (listing cache misses as it goes).
void flatten_file_tree(const std::filesystem::path& folder, const std::filesystem::path& root,
                       const StatusLetters& letters, DirCache& cache,
                       const std::set<std::filesystem::path>& expanded,
                       const std::set<std::filesystem::path>& show_all_dirs,
                       const std::optional<std::pair<std::filesystem::path, EntryKind>>& pending,
                       bool ignored, std::uint32_t depth, TreeRows& rows);

// This frame's rows: the cached list when the key holds, else rebuilt.
struct TreeFrame {
  std::shared_ptr<const TreeRows> rows;
  std::size_t listed = 0;  // rows drawn
  std::size_t hidden = 0;  // rows cut by the row limit
};
TreeFrame file_tree_rows(FileTreeState& state, const StatusLetters& letters);

// The row to scroll to when `reveal` names a listed row (and clears it).
std::optional<std::size_t> take_reveal(FileTreeState& state, const TreeRows& rows, std::size_t listed);

// Drops listings beyond `MAX_CACHED_DIRS`, never the root's or an expanded
// folder's.
void trim_dir_cache(FileTreeState& state);

// Forgets every listing, so the tree reads the disk again.
void refresh_file_tree(FileTreeState& state);

// Points the tree at a new workspace (or none): all but the statistics goes.
void reset_file_tree(FileTreeState& state, const std::optional<std::filesystem::path>& root);

// `reset_file_tree` when the workspace is not the tree's root.
void follow_workspace_root(FileTreeState& state, const std::optional<std::filesystem::path>& root);

// Selects `path` and unfolds its folders below the root so it can be shown.
void focus_file_tree_path(FileTreeState& state, const std::filesystem::path& path);

void toggle_folder(FileTreeState& state, const std::filesystem::path& folder);

std::filesystem::path new_entry_parent(const std::optional<std::filesystem::path>& selected,
                                       bool selected_is_folder, const std::filesystem::path& root);

void start_new_entry(FileTreeState& state, const std::filesystem::path& folder, EntryKind kind);
void cancel_new_entry(FileTreeState& state);
// The refusal of a name typed for a new entry (trimmed), or none.
std::optional<std::string> entry_name_refusal(std::string_view name, const std::filesystem::path& folder);
// Creates the pending entry: the new file to open on success (none for a
// folder, or on a refusal, which lands on `error`).
std::optional<std::filesystem::path> commit_new_entry(FileTreeState& state);

enum class TreeMenuItem : std::uint8_t {
  NewFile,
  NewFolder,
  OpenPreview,
  OpenInBrowser,
  OpenInDefaultApp,
  Reveal
};
// The items of a row's menu, in order (reads the disk for "Open in default app").
std::vector<TreeMenuItem> tree_menu_items(const std::filesystem::path& path, bool is_folder);
// The folder the create items target.
std::filesystem::path menu_target_folder(const std::filesystem::path& path, bool is_folder);
// What "Reveal in File Explorer" hands the opener: a folder itself, else its parent.
std::filesystem::path reveal_argument(const std::filesystem::path& path);

// Opens `path` with the desktop's application (`opener`, "xdg-open") on a
// job: a refusal or failure sets `error` ("Could not open "); success clears
// it when `clear_on_success` (the menu's items; a file opened by a click or
// a creation leaves an earlier message standing).
void open_in_desktop_app(const PanelJobs<FileTreeState>& jobs, const std::filesystem::path& path,
                         const std::string& opener, bool clear_on_success = true);
// Runs the opener on the folder of `path` ("Could not reveal " on failure).
void reveal_in_file_manager(const PanelJobs<FileTreeState>& jobs, const std::filesystem::path& path,
                            const std::string& opener);

}  // namespace mossvane
