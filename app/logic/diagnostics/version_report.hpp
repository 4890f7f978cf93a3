// The version report: the short plain-text block that identifies a running
// copy for bug reports (product and version, build, variant, operating
// system, the git found on PATH, the configuration folder).
//
// Threads: `build_version_report` runs git once per process (cached), so
// call it off the interface thread the first time. Never fails.
#pragma once

#include <optional>
#include <string>

namespace mossvane {

// Build constants.
extern const char* const kBuildCommit;  // short commit hash, "unknown" outside git
extern const char* const kBuildDate;    // the commit's date, YYYY-MM-DD
extern const char* const kBuildVariant;
extern const char* const kBuildOs;
extern const char* const kBuildArch;

inline constexpr const char* kGitNotFoundText = "NOT INSTALLED (or not on PATH)";

// The parent folder of the settings file, or "" without one.
std::string config_folder_text();

// The six lines joined by line feeds, without a final one, for the given
// git version line (none: git could not be run) and configuration text.
std::string version_report_text(const std::optional<std::string>& git_version_line,
                                const std::string& config_text);

// The report of this process (`git_version` and `config_folder_text`).
std::string build_version_report();

}  // namespace mossvane
