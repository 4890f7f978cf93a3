#include "main/start/first_run.hpp"

#include "brain/quest_store.hpp"
#include "git/verbs.hpp"
#include "main/dialogs/welcome.hpp"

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
  app.git_check_running = spawn_app_job(app, [tx = app.message_tx, waker = app.waker, recheck]() mutable {
    const bool found = (recheck ? recheck_git_version() : git_version()).has_value();
    tx.send([found](App& a) {
      a.git_found = found;
      a.git_check_running = false;
    });
    if (waker) waker->request_repaint();
  });
}

namespace {

void log_setup_finished(App& app) {
  const fs::path root = *app.workspace_view.workspace_path;
  // The write waits on the brain lock: never in the frame.
  (void)spawn_app_job(
      app, [root] { (void)log_adventure_event(root, kOnboardingEventKind, kOnboardingEventMessage); });
  app.frame.last_achievement_check = 0.0;
}

}  // namespace

void start_working(App& app) {
  if (app.settings) app.settings->update([](Settings& s) { s.onboarding_done = true; });
  app.show_first_run = false;
  // Set-up is finished once a model can answer and there is a project to
  // work in; until then the event (and its achievement) waits.
  app.setup_finish_pending = true;
  finish_setup_when_ready(app);
}

void finish_setup_when_ready(App& app) {
  if (!app.setup_finish_pending || !app.workspace_view.workspace_path || !model_connected(app)) return;
  app.setup_finish_pending = false;
  log_setup_finished(app);
}

}  // namespace mossvane
