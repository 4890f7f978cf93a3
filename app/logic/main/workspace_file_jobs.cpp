#include "main/workspace_file_jobs.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "main/workspace_session.hpp"

namespace mossvane {

namespace fs = std::filesystem;

struct WorkspaceFileJobs {
  struct Entry {
    std::function<void()> job;
    std::optional<fs::path> layout_root;
  };
  std::mutex mutex;
  std::condition_variable idle;
  std::deque<Entry> waiting;
  bool running = false;  // a pool thread is working through `waiting`
};

namespace {

std::shared_ptr<WorkspaceFileJobs> line_of(App& app) {
  if (!app.session.file_jobs) app.session.file_jobs = std::make_shared<WorkspaceFileJobs>();
  return app.session.file_jobs;
}

// Runs the line until it is empty; one such run exists at a time.
void work_through(const std::shared_ptr<WorkspaceFileJobs>& line) {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(line->mutex);
      if (line->waiting.empty()) {
        line->running = false;
        line->idle.notify_all();
        return;
      }
      job = std::move(line->waiting.front().job);
      line->waiting.pop_front();
    }
    job();
  }
}

// The pool's run of the line. A run the pool drops unstarted (at its
// shutdown) works through the line where it is dropped, so no job is lost.
struct LineRun {
  explicit LineRun(std::shared_ptr<WorkspaceFileJobs> l) : line(std::move(l)) {}
  LineRun(const LineRun&) = delete;
  LineRun& operator=(const LineRun&) = delete;
  std::shared_ptr<WorkspaceFileJobs> line;
  bool started = false;
  ~LineRun() {
    if (!started) work_through(line);
  }
};

}  // namespace

void post_workspace_file_job(App& app, std::function<void()> job, std::optional<fs::path> layout_root) {
  std::shared_ptr<WorkspaceFileJobs> line = line_of(app);
  {
    std::lock_guard lock(line->mutex);
    line->waiting.push_back({std::move(job), std::move(layout_root)});
    if (line->running) return;
    line->running = true;
  }
  auto run = std::make_shared<LineRun>(line);
  (void)spawn_app_job(app, [run] {
    run->started = true;
    work_through(run->line);
  });
}

bool wait_workspace_file_jobs(App& app, std::chrono::milliseconds timeout) {
  std::shared_ptr<WorkspaceFileJobs> line = line_of(app);
  std::unique_lock lock(line->mutex);
  return line->idle.wait_for(lock, timeout, [&] { return !line->running; });
}

void drop_pending_layout_saves(App& app, const std::vector<fs::path>& roots) {
  std::shared_ptr<WorkspaceFileJobs> line = line_of(app);
  std::lock_guard lock(line->mutex);
  std::erase_if(line->waiting, [&](const WorkspaceFileJobs::Entry& e) {
    if (!e.layout_root) return false;
    for (const fs::path& r : roots) {
      if (same_folder(r, *e.layout_root)) return true;
    }
    return false;
  });
}

}  // namespace mossvane
