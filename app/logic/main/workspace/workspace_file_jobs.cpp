/*
 * All workspace file work goes through one job line per app, created on first use: posting hands
 * it the job and a way to start work on the app pool, while waiting and dropping act on that same
 * line.
 */
#include "main/workspace/workspace_file_jobs.hpp"

#include "main/workspace/workspace_session.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

std::shared_ptr<WorkspaceFileJobs> line_of(App& app) {
  if (!app.session.file_jobs)
    app.session.file_jobs = std::make_shared<WorkspaceFileJobs>("workspace file job");
  return app.session.file_jobs;
}

}  // namespace

void post_workspace_file_job(App& app, std::function<void()> job, std::optional<fs::path> layout_root) {
  line_of(app)->post(std::move(job), std::move(layout_root),
                     [&app](std::function<void()> run) { return spawn_app_job(app, std::move(run)); });
}

bool wait_workspace_file_jobs(App& app, std::chrono::milliseconds timeout) {
  return line_of(app)->wait_idle(timeout);
}

void drop_pending_layout_saves(App& app, const std::vector<fs::path>& roots) {
  line_of(app)->drop_waiting([&](const std::optional<fs::path>& layout_root) {
    // Seeds, lock claims and other jobs posted without a layout root are kept, whatever `roots`
    // holds.
    if (!layout_root) return false;
    for (const fs::path& r : roots) {
      if (same_folder(r, *layout_root)) return true;
    }
    return false;
  });
}

}  // namespace mossvane
