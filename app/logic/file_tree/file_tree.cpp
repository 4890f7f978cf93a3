/*
 * Turns folders on disk into a flat list of rows marked with git letters, and carries out the
 * creations and menu actions made on it. `file_tree_rows` reuses the last list while its key
 * matches; otherwise `flatten_below` walks the expanded folders, taking each listing from
 * `dir_cache` or reading it with `list_dir`. The expanded set is not part of that key, so code
 * that changes it must also raise `generation`, or the old rows stay. A creation runs from
 * `start_new_entry` to `commit_new_entry` or `cancel_new_entry`. Focusing and creating set
 * `reveal`, which `take_reveal` consumes once the row is listed.
 */
#include "file_tree/file_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/desktop_open.hpp"
#include "base/perf.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

// Compared with the part of a name before its first dot, ignoring ASCII case, in
// `entry_name_refusal`.
constexpr const char* kReservedDeviceNames[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

std::string lossy(const std::string& raw) { return utf8_is_valid(raw) ? raw : utf8_sanitize(raw); }

// Strips `root` from the front of `path` and makes the rest displayable: with root "/w/app",
// "/w/app/src/a.c" becomes "src/a.c". A path that is not below the root keeps its full text.
std::string display_of(const fs::path& path, const fs::path& root) {
  const std::string p = path.string();
  const std::string r = root.string();
  std::string rel;
  // The separator test keeps "/w/app2/x" from passing as a child of "/w/app". A root that already
  // ends in "/", such as "/" itself, has no further separator to look for or to skip.
  if (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && (r.back() == '/' || p[r.size()] == '/')) {
    rel = p.substr(r.back() == '/' ? r.size() : r.size() + 1);
  } else {
    rel = p;
  }
  rel = lossy(rel);
  std::replace(rel.begin(), rel.end(), '\\', '/');
  return rel;
}

// Folds only A to Z, so the result does not depend on the locale; bytes outside ASCII must match
// exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The last extension without its dot: "a.tar.GZ" gives "gz". A name such as ".bashrc" has no
// extension for `std::filesystem` and gives an empty string.
std::string lower_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

// Stays at the maximum instead of wrapping to 0, so a counter never appears to start again.
std::uint64_t saturating_add(std::uint64_t v) { return v == UINT64_MAX ? v : v + 1; }

}  // namespace

StatusLetters build_status_letters(const GitStatusSnapshot* snapshot, const fs::path& root) {
  StatusLetters letters;
  if (snapshot == nullptr) return letters;
  // Git names paths from the repository's top folder; the tree from the
  // workspace, which may lie below it.
  std::string prefix;
  // With the repository at "/r" and the workspace at "/r/app", the prefix is "app/". When both are
  // the same folder the relative path is "." and the prefix stays empty, so git's paths are used
  // as they are.
  if (!snapshot->repo_root.empty()) {
    const fs::path rel = root.lexically_normal().lexically_relative(snapshot->repo_root.lexically_normal());
    if (!rel.empty() && rel != "." && *rel.begin() != "..") prefix = rel.generic_string() + "/";
  }
  // Rebases one git path and stores its letter. With prefix "app/", "app/src/a.c" is stored as
  // "src/a.c", while "lib/b.c" lies outside the workspace and is dropped. Assignment overwrites,
  // so the order of the loops below decides which letter a path keeps.
  const auto put = [&](std::string path, char letter) {
    if (!prefix.empty()) {
      if (path.compare(0, prefix.size(), prefix) != 0) return;
      path.erase(0, prefix.size());
    }
    if (path.empty()) return;
    letters[std::move(path)] = letter;
  };
  for (const std::string& ignored : snapshot->ignored) {
    // Trailing slashes go because the tree looks folders up by display path, which has none:
    // "build/" must be stored as "build" to be found.
    std::string p = ignored;
    while (!p.empty() && p.back() == '/') p.pop_back();
    put(std::move(p), 'I');
  }
  for (const GitStatusEntry& e : snapshot->staged) put(e.path, e.index_status);
  for (const GitStatusEntry& e : snapshot->untracked) put(e.path, 'U');
  for (const GitStatusEntry& e : snapshot->unstaged)
    put(e.path, e.worktree_status == '?' ? 'U' : e.worktree_status);
  for (const GitStatusEntry& e : snapshot->conflicted) put(e.path, '!');
  return letters;
}

