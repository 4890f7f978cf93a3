/*
 * Joins compile-time build constants with two values read at run time, the git version line and
 * the settings folder, into one text. build_version_report gathers the run-time values and
 * version_report_text only formats them, so the layout can be produced from given values without
 * running git.
 */
#include "diagnostics/version_report.hpp"

#include <fmt/format.h>

#include "git/verbs.hpp"
#include "settings/settings.hpp"
#include "update/update.hpp"

#ifndef MOSSVANE_BUILD_COMMIT
#define MOSSVANE_BUILD_COMMIT "unknown"
#endif
#ifndef MOSSVANE_BUILD_DATE
#define MOSSVANE_BUILD_DATE "unknown"
#endif

namespace mossvane {

const char* const kBuildCommit = MOSSVANE_BUILD_COMMIT;
const char* const kBuildDate = MOSSVANE_BUILD_DATE;
const char* const kBuildVariant = "desktop (Debian, OpenGL)";
const char* const kBuildOs = "linux";
#if defined(__x86_64__)
const char* const kBuildArch = "x86_64";
#elif defined(__aarch64__)
const char* const kBuildArch = "aarch64";
#else
const char* const kBuildArch = "unknown";
#endif

std::string config_folder_text() {
  const auto file = settings_file_path();
  // A bare file name has no parent path and is treated like a missing settings file.
  if (!file || !file->has_parent_path()) return {};
  return file->parent_path().string();
}

std::string version_report_text(const std::optional<std::string>& git_version_line,
                                const std::string& config_text) {
  // Without a git line the git row shows kGitNotFoundText, so the number of rows stays the same.
  return fmt::format("Mossvane {}\nbuild: {} ({})\nvariant: {}\nos: {} {}\ngit: {}\nconfig: {}", kAppVersion,
                     kBuildCommit, kBuildDate, kBuildVariant, kBuildOs, kBuildArch,
                     git_version_line.value_or(kGitNotFoundText), config_text);
}

std::string build_version_report() { return version_report_text(git_version(), config_folder_text()); }

}  // namespace mossvane
