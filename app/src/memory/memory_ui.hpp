// The Memory tab of the sidebar: the search row, the scope and kind chips,
// the toolbar with counts and actions, and the virtualised list of memory
// cards grouped by scope. Buttons only queue actions; the frame's actions
// start one job at the end of the frame.
//
// Interface thread, inside the sidebar's window.
#pragma once

#include <imgui.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/memory_actions.hpp"
#include "memory/memory_tab.hpp"

namespace mossvane {

// The strength bar (0..1) with its "strength {}%" label.
void memory_strength_bar(float value);
// A chip that only shows; a chip that toggles (true when clicked).
void tinted_chip(std::string_view text, ImU32 colour);
bool filter_chip(std::string_view text, ImU32 colour, bool selected);

// One recent maintenance job with its Undo button.
void maintenance_job_row(const MaintenanceJob& job, std::vector<MemoryAction>& actions);
// The row's text for a job.
std::string maintenance_job_text(const MaintenanceJob& job);

// What the host hands the tab: whether animations are held still (the
// project start button's pulse).
struct MemoryUiHost {
  bool still = false;
};

void memory_ui(MemoryTabState& state, const MemoryTabJobs& jobs,
               const std::optional<std::filesystem::path>& workspace, const MemoryUiHost& host = {});

}  // namespace mossvane
