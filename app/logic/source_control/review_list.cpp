/*
 * Flattens the four lists of a git snapshot into one vector in display order, with one set of seen
 * paths deciding which working-tree and untracked rows are dropped as repeats.
 */
#include "source_control/review_list.hpp"

#include <unordered_set>

namespace mossvane {

std::vector<ReviewListEntry> review_list_entries(const GitStatusSnapshot& snapshot) {
  std::vector<ReviewListEntry> out;
  std::unordered_set<std::string> seen;
  auto add = [&](const GitStatusEntry& e, bool staged, ReviewEntryKind kind, char letter) {
    out.push_back(ReviewListEntry{e.path, staged, kind, letter, e.orig_path, e.additions, e.deletions});
  };
  for (const GitStatusEntry& e : snapshot.conflicted) {
    add(e, false, ReviewEntryKind::Conflict, '!');
    seen.insert(e.path);
  }
  for (const GitStatusEntry& e : snapshot.staged) add(e, true, ReviewEntryKind::Staged, e.index_status);
  for (const GitStatusEntry& e : snapshot.unstaged) {
    // insert gives false for a path already listed as a conflict or earlier in this loop. Staged
    // paths are not put in the set, so a partly staged file still gets its second row here.
    if (!seen.insert(e.path).second) continue;
    add(e, false, ReviewEntryKind::WorkingTree, e.worktree_status == '?' ? 'U' : e.worktree_status);
  }
  for (const GitStatusEntry& e : snapshot.untracked) {
    if (!seen.insert(e.path).second) continue;
    add(e, false, ReviewEntryKind::Untracked, 'U');
  }
  return out;
}

std::string review_file_name(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  const auto cut = p.find_last_of("/\\");
  // "src/a/" was cut to "src/a" above and gives "a". A bare "/" keeps its one character, nothing
  // follows the cut, and the path comes back whole.
  if (cut == std::string::npos || cut + 1 >= p.size()) return path;
  return p.substr(cut + 1);
}

}  // namespace mossvane
