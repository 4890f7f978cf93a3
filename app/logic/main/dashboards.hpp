// The usage and progress dashboards' hosts: one-shot open requests turn
// into open dialogs, and the usage summary is kept against the telemetry
// file's modification time, so reopening the dashboard without a new run
// reads nothing. The summary is built on a job; the dialog shows the last
// one meanwhile. The dashboards' contents are the quest store's.
//
// Interface thread; one stat per frame while the usage dashboard is open.
// Never fails: a missing file is an empty summary.
#pragma once

#include <optional>

#include "main/app.hpp"

namespace mossvane {

// Whether the cached summary must be built again for a file time: none yet,
// or exactly one of the two times missing, or both present and different.
bool usage_summary_stale(const UsageSummaryCache& cache, const std::optional<FileStamp>& stamp);

// Each frame while the usage dashboard is open: starts a rebuild when stale.
void refresh_usage_summary(App& app);

// The open requests, once per frame after the phone dialog.
void apply_dashboard_requests(App& app);

}  // namespace mossvane
