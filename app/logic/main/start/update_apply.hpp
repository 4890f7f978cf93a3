// Applying a downloaded update: when the kept update status becomes
// `Ready`, the settings are saved, the package to install is found (the
// newest one waiting in the framework's packages folder, else the feed's
// release), checked to be newer than the running program and present, and
// the framework's updater is started with its "apply" command line. The
// window then closes and the frame loop ends as for any close, so the exit
// saves run and the program returns 0; a watchdog ends the process only if
// that shutdown hangs. Every failure turns the status into `Failed` with
// its text and the program keeps running.
//
// Threads: `apply_ready_update` on the interface thread; the framework's
// calls (disk, network) and the updater's start run on a job whose outcome
// comes back through the frame queue. The updater starts at most once per
// process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "main/app.hpp"

namespace mossvane {

inline constexpr const char* kNoDownloadedUpdate = "No downloaded update is waiting to apply.";

// Semantic version order with pre-release parts ("1.2.0-rc.1" < "1.2.0");
// none when either does not read.
std::optional<int> compare_semver(std::string_view a, std::string_view b);

// "apply --package {package} --waitPid {pid} --root {root} --packageDir {packages}".
std::vector<std::string> updater_arguments(const std::filesystem::path& package, std::uint32_t pid,
                                           const std::filesystem::path& root,
                                           const std::filesystem::path& packages);

// What the job found: the updater started, or the failure text.
struct UpdateApplyOutcome {
  bool started = false;
  std::string error;
};

// The job's body: choose, check and start (nothing is retried).
UpdateApplyOutcome run_update_apply(const UpdateApplyServices& services, std::string_view app_version,
                                    std::uint32_t pid);

// The logic pass's step after the status drain.
void apply_ready_update(App& app);

// ---- the update banner ----------------------------------------------------------

inline constexpr float kUpdateBannerGap = 4.0f;
inline constexpr float kUpdateBannerHeight = 42.0f;  // 28-point icon plus 7-point margins
inline constexpr const char* kUpdateAndRestart = "Update & restart";

// Shown while the kept status is `Available`, `Downloading` or `Ready`,
// until dismissed.
bool update_banner_shown(const App& app);
// `Downloading` or `Ready`: the banner's installing look.
bool update_installing(const UpdateStatus& status);
// "Update & restart": `Downloading` at once, the download on a job.
void start_update_install(App& app);

}  // namespace mossvane
