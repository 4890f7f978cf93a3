// The Progress dialog's body: what has been built in the open workspace,
// eight outcome tiles and the ten achievement cards with their tiers and
// the way to the next one, from one cached `ProgressSnapshot` (recomputed
// on a job when the brain files behind it change). The window's modal host
// frames it.
//
// Interface thread, inside an ImGui frame (and the host's window). Never
// fails: without a snapshot yet it shows the header and waits.
#pragma once

#include <filesystem>
#include <optional>

#include "main/dialogs/dashboards.hpp"

namespace mossvane {

// Draws the body; true when its Close button was clicked.
bool show_progress_dialog(const std::optional<std::filesystem::path>& root, ProgressCache& cache,
                          const DashboardJobs& jobs);
// The scrollable part: the tiles and the achievements.
void show_progress_content(const std::optional<std::filesystem::path>& root, ProgressCache& cache,
                           const DashboardJobs& jobs);

}  // namespace mossvane
