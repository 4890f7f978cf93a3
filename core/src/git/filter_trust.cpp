#include "git/filter_trust.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/hash.hpp"
#include "store/trust_store.hpp"

namespace mossvane {

namespace {

// The subsection of "filter.<name>.<key>": everything between the first and
// the last dot.
std::optional<std::string> filter_name_of(const std::string& key) {
  const std::size_t first = key.find('.');
  const std::size_t last = key.rfind('.');
  if (first == std::string::npos || last == first) return std::nullopt;
  return key.substr(first + 1, last - first - 1);
}

}  // namespace

std::optional<RepositoryFilters> parse_repository_filters(const std::string& listing) {
  // Records come as "<scope>\0<key>\n<value>\0" (the value part is absent
  // for a key without "=").
  RepositoryFilters out;
  std::string digest_input;
  std::size_t at = 0;
  while (at < listing.size()) {
    const std::size_t scope_end = listing.find('\0', at);
    if (scope_end == std::string::npos) break;
    const std::size_t record_end = listing.find('\0', scope_end + 1);
    if (record_end == std::string::npos) break;
    const std::string scope = listing.substr(at, scope_end - at);
    const std::string record = listing.substr(scope_end + 1, record_end - scope_end - 1);
    at = record_end + 1;
    if (scope != "local" && scope != "worktree") continue;
    const std::size_t newline = record.find('\n');
    const std::string key = record.substr(0, newline);
    const std::string value = newline == std::string::npos ? std::string() : record.substr(newline + 1);
    const auto name = filter_name_of(key);
    if (!name) continue;
    out.names.push_back(*name);
    out.definitions.push_back(key + " = " + value);
    digest_input += record;
    digest_input.push_back('\0');
  }
  if (out.names.empty()) return std::nullopt;
  std::sort(out.names.begin(), out.names.end());
  out.names.erase(std::unique(out.names.begin(), out.names.end()), out.names.end());
  out.sha256 = sha256_hex(digest_input);
  return out;
}

std::optional<RepositoryFilters> read_repository_filters(const std::filesystem::path& folder,
                                                         GitRunner& runner, std::chrono::milliseconds timeout,
                                                         std::stop_token stop) {
  GitRequest listing;
  listing.timeout = timeout;
  listing.stop = stop;
  listing.args = git_query_args({"config", "-z", "--show-scope", "--get-regexp", "^filter\\."});
  listing.folder = folder;
  listing.filters_checked = true;
  const GitOutput listed = runner.run(listing);
  if (listed.code != 0) return std::nullopt;
  auto filters = parse_repository_filters(listed.stdout);
  if (!filters) return std::nullopt;
  GitRequest where;
  where.timeout = timeout;
  where.stop = stop;
  where.args = git_query_args({"rev-parse", "--absolute-git-dir"});
  where.folder = folder;
  where.filters_checked = true;
  const GitOutput dir = runner.run(where);
  if (dir.code == 0) filters->git_dir = trim_ascii(dir.stdout);
  filters->trusted =
      !filters->git_dir.empty() && is_trusted(kGitFiltersTrustKind, filters->git_dir, filters->sha256);
  return filters;
}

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

Status trust_repository_filters(const RepositoryFilters& filters) {
  if (filters.git_dir.empty())
    return make_error(std::errc::invalid_argument, "The repository's git folder is unknown.");
  return record_trust(kGitFiltersTrustKind, filters.git_dir, filters.sha256);
}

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