// Folds every path and letter into one number. The map iterates in sorted order, so equal sets of
// letters give equal results however they were filled.
std::uint64_t status_fingerprint(const StatusLetters& letters) {
  std::uint64_t h = 1469598103934665603ull;
  const auto mix = [&h](unsigned char byte) {
    h ^= byte;
    h *= 1099511628211ull;
  };
  for (const auto& [path, letter] : letters) {
    for (const char c : path) mix(static_cast<unsigned char>(c));
    // Marks where a path ends; the byte 0xFF does not occur in UTF-8. Without it, "a" with M
    // followed by "b" with U would feed the same bytes as the single path "aMb" with U.
    mix(0xFF);
    mix(static_cast<unsigned char>(letter));
  }
  return h;
}

const std::string& TreeRow::name() const {
  // Rows without an entry still have to return a reference, so they share one empty string that
  // outlives the call.
  static const std::string none;
  return entry ? entry->name : none;
}

const std::string& TreeRow::display() const {
  static const std::string none;
  return entry ? entry->display : none;
}

DirListing list_dir(const fs::path& folder, const std::string& display_prefix) {
  DirListing listing;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    listing.unreadable = true;
    return listing;
  }
  // Each entry is paired with its lower-cased name, so the name is folded once and not again at
  // every comparison of the sort.
  std::vector<std::pair<std::string, TreeEntry>> keyed;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    const std::string raw = entry.path().filename().string();
    if (raw == ".git") continue;
    // The entry's own type: a link to a folder is listed as a file, and so
    // is an entry whose type cannot be read.
    std::error_code type_ec;
    // `symlink_status` does not follow links. As only real folders are descended into, a link that
    // points back up the tree cannot make the walk run in circles.
    const fs::file_status own = entry.symlink_status(type_ec);
    // `name` may have had invalid bytes replaced, but `path` keeps the raw ones, so the entry can
    // still be opened on disk.
    TreeEntry e{lossy(raw), entry.path(), !type_ec && own.type() == fs::file_type::directory, {}};
    e.display = display_prefix + e.name;
    // Only the part after the prefix is converted, as the replacement starts at the new name.
    std::replace(e.display.begin() + static_cast<std::ptrdiff_t>(display_prefix.size()), e.display.end(),
                 '\\', '/');
    keyed.emplace_back(unicode_lower(e.name), std::move(e));
  }
  // Names that differ only in case have equal keys and keep the order in which the directory
  // returned them.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.is_dir != b.second.is_dir) return a.second.is_dir;
    return a.first < b.first;
  });
  listing.entries.reserve(keyed.size());
  for (auto& [key, e] : keyed) listing.entries.push_back(std::move(e));
  return listing;
}

namespace {

// The walk below one folder; `prefix` is the folder's display path and a
// "/" (empty for the root).
void flatten_below(const fs::path& folder, const std::string& prefix, const StatusLetters& letters,
                   DirCache& cache, const std::set<fs::path>& expanded,
                   const std::set<fs::path>& show_all_dirs,
                   const std::optional<std::pair<fs::path, EntryKind>>& pending, bool ignored,
                   std::uint32_t depth, TreeRows& rows) {
  // The input row for a new entry comes first in its folder, before the listing is even looked at,
  // so it appears in an empty or unreadable folder too.
  if (pending && pending->first == folder) {
    TreeRow row;
    row.kind = TreeRowKind::NewEntry;
    row.folder = folder.native();
    row.depth = depth;
    row.entry_kind = pending->second;
    rows.push_back(std::move(row));
  }
  auto found = cache.find(folder);
  // A null listing counts as a miss. `insert_or_assign` then replaces it, where a plain insert
  // would leave the null in place.
  if (found == cache.end() || !found->second) {
    found =
        cache.insert_or_assign(folder, std::make_shared<const DirListing>(list_dir(folder, prefix))).first;
  }
  const std::shared_ptr<const DirListing> listing = found->second;
  // Rows hold raw pointers into the listing, so the list must own a share of it. Otherwise
  // trimming or clearing the cache would leave those rows dangling.
  rows.listings.push_back(listing);
  if (listing->unreadable) {
    TreeRow row;
    row.kind = TreeRowKind::Unreadable;
    row.folder = folder.native();
    row.depth = depth;
    rows.push_back(std::move(row));
    return;
  }
  const bool all = show_all_dirs.count(folder) != 0;
  // The limit applies after sorting, so folders get the places first. A folder with 620 entries
  // shows 500 and ends with a `MoreEntries` row whose `hidden` is 120, unless it is in
  // `show_all_dirs`.
  const std::size_t shown =
      all ? listing->entries.size() : std::min(listing->entries.size(), MAX_DIR_ENTRIES_SHOWN);
  for (std::size_t i = 0; i < shown; ++i) {
    const TreeEntry& entry = listing->entries[i];
    TreeRow row;
    row.entry = &entry;
    row.depth = depth;
    // Everything below an ignored folder is ignored without a lookup, so the letters need to name
    // only the folder itself.
    if (ignored) {
      row.ignored = true;
    } else if (!letters.empty()) {
      const auto letter = letters.find(entry.display);
      row.ignored = letter != letters.end() && letter->second == 'I';
    }
    if (entry.is_dir) {
      row.kind = TreeRowKind::Folder;
      row.expanded = expanded.count(entry.path) != 0;
      // Both flags are copied out because `row` is moved into the list before the recursion, which
      // may also reallocate that list.
      const bool open = row.expanded;
      const bool row_ignored = row.ignored;
      rows.push_back(std::move(row));
      if (open) {
        flatten_below(entry.path, entry.display + "/", letters, cache, expanded, show_all_dirs, pending,
                      row_ignored, depth + 1, rows);
      }
    } else {
      row.kind = TreeRowKind::File;
      rows.push_back(std::move(row));
    }
  }
  if (shown < listing->entries.size()) {
    TreeRow row;
    row.kind = TreeRowKind::MoreEntries;
    row.folder = folder.native();
    row.depth = depth;
    row.hidden = listing->entries.size() - shown;
    rows.push_back(std::move(row));
  }
}

}  // namespace

