/*
 * Maps the settings to autonomy levels, probes for git, and carries the set-up event from "Start
 * working" to the quest log. The slow parts run as jobs, while the decisions are made from fields
 * of App. An event that cannot be logged yet is held twice: as a flag in App for this run and as a
 * file for the next one. Numbered tickets keep the jobs that write or remove that file in step
 * with the order of the requests.
 */
#include "main/start/first_run.hpp"

#include <algorithm>
#include <mutex>

#include "brain/quest_store.hpp"
#include "git/verbs.hpp"
#include "main/dialogs/welcome.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

std::optional<std::size_t> current_autonomy_level(const Settings& settings) {
  for (std::size_t i = 0; i < kAutonomyLevels.size(); ++i) {
    if (kAutonomyLevels[i].command_approval == settings.command_approval &&
        kAutonomyLevels[i].edit_review == settings.edit_review)
      return i;
  }
  return std::nullopt;
}

void choose_autonomy_level(App& app, std::size_t level) {
  if (level >= kAutonomyLevels.size() || !app.settings) return;
  const AutonomyLevel& l = kAutonomyLevels[level];
  app.settings->update([&](Settings& s) {
    s.command_approval = l.command_approval;
    s.edit_review = l.edit_review;
  });
}

void start_git_check(App& app, bool recheck) {
  if (app.git_check_running) return;
  // The job works on copies of the sender and the waker and never touches App itself; its result
  // travels as a closure that is handed App when it is applied.
  app.git_check_running = spawn_app_job(app, [tx = app.message_tx, waker = app.waker, recheck]() mutable {
    const bool found = (recheck ? recheck_git_version() : git_version()).has_value();
    tx.send([found](App& a) {
      a.git_found = found;
      a.git_check_running = false;
    });
    if (waker) waker->request_repaint();
  });
}

std::optional<fs::path> setup_waiting_path() { return config_file_path("setup-waiting"); }

bool setup_event_waiting(const Settings& settings) {
  // A waiting file counts only once set-up is recorded as done; before that it is ignored.
  if (!settings.onboarding_done) return false;
  const std::optional<fs::path> path = setup_waiting_path();
  std::error_code ec;
  return path && fs::exists(*path, ec);
}

namespace {

// The waiting file follows the newest state asked for: jobs may run out of
// order, so one that was overtaken by a later one leaves the file alone.
std::mutex g_waiting_mu;
std::uint64_t g_waiting_asked = 0;
std::uint64_t g_waiting_applied = 0;

std::uint64_t next_waiting_ticket() {
  std::lock_guard lock(g_waiting_mu);
  return ++g_waiting_asked;
}

void keep_waiting_file(std::uint64_t ticket, bool waiting) {
  std::lock_guard lock(g_waiting_mu);
  // Say waiting takes ticket 1 and finishing takes ticket 2. If the second job runs first, it
  // removes the file and sets the applied number to 2; the first job then finds 1 < 2 and returns,
  // so the file does not come back.
  if (ticket < g_waiting_applied) return;
  g_waiting_applied = ticket;
  const std::optional<fs::path> path = setup_waiting_path();
  if (!path) return;
  std::error_code ec;
  if (waiting) {
    fs::create_directories(path->parent_path(), ec);
    (void)write_file_atomic(*path, "1\n");
  } else {
    fs::remove(*path, ec);
  }
}

bool log_holds_setup_event(const fs::path& root) {
  const std::shared_ptr<const QuestStoreFile> store = load_quest_store_cached(root);
  if (!store) return false;
  return std::any_of(store->log.begin(), store->log.end(),
                     [](const AdventureEvent& e) { return e.kind == kOnboardingEventKind; });
}

void log_setup_finished(App& app) {
  const fs::path root = *app.workspace_view.workspace_path;
  // Taken here and not inside the job, so that the numbers follow the order of the requests,
  // whatever order the jobs run in.
  const std::uint64_t ticket = next_waiting_ticket();
  // The write waits on the brain lock: never in the frame.
  (void)spawn_app_job(app, [root, ticket] {
    if (!log_holds_setup_event(root)) (void)log_adventure_event(root, kOnboardingEventKind, kOnboardingEventMessage);
    keep_waiting_file(ticket, false);
  });
  app.frame.last_achievement_check = 0.0;
}

}  // namespace

void start_working(App& app) {
  if (app.settings) app.settings->update([](Settings& s) { s.onboarding_done = true; });
  app.show_first_run = false;
  // Set-up is finished once a model can answer and there is a project to
  // work in; until then the event (and its achievement) waits, also across
  // a restart.
  app.setup_finish_pending = true;
  finish_setup_when_ready(app);
  // Still set only when the call above found no workspace or no model.
  if (app.setup_finish_pending) {
    const std::uint64_t ticket = next_waiting_ticket();
    (void)spawn_app_job(app, [ticket] { keep_waiting_file(ticket, true); });
  }
}

void finish_setup_when_ready(App& app) {
  if (!app.setup_finish_pending || !app.workspace_view.workspace_path || !model_connected(app)) return;
  // Cleared before the job is started, so the call in the next frame returns early and does not
  // start a second one.
  app.setup_finish_pending = false;
  log_setup_finished(app);
}

}  // namespace mossvane
