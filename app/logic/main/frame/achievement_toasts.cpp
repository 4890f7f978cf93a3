/*
 * Runs the unlock check on a worker and turns its result into toasts that fade and expire. The
 * check step sets `check_running` and spawns a job; the job sends a closure through the message
 * queue, which adds the toasts and clears the flag. Opacity and pruning measure against the same
 * `kToastLifetime`.
 */
#include "main/frame/achievement_toasts.hpp"

#include <algorithm>

#include "main/app.hpp"

namespace mossvane {

std::vector<AchievementToast> toasts_for(const std::vector<AchievementUnlock>& unlocks, double shown_at) {
  std::vector<AchievementToast> out;
  out.reserve(unlocks.size());
  for (const AchievementUnlock& u : unlocks)
    out.push_back({unlock_title(u), u.description, u.icon, shown_at});
  return out;
}

float toast_opacity(double age) {
  // The smallest term wins: age 4.6 gives 0.4 / 0.8 = 0.5. A negative age makes the first term
  // negative, hence the last max.
  const double a = std::min({age * 4.0, 1.0, std::max((kToastLifetime - age) / 0.8, 0.0)});
  return static_cast<float>(std::max(a, 0.0));
}

void prune_toasts(std::vector<AchievementToast>& toasts, double now) {
  std::erase_if(toasts, [now](const AchievementToast& t) { return now - t.shown_at >= kToastLifetime; });
}

void run_achievement_check(App& app) {
  if (!app.workspace_view.workspace_path || app.achievements.check_running) return;
  const std::filesystem::path root = *app.workspace_view.workspace_path;
  const double shown_at = app.frame.last_achievement_check.value_or(0.0);
  app.achievements.check_running = true;
  // The job holds its own copies of root, sender and waker, so the worker never touches `app`.
  const bool spawned = spawn_app_job(app, [root, shown_at, tx = app.message_tx, waker = app.waker]() mutable {
    std::vector<AchievementUnlock> unlocks;
    try {
      unlocks = check_achievement_unlocks(root);
    } catch (...) {
      // A throwing check counts as no unlocks, so the message that clears the flag is still sent.
      unlocks.clear();
    }
    const bool any = !unlocks.empty();
    (void)tx.send([toasts = toasts_for(unlocks, shown_at)](App& app) {
      app.achievements.check_running = false;
      auto& list = app.achievements.toasts;
      list.insert(list.end(), toasts.begin(), toasts.end());
    });
    // Nothing new needs no frame; the flag is cleared by the next one.
    if (any && waker) waker->request_repaint();
  });
  if (!spawned) app.achievements.check_running = false;
}

void install_achievement_check(App& app) { app.logic_hooks.achievement_check = run_achievement_check; }

}  // namespace mossvane