void flatten_file_tree(const fs::path& folder, const fs::path& root, const StatusLetters& letters,
                       DirCache& cache, const std::set<fs::path>& expanded,
                       const std::set<fs::path>& show_all_dirs,
                       const std::optional<std::pair<fs::path, EntryKind>>& pending, bool ignored,
                       std::uint32_t depth, TreeRows& rows) {
  // The root's prefix is empty so that its children are keyed like the status letters, as in
  // "src/a.c". For "/w/src" under the root "/w" it is "src/".
  const std::string prefix = folder == root ? std::string() : display_of(folder, root) + "/";
  flatten_below(folder, prefix, letters, cache, expanded, show_all_dirs, pending, ignored, depth, rows);
}

TreeFrame file_tree_rows(FileTreeState& state, const StatusLetters& letters) {
  TreeFrame frame;
  // Without a root the frame's `rows` pointer is null, so a caller must test it before use.
  if (!state.root) {
    state.rows.reset();
    state.rows_key.reset();
    return frame;
  }
  RowCacheKey key;
  key.root = state.root->string();
  key.fingerprint = status_fingerprint(letters);
  key.generation = state.generation;
  // Only the folder and the kind enter the key. The typed name is left out, so typing does not
  // rebuild the rows.
  if (state.pending) key.pending = std::make_pair(state.pending->folder, state.pending->kind);
  if (state.rows && state.rows_key && *state.rows_key == key) {
    state.stats.cache_hits = saturating_add(state.stats.cache_hits);
  } else {
    const PerfSpan span("file_tree.flatten");
    auto rows = std::make_shared<TreeRows>();
    // Starts from the previous size plus a little room, since a rebuild often changes only a few
    // rows.
    if (state.rows) rows->reserve(state.rows->size() + 16);
    flatten_file_tree(*state.root, *state.root, letters, state.dir_cache, state.expanded, state.show_all_dirs,
                      key.pending, false, 0, *rows);
    // The old list is replaced, not altered, so a frame that still holds it keeps valid rows.
    state.rows = std::move(rows);
    state.rows_key = std::move(key);
    state.stats.rebuilds = saturating_add(state.stats.rebuilds);
  }
  frame.rows = state.rows;
  const std::size_t total = frame.rows->size();
  // The row limit is applied outside the cached list, so switching `show_all_rows` needs no
  // rebuild. With 730 rows, 500 are listed and 230 hidden.
  frame.listed = state.show_all_rows ? total : std::min(total, MAX_TREE_ROWS);
  frame.hidden = total - frame.listed;
  state.stats.total_rows = total;
  state.stats.rows_listed = frame.listed;
  return frame;
}

std::optional<std::size_t> take_reveal(FileTreeState& state, const TreeRows& rows, std::size_t listed) {
  if (!state.reveal) return std::nullopt;
  for (std::size_t i = 0; i < std::min(listed, rows.size()); ++i) {
    const TreeRow& row = rows[i];
    // Other kinds of row return their folder's path from `path()` and would match in place of the
    // folder's own row. If nothing matches, `reveal` stays set and a later frame can try again.
    if ((row.kind == TreeRowKind::Folder || row.kind == TreeRowKind::File) &&
        row.path() == state.reveal->native()) {
      state.reveal.reset();
      return i;
    }
  }
  return std::nullopt;
}

