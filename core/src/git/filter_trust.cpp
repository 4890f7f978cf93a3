/*
 * Finds the filters that a repository's own git config defines, looks up whether the user trusts
 * them, and builds the config entries that turn them off. Git's listing is parsed into names and a
 * digest, the git folder is added, and folder and digest together are looked up in the trust
 * store. A cache keyed by git folder skips the listing while the config bytes are unchanged, but
 * trust is looked up again on each use. The submodule walk goes through that cache too. A listing
 * that fails is handed back as a failure, so that it is not mistaken for a repository without
 * filters.
 */
#include "git/filter_trust.hpp"

#include "git/filters_off_environment.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "base/ascii.hpp"
#include "base/hash.hpp"
#include "base/regular_file.hpp"
#include "store/trust_store.hpp"

namespace mossvane {

namespace {

// The subsection of "filter.<name>.<key>": everything between the first and
// the last dot.
std::optional<std::string> filter_name_of(const std::string& key) {
  // A filter name may itself contain dots, hence the search from both ends: "filter.a.b.clean"
  // gives "a.b". A key with a single dot, such as "filter.clean", has no name and gives none.
  const std::size_t first = key.find('.');
  const std::size_t last = key.rfind('.');
  if (first == std::string::npos || last == first) return std::nullopt;
  return key.substr(first + 1, last - first - 1);
}

}  // namespace

// None means that the repository defines no named filter. The digest covers the raw records in
// git's order, so an added, edited or reordered definition gives a new digest and earlier trust no
// longer matches. Sorting touches only the names, after the digest input is complete.
std::optional<RepositoryFilters> parse_repository_filters(const std::string& listing) {
  // Records come as "<scope>\0<key>\n<value>\0" (the value part is absent
  // for a key without "=").
  RepositoryFilters out;
  std::string digest_input;
  std::size_t at = 0;
  while (at < listing.size()) {
    const std::size_t scope_end = listing.find('\0', at);
    // A record that lacks either NUL ends the loop; the records before it are kept.
    if (scope_end == std::string::npos) break;
    const std::size_t record_end = listing.find('\0', scope_end + 1);
    if (record_end == std::string::npos) break;
    const std::string scope = listing.substr(at, scope_end - at);
    const std::string record = listing.substr(scope_end + 1, record_end - scope_end - 1);
    at = record_end + 1;
    // Only settings stored with the repository count. Filters from the user's global or the system
    // config have other scopes and are left out of names and digest alike.
    if (scope != "local" && scope != "worktree") continue;
    const std::size_t newline = record.find('\n');
    // Without a newline, find gives npos and substr takes the whole record as the key, leaving the
    // value empty.
    const std::string key = record.substr(0, newline);
    const std::string value = newline == std::string::npos ? std::string() : record.substr(newline + 1);
    const auto name = filter_name_of(key);
    if (!name) continue;
    out.names.push_back(*name);
    out.definitions.push_back(key + " = " + value);
    digest_input += record;
    // The separator keeps record borders in the digest; without it "ab" then "c" would hash like
    // "a" then "bc".
    digest_input.push_back('\0');
  }
  if (out.names.empty()) return std::nullopt;
  std::sort(out.names.begin(), out.names.end());
  out.names.erase(std::unique(out.names.begin(), out.names.end()), out.names.end());
  out.sha256 = sha256_hex(digest_input);
  return out;
}

namespace {

namespace fs = std::filesystem;

GitRequest filters_request(const fs::path& folder, std::vector<std::string> args,
                           std::chrono::milliseconds timeout, std::stop_token stop) {
  GitRequest request;
  request.timeout = timeout;
  request.stop = std::move(stop);
  request.args = git_query_args(std::move(args));
  request.folder = folder;
  // These queries are themselves the filter check, so they go out marked as already checked.
  request.filters_checked = true;
  return request;
}

GitOutput list_filters(const fs::path& folder, GitRunner& runner, std::chrono::milliseconds timeout,
                       const std::stop_token& stop) {
  return runner.run(
      filters_request(folder, {"config", "-z", "--show-scope", "--get-regexp", "^filter\\."}, timeout, stop));
}

// git config exits 1 for "no such key": a repository without filters.
bool listing_answered(const GitOutput& listed) {
  // A run that timed out or did not start is no answer whatever its code, since its output may be
  // partial or absent.
  return (listed.code == 0 || listed.code == 1) && !listed.timed_out && !listed.spawn_error;
}

GitOutput ask_git_dir(const fs::path& folder, GitRunner& runner, std::chrono::milliseconds timeout,
                      const std::stop_token& stop) {
  return runner.run(filters_request(folder, {"rev-parse", "--absolute-git-dir"}, timeout, stop));
}

// Trust belongs to the pair of git folder and digest. An unknown folder leaves the filters
// untrusted without asking the store.
void look_up_trust(RepositoryFilters& filters) {
  filters.trusted =
      !filters.git_dir.empty() && is_trusted(kGitFiltersTrustKind, filters.git_dir, filters.sha256);
}

// What git itself would take for a git folder: a HEAD, and either its own
// objects and refs or a common folder holding them (a linked worktree).
bool holds_git_dir(const fs::path& dir) {
  // The error code is passed only so that the calls do not throw; a path that cannot be examined
  // counts as missing.
  std::error_code ec;
  if (!fs::is_regular_file(dir / "HEAD", ec)) return false;
  if (fs::is_regular_file(dir / "commondir", ec)) return true;
  return fs::is_directory(dir / "objects", ec) && fs::is_directory(dir / "refs", ec);
}

// The first line of a small git pointer file (`.git`'s "gitdir: <path>",
// a worktree's `commondir`), none when it is not one.
std::optional<std::string> pointer_line(const fs::path& file) {
  auto bytes = read_regular_file(file, 64 * 1024);
  if (!bytes) return std::nullopt;
  // A file without a newline is taken whole, because find then gives npos. A trailing carriage
  // return is removed so that it does not become part of the path.
  std::string line = bytes->substr(0, bytes->find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<fs::path> canonical_or_none(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return out;
}

// A config file's bytes as the cache compares them: empty when there is no
// such file; none when it cannot stand for the filters it gives (not a
// regular file, larger than any config a person writes, or including other
// files whose changes it would not show).
std::optional<std::string> config_bytes(const fs::path& file) {
  auto bytes = read_regular_file(file, std::size_t{1} << 20);
  if (!bytes) {
    if (bytes.error().is(std::errc::no_such_file_or_directory)) return std::string();
    return std::nullopt;
  }
  // The word is looked for anywhere and in any case, which covers both "[include]" and "[includeIf
  // ...]". A comment or value containing it also matches, which only costs a fresh listing.
  if (ascii_lowered(*bytes).find("include") != std::string::npos) return std::nullopt;
  return std::move(*bytes);
}

constexpr std::size_t kFilterCacheEntries = 256;

}  // namespace

// The way without a cache: one git run for the listing and, only when filters were found, a second
// for the git folder. The timeout applies to each run, so a call can take twice as long. Only a
// failed listing sets `failed`; a failed second run leaves git_dir empty and the filters
// untrusted.
FilterListing list_repository_filters(const std::filesystem::path& folder, GitRunner& runner,
                                      std::chrono::milliseconds timeout, std::stop_token stop) {
  FilterListing out;
  GitOutput listed = list_filters(folder, runner, timeout, stop);
  if (!listing_answered(listed)) {
    out.failed = std::move(listed);
    return out;
  }
  if (listed.code == 0) out.filters = parse_repository_filters(listed.stdout);
  if (!out.filters) return out;
  const GitOutput dir = ask_git_dir(folder, runner, timeout, stop);
  if (dir.code == 0) out.filters->git_dir = trim_ascii(dir.stdout);
  look_up_trust(*out.filters);
  return out;
}

std::optional<RepositoryFilters> read_repository_filters(const std::filesystem::path& folder,
                                                         GitRunner& runner, std::chrono::milliseconds timeout,
                                                         std::stop_token stop) {
  return list_repository_filters(folder, runner, timeout, std::move(stop)).filters;
}

// Finds the config folders by walking up from `folder` as git does, but without starting it. None
// means "ask git", not "no repository", so each doubtful case can simply give up.
std::optional<GitConfigPlace> find_git_config_place(const std::filesystem::path& folder) {
  // Each of these variables can make git choose another folder or stop its search earlier than
  // this walk would.
  for (const char* name : {"GIT_DIR", "GIT_COMMON_DIR", "GIT_WORK_TREE", "GIT_CEILING_DIRECTORIES"}) {
    if (std::getenv(name) != nullptr) return std::nullopt;
  }
  std::error_code ec;
  const fs::path start = folder.empty() ? fs::current_path(ec) : folder;
  if (ec) return std::nullopt;
  auto dir = canonical_or_none(start);
  if (!dir) return std::nullopt;
  for (;;) {
    const fs::path dot = *dir / ".git";
    std::optional<fs::path> git_dir;
    const fs::file_status st = fs::status(dot, ec);
    // A `.git` directory that does not hold a git folder is passed over and the walk goes on
    // upward. A `.git` file that does not lead to one ends the search instead.
    if (fs::is_directory(st) && holds_git_dir(dot)) {
      git_dir = dot;
    } else if (fs::is_regular_file(st)) {
      const auto line = pointer_line(dot);
      constexpr std::string_view kPrefix = "gitdir: ";
      if (!line || !line->starts_with(kPrefix)) return std::nullopt;
      const fs::path target = fs::path(line->substr(kPrefix.size()));
      // A relative target is resolved against the folder holding the `.git` file, not the
      // process's current folder.
      git_dir = target.is_absolute() ? target : *dir / target;
      if (!holds_git_dir(*git_dir)) return std::nullopt;
    } else if (holds_git_dir(*dir)) {
      git_dir = *dir;  // a bare repository
    }
    if (git_dir) {
      GitConfigPlace place;
      const auto canonical_git_dir = canonical_or_none(*git_dir);
      if (!canonical_git_dir) return std::nullopt;
      place.git_dir = *canonical_git_dir;
      place.common_dir = place.git_dir;
      // A linked worktree has its own git folder but shares the main config. Its `commondir` is
      // relative to that git folder: "../.." in .git/worktrees/x leads back to .git. Without the
      // file both places are the same.
      if (fs::exists(place.git_dir / "commondir", ec)) {
        const auto line = pointer_line(place.git_dir / "commondir");
        if (!line || line->empty()) return std::nullopt;
        const fs::path common = fs::path(*line);
        const auto canonical_common =
            canonical_or_none(common.is_absolute() ? common : place.git_dir / common);
        if (!canonical_common) return std::nullopt;
        place.common_dir = *canonical_common;
      }
      return place;
    }
    // The root is its own parent, so this ends the walk once nothing is left above.
    if (dir->parent_path() == *dir) return std::nullopt;
    *dir = dir->parent_path();
  }
}

// Answers from the cache when the config files still hold the bytes they had at the last listing,
// else runs git and keeps the answer. When the place or the bytes cannot be determined, it lists
// without touching the cache.
FilterListing RepositoryFilterCache::filters_for(const std::filesystem::path& folder, GitRunner& runner,
                                                 std::chrono::milliseconds timeout, std::stop_token stop) {
  const auto place = find_git_config_place(folder);
  if (!place) return list_repository_filters(folder, runner, timeout, stop);
  // Read before listing: a change made while git lists leaves these bytes
  // behind the file, so the next run lists again.
  auto config = config_bytes(place->common_dir / "config");
  // A missing file reads as empty bytes, so creating config.worktree later changes the comparison
  // and forces a new listing.
  auto worktree_config = config_bytes(place->git_dir / "config.worktree");
  if (!config || !worktree_config) return list_repository_filters(folder, runner, timeout, stop);
  {
    std::optional<RepositoryFilters> known;
    bool hit = false;
    {
      // The lock covers only the map, not the git runs or the trust lookup. Two threads may
      // therefore list the same repository at once, and the later store replaces the earlier.
      std::lock_guard lock(mu_);
      const auto it = entries_.find(place->git_dir);
      if (it != entries_.end() && it->second.common_dir == place->common_dir &&
          it->second.config == *config && it->second.worktree_config == *worktree_config) {
        // A flag of its own is needed because a stored empty optional is a real answer: this
        // repository has no filters.
        hit = true;
        known = it->second.filters;
      }
    }
    if (hit) {
      // Trust may be granted or withdrawn without any config change, so it is looked up on the
      // copy at every hit.
      if (known) look_up_trust(*known);
      return FilterListing{std::move(known), std::nullopt};
    }
  }

  GitOutput listed = list_filters(folder, runner, timeout, stop);
  // A listing without an answer is not kept: the next run lists again.
  if (!listing_answered(listed)) return FilterListing{std::nullopt, std::move(listed)};
  std::optional<RepositoryFilters> filters;
  if (listed.code == 0) filters = parse_repository_filters(listed.stdout);
  // The folder found without git is the key only when git agrees it is the
  // one it read; otherwise this answer is used once and not kept.
  const GitOutput where = ask_git_dir(folder, runner, timeout, stop);
  // If git does not name its folder, the empty path keeps the answer out of the cache and the
  // filters untrusted.
  const fs::path git_dir = where.code == 0 ? fs::path(trim_ascii(where.stdout)) : fs::path();
  if (filters) filters->git_dir = git_dir;
  if (!git_dir.empty() && git_dir == place->git_dir) {
    std::lock_guard lock(mu_);
    // At 256 entries the whole map is emptied rather than one entry chosen; dropped repositories
    // are simply listed again.
    if (entries_.size() >= kFilterCacheEntries) entries_.clear();
    // The filters are stored before their trust is looked up, so an entry holds no trust decision.
    entries_[place->git_dir] =
        Entry{place->common_dir, std::move(*config), std::move(*worktree_config), filters};
  }
  if (filters) look_up_trust(*filters);
  return FilterListing{std::move(filters), std::nullopt};
}

namespace {

// The folders of the gitlinks in a `ls-files -s -z` listing
// ("<mode> <id> <stage>\t<path>" records).
std::vector<std::string> gitlink_paths(const std::string& listing) {
  std::vector<std::string> out;
  for (const std::string& record : split_nul(listing)) {
    // 160000 is git's mode for a gitlink. A record "160000 <id> 0\tlibs/a" gives "libs/a"; a path
    // in a merge conflict is listed once per stage, hence the removal of duplicates below.
    if (!record.starts_with("160000 ")) continue;
    const std::size_t tab = record.find('\t');
    if (tab != std::string::npos && tab + 1 < record.size()) out.push_back(record.substr(tab + 1));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

GitOutput refused_nesting(const fs::path& folder) {
  GitOutput out;
  out.stderr = "submodules nest more than " + std::to_string(kSubmoduleDepthLimit) + " levels deep below " +
               folder.string();
  return out;
}

// Goes depth first through the checked-out submodules, adding the names of untrusted filters to
// the shared `out`. The filters of the starting folder itself are not collected. The first failure
// is put in `out.failed` and ends the walk at every level.
void walk_submodules(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& env,
                     int depth, GitRunner& runner, RepositoryFilterCache& cache,
                     std::chrono::milliseconds timeout, const std::stop_token& stop,
                     SubmoduleFilterListing& out) {
  GitRequest where = filters_request(folder, {"rev-parse", "--show-toplevel"}, timeout, stop);
  where.env = env;
  const GitOutput top_out = runner.run(where);
  // No work tree (a bare repository, or none at all): nothing to enter.
  if (top_out.code != 0) return;
  const fs::path top = trim_ascii(top_out.stdout);
  // ls-files covers only the folder it runs in and prints paths relative to it. Running it from
  // the top finds the gitlinks of the whole work tree and lets `top / path` be right.
  GitRequest listing = filters_request(top, {"ls-files", "-s", "-z"}, timeout, stop);
  listing.env = env;
  GitOutput listed = runner.run(listing);
  if (listed.code != 0 || listed.timed_out || listed.spawn_error) {
    out.failed = std::move(listed);
    return;
  }
  for (const std::string& path : gitlink_paths(listed.stdout)) {
    const fs::path sub = top / path;
    std::error_code ec;
    // A submodule that is not checked out has no `.git`, so there is no config to read.
    if (!fs::exists(sub / ".git", ec)) continue;
    // Tested only once a checked-out submodule is found, so a tree exactly as deep as the limit
    // passes and one level more fails.
    if (depth >= kSubmoduleDepthLimit) {
      out.failed = refused_nesting(folder);
      return;
    }
    FilterListing filters = cache.filters_for(sub, runner, timeout, stop);
    if (filters.failed) {
      out.failed = std::move(filters.failed);
      return;
    }
    if (filters.filters && !filters.filters->trusted)
      out.names.insert(out.names.end(), filters.filters->names.begin(), filters.filters->names.end());
    // The caller's environment is used for the outer repository only; queries inside submodules
    // get none.
    walk_submodules(sub, {}, depth + 1, runner, cache, timeout, stop, out);
    if (out.failed) return;
  }
}

}  // namespace

// After a failure `names` still holds what was found until then, so `failed` has to be looked at
// first.
SubmoduleFilterListing list_submodule_filters(const std::filesystem::path& folder,
                                              const std::vector<std::pair<std::string, std::string>>& env,
                                              GitRunner& runner, RepositoryFilterCache& cache,
                                              std::chrono::milliseconds timeout, std::stop_token stop) {
  SubmoduleFilterListing out;
  walk_submodules(folder, env, 0, runner, cache, timeout, stop, out);
  std::sort(out.names.begin(), out.names.end());
  out.names.erase(std::unique(out.names.begin(), out.names.end()), out.names.end());
  return out;
}

// Gives four entries per name. `required` is set to false because git treats a required filter
// that does not run as an error.
std::vector<std::pair<std::string, std::string>> filters_off_config(const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& name : names) {
    const std::string base = "filter." + name + ".";
    out.emplace_back(base + "clean", "");
    out.emplace_back(base + "smudge", "");
    out.emplace_back(base + "process", "");
    out.emplace_back(base + "required", "false");
  }
  return out;
}

// Numbers the entries after those already in the environment, so that they are not overwritten.
// With two existing and one new entry this gives GIT_CONFIG_KEY_2, GIT_CONFIG_VALUE_2 and a
// GIT_CONFIG_COUNT of 3. Git ranks these settings above the repository's config files, which is
// what lets them switch a filter off.
std::vector<std::pair<std::string, std::string>> config_environment(
    const std::vector<std::pair<std::string, std::string>>& entries, unsigned existing_count) {
  std::vector<std::pair<std::string, std::string>> out;
  unsigned n = existing_count;
  for (const auto& [key, value] : entries) {
    out.emplace_back("GIT_CONFIG_KEY_" + std::to_string(n), key);
    out.emplace_back("GIT_CONFIG_VALUE_" + std::to_string(n), value);
    ++n;
  }
  out.emplace_back("GIT_CONFIG_COUNT", std::to_string(n));
  return out;
}

std::vector<std::pair<std::string, std::string>> filters_off_environment(const RepositoryFilters& filters) {
  unsigned existing = 0;
  if (const char* count = std::getenv("GIT_CONFIG_COUNT"))
    existing = static_cast<unsigned>(std::strtoul(count, nullptr, 10));
  return config_environment(filters_off_config(filters.names), existing);
}

// An empty list means that nothing has to be turned off: there are no filters, or they are
// trusted. A failed listing becomes an error instead, so the two cannot be confused.
Result<std::vector<std::pair<std::string, std::string>>> untrusted_filters_off_environment(
    const std::filesystem::path& folder, std::chrono::milliseconds timeout, std::stop_token stop) {
  // One cache for the whole process, shared by all callers of this function; its own lock guards
  // the entries.
  static RepositoryFilterCache cache;
  FilterListing listing = cache.filters_for(folder, system_git_runner(), timeout, std::move(stop));
  if (listing.failed) return fail_text(refused_for_unlisted_filters(std::move(*listing.failed)).stderr);
  if (!listing.filters || listing.filters->trusted) return std::vector<std::pair<std::string, std::string>>{};
  return filters_off_environment(*listing.filters);
}

GitOutput refused_for_unlisted_filters(GitOutput listing) {
  // A git that could not start at all would fail the same way for the run.
  if (listing.spawn_error) return listing;
  GitOutput out;
  // A run can time out and still carry code 0; turning anything not positive into -1 keeps the
  // refusal from reading as success.
  out.code = listing.code > 0 ? listing.code : -1;
  out.timed_out = listing.timed_out;
  std::string why = std::string(trim_ascii(listing.stderr));
  // The reason is chosen in order: a timeout first, then git's own error text, then the exit code,
  // where a negative one is told as stopped.
  if (listing.timed_out) {
    why = "listing them timed out";
  } else if (why.empty()) {
    why = listing.code >= 0 ? "git config exited " + std::to_string(listing.code) : "git config was stopped";
  }
  out.stderr = "git did not run: this repository's filter settings could not be read (" + why +
               "), and a filter left on could run a command from its config";
  return out;
}

// Records the digest of the filters passed in, without reading the config again. If the config
// changed after they were listed, the new digest does not match and the changed filters stay off.
Status trust_repository_filters(const RepositoryFilters& filters) {
  if (filters.git_dir.empty())
    return make_error(std::errc::invalid_argument, "The repository's git folder is unknown.");
  return record_trust(kGitFiltersTrustKind, filters.git_dir, filters.sha256);
}

// Names are joined in the order given, so "a" and "b" appear as "(a, b)".
std::string filters_off_text(const RepositoryFilters& filters) {
  std::string names;
  for (const std::string& name : filters.names) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  return "This repository's git config defines filters (" + names +
         ") that run commands. They are off until you trust them, so files they would convert show as stored "
         "on disk.";
}

}  // namespace mossvane
