// The Activity dialog's body: how hard the workspace's agents have been
// working, from one cached run telemetry summary (recomputed on a job when
// "run-telemetry.jsonl" changes): four stat cards, a line of secondary
// signals, the daily chart of the last 14 days, and the tables by model
// and by tool. The window's modal host frames it.
//
// Interface thread, inside an ImGui frame (and the host's window). Never
// fails: an empty or missing file shows zeros and the empty texts.
#pragma once

#include <filesystem>
#include <optional>

#include "main/dialogs/dashboards.hpp"

namespace mossvane {

// Draws the body; true when its Close button was clicked.
bool show_usage_dialog(const std::optional<std::filesystem::path>& root, UsageCache& cache,
                       const DashboardJobs& jobs);
// The scrollable sections, in order.
void show_usage_content(const RunTelemetryReport& report);

}  // namespace mossvane
