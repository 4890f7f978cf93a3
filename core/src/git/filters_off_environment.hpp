// The environment that switches a repository's untrusted filters off, for
// the few gits the program starts itself instead of through a runner (one
// whose output is streamed through a scanner, one talked to over its input).
// The runner adds the same entries to every other git it starts.
//
// Threads: job threads (may run git to list the filters). Failures: a
// repository whose filters cannot be listed is an error (the git must not
// start), as in the runner.
#pragma once

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "git/filter_trust.hpp"

namespace mossvane {

// The entries switching `filters` off, numbered after any GIT_CONFIG_COUNT
// entries the process's own environment already holds.
std::vector<std::pair<std::string, std::string>> filters_off_environment(const RepositoryFilters& filters);

// The entries for the repository holding `folder`: none when it defines no
// filters of its own or the operator trusts them; an error with the
// refusal's text when they could not be listed. The listing is kept per
// repository while its config is unchanged (`RepositoryFilterCache`).
Result<std::vector<std::pair<std::string, std::string>>> untrusted_filters_off_environment(
    const std::filesystem::path& folder, std::chrono::milliseconds timeout = {}, std::stop_token stop = {});

}  // namespace mossvane