// Erases in path order until the excess is gone. With 515 listings and a limit of 512, the first
// three that are not protected go. If too few are unprotected, the cache stays above the limit.
void trim_dir_cache(FileTreeState& state) {
  if (state.dir_cache.size() <= MAX_CACHED_DIRS) return;
  std::size_t excess = state.dir_cache.size() - MAX_CACHED_DIRS;
  for (auto it = state.dir_cache.begin(); it != state.dir_cache.end() && excess > 0;) {
    if ((state.root && it->first == *state.root) || state.expanded.count(it->first) != 0) {
      ++it;
      continue;
    }
    it = state.dir_cache.erase(it);
    --excess;
  }
}

void refresh_file_tree(FileTreeState& state) {
  state.dir_cache.clear();
  // Clearing the cache alone would change nothing on screen, because the row list is cached
  // separately and its key has to stop matching.
  ++state.generation;
}

void reset_file_tree(FileTreeState& state, const std::optional<fs::path>& root) {
  FileTreeState fresh;
  fresh.root = root;
  // The count carries on from the old state, so the new tree does not reuse a generation already
  // seen.
  fresh.generation = state.generation + 1;
  fresh.stats = state.stats;
  state = std::move(fresh);
}

// Walks from the parent of `path` up to the root, expanding each folder on the way. For "/w/a/b.c"
// under "/w" it expands "/w/a", then "/w", where the relative path is "." and the walk ends. A
// path outside the root gives ".." at once and expands nothing.
void focus_file_tree_path(FileTreeState& state, const fs::path& path) {
  state.selected = path;
  state.reveal = path;
  if (state.root) {
    const fs::path top = state.root->lexically_normal();
    for (fs::path folder = path.lexically_normal().parent_path(); !folder.empty();
         folder = folder.parent_path()) {
      const fs::path rel = folder.lexically_relative(top);
      if (rel.empty() || *rel.begin() == "..") break;
      state.expanded.insert(folder);
      if (rel == "." || folder == folder.parent_path()) break;
    }
  }
  ++state.generation;
}

void follow_workspace_root(FileTreeState& state, const std::optional<fs::path>& root) {
  if (state.root != root) reset_file_tree(state, root);
}

void toggle_folder(FileTreeState& state, const fs::path& folder) {
  // `erase` returns 0 when the folder was not expanded, which is the case for adding it. Folding
  // leaves the listing cached, so unfolding again need not read the disk.
  if (!state.expanded.erase(folder)) state.expanded.insert(folder);
  ++state.generation;
}

// A selected file yields the folder it lies in; the root serves when nothing is selected or the
// path has no parent part.
fs::path new_entry_parent(const std::optional<fs::path>& selected, bool selected_is_folder,
                          const fs::path& root) {
  if (!selected) return root;
  if (selected_is_folder) return *selected;
  const fs::path parent = selected->parent_path();
  return parent.empty() ? root : parent;
}

void start_new_entry(FileTreeState& state, const fs::path& folder, EntryKind kind) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    state.error = "Cannot create here: " + folder.string();
    return;
  }
  // The folder must be expanded for the walk to reach it and add the input row. Both limits are
  // lifted as well: that row could lie beyond the row limit, and the finished entry could sort
  // beyond the folder's limit.
  state.expanded.insert(folder);
  state.show_all_dirs.insert(folder);
  state.show_all_rows = true;
  state.reveal = folder;
  state.pending = PendingEntry{folder, std::string(), kind, true};
  ++state.generation;
}

void cancel_new_entry(FileTreeState& state) {
  if (!state.pending) return;
  state.pending.reset();
  ++state.generation;
}

