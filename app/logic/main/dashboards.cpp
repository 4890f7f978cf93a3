/*
 * Keeps the usage summary in step with the telemetry file: an open request sets the dialog's flag,
 * a frame finding a changed file stamp starts one job, and that job's message stores the report
 * with its stamp.
 */
#include "main/dashboards.hpp"

#include "sessions/run_telemetry.hpp"

namespace mossvane {

namespace fs = std::filesystem;

bool usage_summary_stale(const UsageSummaryCache& cache, const std::optional<FileStamp>& stamp) {
  if (!cache.built) return true;
  return stamp != cache.stamp;
}

void refresh_usage_summary(App& app) {
  DashboardHosts& d = app.window_services.dashboards;
  if (!d.usage_open || d.usage_loading) return;
  const std::optional<fs::path>& root = app.workspace_view.workspace_path;
  if (!root) return;
  // Taken before the job reads the file, so a run appended during the read leaves a differing
  // stamp behind and causes another rebuild.
  const std::optional<FileStamp> stamp = read_file_stamp(run_telemetry_path(*root));
  if (!usage_summary_stale(d.usage, stamp)) return;
  d.usage_loading = true;
  const bool started =
      spawn_app_job(app, [root = *root, stamp, tx = app.message_tx, waker = app.waker]() mutable {
        RunTelemetryReport report = load_run_telemetry_report(root);
        (void)tx.send([report = std::move(report), stamp](App& a) {
          DashboardHosts& h = a.window_services.dashboards;
          h.usage_loading = false;
          h.usage = UsageSummaryCache{report, stamp, true};
          ++h.usage_reads;
        });
        if (waker) waker->request_repaint();
      });
  // No message will come from a job that never started, so the flag is cleared here; left set, it
  // would block later rebuilds.
  if (!started) d.usage_loading = false;
}

void apply_dashboard_requests(App& app) {
  DashboardHosts& d = app.window_services.dashboards;
  if (std::exchange(d.open_usage_request, false)) d.usage_open = true;
  if (std::exchange(d.open_progress_request, false)) d.progress_open = true;
}

}  // namespace mossvane
