// A repository's own content filters (`filter.<name>.clean`, `.smudge`,
// `.process` in its `.git/config` or a file that config includes) are
// commands that git runs while hashing or checking out a file. A folder
// prepared elsewhere (an archive, a synced folder) can bring such a config,
// so every git the program starts runs with those filters switched off
// until the operator trusts them. Trust is a per-user record keyed by the
// repository's git folder and the SHA-256 of the filter definitions: a
// changed definition asks again. Filters of the operator's own global or
// system config are the operator's choice and stay on.
//
// Threads: job threads (runs git, reads the trust records). Failures: a git
// that cannot list its config counts as having no repository filters.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "git/commands.hpp"

namespace mossvane {

inline constexpr std::string_view kGitFiltersTrustKind = "git-filters";

struct RepositoryFilters {
  // The filter names the repository's own config defines, sorted, unique.
  std::vector<std::string> names;
  // Each definition as "key = value", in config order (what the operator is
  // shown before trusting).
  std::vector<std::string> definitions;
  // SHA-256 (lower-case hex) of the definitions.
  std::string sha256;
  // The repository's git folder: the trust record's key.
  std::filesystem::path git_dir;
  bool trusted = false;
};

// Parses `git config -z --show-scope --get-regexp '^filter\.'` output into
// the definitions made by the repository (local and worktree scope); none
// when it defines no filter. `git_dir` and `trusted` are left unset.
std::optional<RepositoryFilters> parse_repository_filters(const std::string& listing);

// The repository filters of the repository holding `folder`, with their
// trust looked up; none when it defines none. Runs git through `runner`
// with the filter check itself skipped, within `timeout` (zero: none) and
// until `stop`.
std::optional<RepositoryFilters> read_repository_filters(const std::filesystem::path& folder,
                                                         GitRunner& runner = system_git_runner(),
                                                         std::chrono::milliseconds timeout = {},
                                                         std::stop_token stop = {});

// Config entries that switch the named filters off: no clean, smudge or
// process command, and not required (a required filter that does not run
// would fail the command instead of leaving the file as it is).
std::vector<std::pair<std::string, std::string>> filters_off_config(const std::vector<std::string>& names);

// The same entries as git's GIT_CONFIG_COUNT / GIT_CONFIG_KEY_n /
// GIT_CONFIG_VALUE_n environment, numbered after `existing_count` entries
// already in the environment. Keys go whole, so a filter name holding "="
// or spaces is still switched off.
std::vector<std::pair<std::string, std::string>> config_environment(
    const std::vector<std::pair<std::string, std::string>>& entries, unsigned existing_count);

// Records the operator's trust in exactly these definitions.
Status trust_repository_filters(const RepositoryFilters& filters);

// "Git filters are off: <names>. ..." for a view to show.
std::string filters_off_text(const RepositoryFilters& filters);

}  // namespace mossvane