std::optional<std::string> entry_name_refusal(std::string_view typed, const fs::path& folder) {
  const std::string_view n = trim_unicode(typed);
  if (n.empty()) return "Name cannot be empty.";
  if (n == "." || n == "..") return "Choose a real name, not \".\" or \"..\".";
  // The length 3 is given explicitly because the set contains a NUL character, at which a plain C
  // string would end.
  if (n.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
    return "Names cannot contain slashes.";
  if (n.find_first_of("\"*:<>?|") != std::string_view::npos) {
    return "That name contains a character Windows does not allow.";
  }
  // "con.txt" has the stem "con" and is refused, while "console.txt" passes. Without a dot the
  // whole name is the stem.
  const std::string_view stem = n.substr(0, n.find('.'));
  for (const char* reserved : kReservedDeviceNames) {
    if (equal_ignoring_ascii_case(stem, reserved))
      return "\"" + std::string(n) + "\" is a reserved Windows name.";
  }
  struct stat st {};
  // `stat` follows links, so a link with a missing target passes here; the exclusive creation in
  // `commit_new_entry` then fails and reports it.
  if (::stat((folder / std::string(n)).c_str(), &st) == 0)
    return "\"" + std::string(n) + "\" already exists here.";
  return std::nullopt;
}

std::optional<fs::path> commit_new_entry(FileTreeState& state) {
  if (!state.pending) return std::nullopt;
  // A copy, because `state.pending` is reset below while the folder and kind are still needed. On
  // a refusal or a failed creation the pending entry stays, so the name can be corrected.
  const PendingEntry entry = *state.pending;
  if (std::optional<std::string> refusal = entry_name_refusal(entry.name, entry.folder)) {
    state.error = std::move(refusal);
    return std::nullopt;
  }
  const fs::path target = entry.folder / std::string(trim_unicode(entry.name));
  if (entry.kind == EntryKind::Folder) {
    if (::mkdir(target.c_str(), 0777) != 0) {
      state.error = "Could not create " + target.string() + ": " + std::strerror(errno);
      return std::nullopt;
    }
  } else {
    // `O_EXCL` makes the call fail if the name has appeared since the check above, so an existing
    // file is neither opened nor replaced.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      state.error = "Could not create " + target.string() + ": " + std::strerror(errno);
      return std::nullopt;
    }
    ::close(fd);
  }
  // Only the parent's listing is out of date; dropping it makes the next rebuild read that folder
  // again and find the new entry.
  state.dir_cache.erase(entry.folder);
  state.pending.reset();
  state.selected = target;
  state.reveal = target;
  ++state.generation;
  if (entry.kind == EntryKind::Folder) {
    state.expanded.insert(target);
    return std::nullopt;
  }
  return target;
}

// "notes.md" on disk gets both a preview and the default application. An HTML file gets the
// browser in place of the default application, and a folder gets only the create items and
// `Reveal`.
std::vector<TreeMenuItem> tree_menu_items(const fs::path& path, bool is_folder) {
  std::vector<TreeMenuItem> items{TreeMenuItem::NewFile, TreeMenuItem::NewFolder};
  if (!is_folder) {
    const std::string ext = lower_extension(path);
    if (ext == "md" || ext == "markdown") items.push_back(TreeMenuItem::OpenPreview);
    const bool html = ext == "html" || ext == "htm";
    if (html) items.push_back(TreeMenuItem::OpenInBrowser);
    std::error_code ec;
    if (!html && fs::is_regular_file(path, ec)) items.push_back(TreeMenuItem::OpenInDefaultApp);
  }
  items.push_back(TreeMenuItem::Reveal);
  return items;
}

fs::path menu_target_folder(const fs::path& path, bool is_folder) {
  if (is_folder) return path;
  const fs::path parent = path.parent_path();
  return parent.empty() ? path : parent;
}

fs::path reveal_argument(const fs::path& path) {
  std::error_code ec;
  // Asks the disk and follows links, so a link to a folder, listed as a file in the tree, is
  // revealed as that folder.
  if (fs::is_directory(path, ec)) return path;
  const fs::path parent = path.parent_path();
  return parent.empty() ? path : parent;
}

void open_in_desktop_app(const PanelJobs<FileTreeState>& jobs, const fs::path& path,
                         const std::string& opener, bool clear_on_success) {
  // The captures are copies because the job may run after this call has returned. It does not
  // touch the state itself: it hands back a closure that sets `error`, then asks for a repaint so
  // the result shows without waiting for input.
  const bool started = jobs.start([jobs, path, opener, clear_on_success] {
    Status opened = open_with_desktop_now(path.string(), opener);
    std::optional<std::string> error;
    if (!opened) error = "Could not open " + path.string() + ": " + opened.error().text();
    if (!error && !clear_on_success) return;
    jobs.hand_back([error = std::move(error)](FileTreeState& state) { state.error = error; });
    jobs.waker->request_repaint();
  });
  (void)started;
}

void reveal_in_file_manager(const PanelJobs<FileTreeState>& jobs, const fs::path& path,
                            const std::string& opener) {
  const bool started = jobs.start([jobs, path, opener] {
    // Resolved inside the job, which keeps this disk access off the interface thread. The error
    // text names the path that was chosen, not the folder passed to the opener.
    const fs::path folder = reveal_argument(path);
    Status opened = open_with_desktop_now(folder.string(), opener);
    std::optional<std::string> error;
    if (!opened) error = "Could not reveal " + path.string() + ": " + opened.error().text();
    jobs.hand_back([error = std::move(error)](FileTreeState& state) { state.error = error; });
    jobs.waker->request_repaint();
  });
  (void)started;
}

}  // namespace mossvane
