// The first-run set-up's controller: the three autonomy levels and the
// settings pair each stands for, the git probe behind the git card (a job,
// so the frame never waits on git), and "Start working".
//
// Interface thread, except the jobs' bodies. Failures: a quest-log write
// that fails is ignored; set-up is still recorded as done. A waiting file
// that cannot be written or removed is ignored too (the event then waits
// only for this run, or may be offered again in a workspace without one).
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>

#include "main/app.hpp"
#include "settings/settings.hpp"

namespace mossvane {

struct AutonomyLevel {
  const char* title;
  bool command_approval;
  bool edit_review;
  const char* description;
};

inline constexpr std::size_t kRecommendedAutonomy = 1;
inline constexpr std::array<AutonomyLevel, 3> kAutonomyLevels = {{
    {"Cautious", true, true,
     "Confirm risky shell commands AND review every file edit before it applies. Most oversight; most "
     "prompts."},
    {"Balanced", true, false,
     "Confirm risky shell commands; let file edits apply (you can still review them in Source Control). "
     "Recommended."},
    {"Autonomous", false, false,
     "No prompts — the agent runs shell and edits files on its own. For when you trust it and want speed."},
}};

inline constexpr const char* kGitDownloadPage = "https://git-scm.com/downloads";
inline constexpr const char* kOnboardingEventKind = "onboarding-complete";
inline constexpr const char* kOnboardingEventMessage = "Finished first-run setup";

// The level whose pair equals the settings; none for approval off with
// review on.
std::optional<std::size_t> current_autonomy_level(const Settings& settings);
// Writes the level's pair into the settings (saved at once).
void choose_autonomy_level(App& app, std::size_t level);

// Starts the git probe unless one runs: the cached answer, or with
// `recheck` a fresh one. The answer lands in `App::git_found`.
void start_git_check(App& app, bool recheck);

// The per-user file that says the set-up event still waits for a model or
// a project, so a restart in between keeps waiting instead of forgetting
// it: the configuration folder's "setup-waiting"; none without a home.
std::optional<std::filesystem::path> setup_waiting_path();
// Start-up: whether the set-up event still waits (set-up was finished with
// "Start working" and the file is there). Reads the disk: never in a frame.
bool setup_event_waiting(const Settings& settings);

// "Start working": records set-up as done and closes it. With a workspace
// open and a model connected it logs the event on a job and has
// achievements checked next pass; otherwise the event waits for both, and
// a job keeps the waiting file.
void start_working(App& app);
// Logs the waiting set-up event once a workspace is open and a model is
// connected (called every frame; nothing to do most of the time). The job
// logs it only when the workspace's log does not hold one yet, then removes
// the waiting file: a restart between the two never logs it twice.
void finish_setup_when_ready(App& app);

}  // namespace mossvane
