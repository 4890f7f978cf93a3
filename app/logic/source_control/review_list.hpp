// The Change Review pane's list of all changes, rebuilt from the snapshot
// each frame: conflicts first, then the staged side, then the working tree
// and untracked files not listed yet (a partly staged file shows once per
// side).
//
// Interface thread. Pure; nothing fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "git/status.hpp"

namespace mossvane {

enum class ReviewEntryKind : std::uint8_t { Conflict, Staged, WorkingTree, Untracked };

struct ReviewListEntry {
  std::string path;
  bool staged = false;
  ReviewEntryKind kind = ReviewEntryKind::WorkingTree;
  char letter = 'M';
  std::optional<std::string> orig_path;
  std::optional<std::uint32_t> additions;
  std::optional<std::uint32_t> deletions;
  bool operator==(const ReviewListEntry&) const = default;
};

std::vector<ReviewListEntry> review_list_entries(const GitStatusSnapshot& snapshot);

// The file name of a path: what follows its last "/" or "\", a trailing
// separator ignored; the whole path when it has none.
std::string review_file_name(const std::string& path);

}  // namespace mossvane
