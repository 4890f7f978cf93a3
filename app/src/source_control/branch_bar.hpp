// The Source Control sidebar's branch bar: the current branch (opening the
// branch picker), Fetch, Refresh, and the sync or publish button with its
// spinner while a sync runs; and the picker's contents: the filter field,
// the local branches (virtualised) and the entry line of a new branch. A
// switch or create is handed back to the sidebar, which starts its job.
//
// Interface thread, inside an ImGui window. Never fails; without a
// workspace root the branch list and Fetch start nothing.
#pragma once

#include <optional>
#include <string>

#include "source_control/source_control.hpp"

namespace mossvane {

inline constexpr const char* kBranchPickerPopup = "scm_branch_picker";

struct BranchRequests {
  std::optional<std::string> switch_branch_request;
  std::optional<std::string> create_branch_request;  // trimmed, not empty
};

// Repaints every 80 ms through the waker while a sync runs.
BranchRequests show_branch_bar(SourceControlState& state, ScmServices& services,
                               const GitStatusSnapshot& snapshot);
// The pop-up's contents; `current` is the snapshot's branch.
BranchRequests show_branch_picker(SourceControlState& state, const std::optional<std::string>& current);

}  // namespace mossvane
