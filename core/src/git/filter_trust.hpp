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
// Threads: job threads (runs git, reads the trust records). Failures: a
// repository whose filters cannot be listed (the listing failed, timed out
// or could not start) may define any, so the runner does not start the git
// it was asked for and answers with the failed listing instead.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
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

// What listing a repository's filters found: its filters (none when it
// defines none), or, when git gave no answer, the listing run that failed.
struct FilterListing {
  std::optional<RepositoryFilters> filters;
  std::optional<GitOutput> failed;
};

// The repository filters of the repository holding `folder`, with their
// trust looked up. Runs git through `runner` with the filter check itself
// skipped, within `timeout` (zero: none) and until `stop`.
FilterListing list_repository_filters(const std::filesystem::path& folder, GitRunner& runner,
                                      std::chrono::milliseconds timeout = {}, std::stop_token stop = {});

// The same for a view that shows them: none when the repository defines
// none or they could not be listed (the git runs it shows are then refused).
std::optional<RepositoryFilters> read_repository_filters(const std::filesystem::path& folder,
                                                         GitRunner& runner = system_git_runner(),
                                                         std::chrono::milliseconds timeout = {},
                                                         std::stop_token stop = {});

// Where git keeps the config of the repository holding `folder`, found the
// way git searches (a `.git` folder or `gitdir:` file in the folder or a
// parent, a bare repository, a linked worktree's `commondir`) without
// starting git. None when no repository is found, or when the environment
// points git elsewhere (GIT_DIR, GIT_COMMON_DIR, GIT_WORK_TREE,
// GIT_CEILING_DIRECTORIES), where only git itself can say.
struct GitConfigPlace {
  std::filesystem::path git_dir;     // canonical
  std::filesystem::path common_dir;  // canonical; the git folder unless a linked worktree
};
std::optional<GitConfigPlace> find_git_config_place(const std::filesystem::path& folder);

// The filter listing per repository, so that a git run does not first start
// a second git to list filters. An answer is kept with the exact bytes of the
// two files the repository's filters come from (`config` in the common
// folder, `config.worktree` in the git folder) and is used only while both
// read the same: a filter added, changed or removed in either is listed
// again before the next run. A config that includes other files is listed on
// every run (an included file can change without these two changing). Trust
// is looked up on every use, so a filter trusted or no longer trusted counts
// at once.
//
// Threads: any thread; one lock guards the entries and is not held while git
// runs.
class RepositoryFilterCache {
 public:
  FilterListing filters_for(const std::filesystem::path& folder, GitRunner& runner,
                            std::chrono::milliseconds timeout = {}, std::stop_token stop = {});

 private:
  struct Entry {
    std::filesystem::path common_dir;
    std::string config;
    std::string worktree_config;
    std::optional<RepositoryFilters> filters;  // `trusted` not kept
  };
  std::mutex mu_;
  std::map<std::filesystem::path, Entry> entries_;  // by git folder
};

// The untrusted filters of every submodule repository git may enter from
// the repository holding `folder`: each gitlink of its index (read with
// `env`, so a private index counts) whose folder holds a repository, and
// theirs in turn, down to kSubmoduleDepthLimit levels. `failed` is the run
// that stands for the refusal when a listing gave no answer or the nesting
// goes deeper.
struct SubmoduleFilterListing {
  std::vector<std::string> names;  // sorted, unique
  std::optional<GitOutput> failed;
};
SubmoduleFilterListing list_submodule_filters(const std::filesystem::path& folder,
                                              const std::vector<std::pair<std::string, std::string>>& env,
                                              GitRunner& runner, RepositoryFilterCache& cache,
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

// The run a failed filter listing stands for: git not started, with the
// listing's reason ("git did not run: this repository's filter settings
// could not be read (...)"), or the listing's own start failure (git not
// installed) as it came.
GitOutput refused_for_unlisted_filters(GitOutput listing);

// Records the operator's trust in exactly these definitions.
Status trust_repository_filters(const RepositoryFilters& filters);

// "Git filters are off: <names>. ..." for a view to show.
std::string filters_off_text(const RepositoryFilters& filters);

}  // namespace mossvane
