// The window's share of achievements: the unlock check that the frame's
// logic pass runs at most every 6 seconds while a workspace is open, and
// the toasts that announce each newly reached tier.
//
// The check itself (`check_achievement_unlocks`: metrics, the brain write
// lock, "achievements.json", the adventure log) runs as a job; its unlocks
// come back through the application's message queue and become toasts
// stamped with the time of the check. One check at a time: a check that
// is still on its way when the next is due makes the next one skip.
//
// Threads: the interface thread; the job on a worker. Nothing fails: a
// check that finds nothing, or could not take the lock, adds no toast.
#pragma once

#include <string>
#include <vector>

#include "brain/achievements.hpp"

namespace mossvane {

struct App;

inline constexpr double kToastLifetime = 5.0;

struct AchievementToast {
  std::string title;
  std::string description;
  std::string icon;     // an icon key ("flag", "rocket", ...)
  double shown_at = 0;  // interface time of the check that found it
  bool operator==(const AchievementToast&) const = default;
};

struct AchievementToasts {
  std::vector<AchievementToast> toasts;  // oldest first
  bool check_running = false;
};

// One toast per unlock, in unlock order, all with `shown_at`.
std::vector<AchievementToast> toasts_for(const std::vector<AchievementUnlock>& unlocks, double shown_at);

// min(age × 4, 1, max((5 − age) / 0.8, 0)): in over the first 0.25 s, out
// over the last 0.8 s of five.
float toast_opacity(double age);

// Drops the toasts aged 5 s or more, keeping the order of the rest.
void prune_toasts(std::vector<AchievementToast>& toasts, double now);

// The logic pass's check step (the frame calls it when it is due, after
// storing the check's time in `app.frame.last_achievement_check`).
void run_achievement_check(App& app);

// Plugs the step into `app.logic_hooks`.
void install_achievement_check(App& app);

}  // namespace mossvane
