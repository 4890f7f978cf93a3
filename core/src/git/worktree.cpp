/*
 * Drives git for missions that work in their own worktrees: it finds those worktrees by branch
 * prefix, commits and merges their work, and removes them with their branch and build cache.
 * Reading commands go through `git_query_args`, while the program's own commits, merges and
 * removals mostly go through `program_commit_args`. A separate group takes snapshots of a checkout
 * and compares two of them to tell which files changed. Tidying ties the parts together: it
 * resolves the main worktree, lists the campaign worktrees, picks those that belong and removes
 * them one by one. Removal keeps uncommitted or unmerged work unless the caller chose to discard
 * it.
 */
#include "git/worktree.hpp"

#include <algorithm>
#include <iostream>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "base/text_format.hpp"

namespace mossvane {

// Lookups by name build branches with this prefix. The one below is only recognised when existing
// branches are listed.
const char* const kWorktreeBranchPrefix = "mossvane/";
const char* const kLegacyWorktreeBranchPrefix = "fernvale/";

// Gives "fix-a" for "mossvane/fix-a" and for "fernvale/fix-a", and nothing for "main". A bare
// prefix gives an empty text, which still counts as a match.
std::optional<std::string> worktree_branch_rest(const std::string& branch) {
  for (const char* prefix : {kWorktreeBranchPrefix, kLegacyWorktreeBranchPrefix}) {
    if (branch.starts_with(prefix)) return branch.substr(std::string_view(prefix).size());
  }
  return std::nullopt;
}

namespace {

namespace fs = std::filesystem;

// Blank lines are kept, because they separate the records of a worktree listing. A final newline
// adds no extra line: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// `git_stdout` for a read-only query: the error text names the subcommand,
// not the query prefix.
Result<std::string> query_stdout(const std::vector<std::string>& args, const fs::path& folder,
                                 GitRunner& runner) {
  const GitOutput out = run_git(git_query_args(args), folder, runner);
  if (out.code == 0) return out.stdout;
  std::string err = trim_ascii(out.stderr);
  if (err.empty())
    err = "git " + (args.empty() ? std::string() : args[0]) + " exited with code " + std::to_string(out.code);
  return fail_text(std::move(err));
}

// Works by the shape of the path: it goes on only for ".mossvane/worktrees/<name>". A worktree
// placed elsewhere has no cache at a known place, and a recursive removal must not start from a
// guessed one.
void remove_build_cache_and_link(const fs::path& worktree) {
  const fs::path parent = worktree.parent_path();
  if (parent.filename() != "worktrees" || parent.parent_path().filename() != ".mossvane") return;
  const fs::path mossvane = parent.parent_path();
  std::error_code ec;
  const fs::path cache = mossvane / "swarm-targets" / worktree.filename();
  // The status is that of the entry itself, so a symbolic link in the cache's place is not taken
  // for a folder and is left alone.
  if (fs::is_directory(fs::symlink_status(cache, ec))) {
    // Measured first, since there is nothing left to measure after the removal.
    const std::uint64_t size = dir_size_bytes(cache);
    fs::remove_all(cache, ec);
    if (!ec) {
      std::cerr << "[mossvane] reclaimed " << format_byte_size(size)
                << " from the finished mission's build cache (" << cache.string() << ")\n";
    }
  }
  // There is one such link for all worktrees, so it is removed only when it points at the worktree
  // that is going away.
  const fs::path link = mossvane / "cargo-src";
  if (fs::is_symlink(fs::symlink_status(link, ec))) {
    fs::path target = fs::read_symlink(link, ec);
    if (ec) return;
    // The text of a relative link is relative to the folder that holds the link, not to the
    // current directory.
    if (target.is_relative()) target = link.parent_path() / target;
    // Compared as text, because the worktree has already been removed by the time this runs and
    // could no longer be resolved on disk.
    if (target.lexically_normal() == worktree.lexically_normal()) fs::remove(link, ec);
  }
}

}  // namespace

// Turns a title into a name for branches and folders. Each run of bytes other than ASCII letters
// and digits becomes one dash, and dashes at the ends are dropped. "Fix: the API!" becomes
// "fix-the-api". Different titles can give the same slug.
std::string worktree_slug(const std::string& name) {
  std::string slug;
  bool previous_other = false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    const bool alnum = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
    if (alnum) {
      slug.push_back(static_cast<char>(u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u));
      previous_other = false;
    } else {
      if (!previous_other) slug.push_back('-');
      previous_other = true;
    }
  }
  const auto first = slug.find_first_not_of('-');
  slug = first == std::string::npos ? std::string() : slug.substr(first);
  // The text is pure ASCII by now, so the cut cannot split a character. It can leave a dash at the
  // end, which is why trailing dashes are removed after it.
  if (slug.size() > 48) slug.resize(48);
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  // A name with no usable character still needs a valid slug.
  return slug.empty() ? "mission" : slug;
}

// Output is returned as git printed it, with its final newline. On failure the text is git's
// trimmed error output, or the first argument and the exit code when that is blank.
Result<std::string> git_stdout(const std::vector<std::string>& args, const fs::path& folder,
                               GitRunner& runner) {
  const GitOutput out = run_git(args, folder, runner);
  if (out.code == 0) return out.stdout;
  std::string err = trim_ascii(out.stderr);
  if (err.empty())
    err = "git " + (args.empty() ? std::string() : args[0]) + " exited with code " + std::to_string(out.code);
  return fail_text(std::move(err));
}

// For callers that need only success or failure. The message cannot name the subcommand, because
// the output does not carry it.
Status git_result_from_output(const GitOutput& output) {
  if (output.code == 0) return ok();
  std::string err = trim_ascii(output.stderr);
  if (err.empty()) err = "git exited with code " + std::to_string(output.code);
  return fail_text(std::move(err));
}

// Resolving needs the path to exist. For a worktree whose folder is gone the given path is kept,
// so its entry can still be reported and removed.
fs::path canonical_or_given(const fs::path& path) {
  std::error_code ec;
  auto canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

// Git lists the main worktree first, so the first path in the listing is the answer even when
// `folder` is a linked worktree. The fallbacks are weaker: the top of the worktree that holds
// `folder`, then `folder` itself. A path is therefore returned in every case.
fs::path main_worktree_root(const fs::path& folder, GitRunner& runner) {
  if (auto listing = query_stdout({"worktree", "list", "--porcelain"}, folder, runner)) {
    for (const auto& line : split_lines(*listing)) {
      if (!line.starts_with("worktree ")) continue;
      const std::string rest = trim_ascii(line.substr(9));
      if (!rest.empty()) return canonical_or_given(rest);
    }
  }
  const GitOutput top = run_git(git_query_args({"rev-parse", "--show-toplevel"}), folder, runner);
  if (top.code == 0) {
    const std::string t = trim_ascii(top.stdout);
    if (!t.empty()) return canonical_or_given(t);
  }
  return canonical_or_given(folder);
}

// Each record starts with a "worktree" line, may have a "branch" line and ends with a blank line.
// The path is held until its branch is known. Records with a detached HEAD or a branch without one
// of the two prefixes add nothing.
Result<std::vector<CampaignWorktree>> list_campaign_branch_worktrees(const fs::path& folder,
                                                                     GitRunner& runner) {
  auto listing = query_stdout({"worktree", "list", "--porcelain"}, folder, runner);
  if (!listing) return listing.error();
  std::vector<CampaignWorktree> out;
  std::optional<std::string> current;
  for (const auto& line : split_lines(*listing)) {
    if (line.starts_with("worktree ")) {
      current = trim_ascii(line.substr(9));
    } else if (line.starts_with("branch ")) {
      std::string branch = trim_ascii(line.substr(7));
      // The listing gives the full reference: "refs/heads/mossvane/fix-a" becomes
      // "mossvane/fix-a".
      if (branch.starts_with("refs/heads/")) branch = branch.substr(11);
      if (worktree_branch_rest(branch) && current) {
        out.push_back({canonical_or_given(*current).string(), branch});
        current.reset();
      }
    } else if (trim_ascii(line).empty()) {
      // The end of a record drops its path, so it cannot be paired with the branch of the next
      // one.
      current.reset();
    }
  }
  return out;
}

// Includes the main worktree and detached ones. The paths stay as git prints them, unlike the
// resolved ones from `list_campaign_branch_worktrees`, so compare the two with care.
Result<std::vector<std::string>> list_worktree_paths(const fs::path& folder, GitRunner& runner) {
  auto listing = query_stdout({"worktree", "list", "--porcelain"}, folder, runner);
  if (!listing) return listing.error();
  std::vector<std::string> out;
  for (const auto& line : split_lines(*listing)) {
    if (line.starts_with("worktree ")) out.push_back(trim_ascii(line.substr(9)));
  }
  return out;
}

// The name is slugged in the same way as for `worktree_slug`, so a title and its slug find the
// same entry. Only the current prefix is tried. A failed listing looks the same as no match.
std::optional<CampaignWorktree> find_campaign_worktree(const fs::path& folder, const std::string& name,
                                                       GitRunner& runner) {
  const std::string target = kWorktreeBranchPrefix + worktree_slug(name);
  auto listed = list_campaign_branch_worktrees(folder, runner);
  if (!listed) return std::nullopt;
  for (const auto& wt : *listed) {
    if (wt.branch == target) return wt;
  }
  return std::nullopt;
}

// Exit code 0 means that every commit of the branch is reachable from HEAD. An error counts as not
// merged, so a branch that could not be checked is kept by the removal.
bool is_merged_into_head(const fs::path& folder, const std::string& branch, GitRunner& runner) {
  return run_git(git_query_args({"merge-base", "--is-ancestor", "--end-of-options", branch, "HEAD"}), folder,
                 runner)
             .code == 0;
}

// The full reference name is asked for, so a tag or a remote branch with the same name does not
// count.
bool branch_exists(const fs::path& folder, const std::string& branch, GitRunner& runner) {
  return run_git(git_query_args({"rev-parse", "--verify", "--quiet", "refs/heads/" + branch}), folder, runner)
             .code == 0;
}

// The exit code is not looked at. When git prints nothing the result is empty, which
// `short_head_label` turns into "unknown".
std::string short_head(const fs::path& folder, GitRunner& runner) {
  return trim_ascii(run_git(git_query_args({"rev-parse", "--short", "HEAD"}), folder, runner).stdout);
}

// The command fails when HEAD is detached, which gives an empty name. A branch without commits
// still has one.
std::string checked_out_branch(const fs::path& folder, GitRunner& runner) {
  const GitOutput out =
      run_git(git_query_args({"symbolic-ref", "--quiet", "--short", "HEAD"}), folder, runner);
  if (out.code != 0) return {};
  return trim_ascii(out.stdout);
}

namespace {

// The paths of `status --porcelain -z` records.
std::vector<std::string> porcelain_z_paths(const std::string& out) {
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\0', start);
    if (end == std::string::npos) end = out.size();
    const std::string_view record(out.data() + start, end - start);
    start = end + 1;
    // "XY path"; a rename is "XY new" followed by the old name as a record
    // of its own. Both are changes (one made, one gone); a copy's source
    // is left as it was.
    if (record.size() <= 3) continue;
    // The first three bytes are the two status letters and a space.
    paths.emplace_back(record.substr(3));
    // The old name has to be consumed for a copy as well. Otherwise the next round would read it
    // as a record and cut off its first three letters.
    if (record[0] == 'R' || record[0] == 'C' || record[1] == 'R' || record[1] == 'C') {
      std::size_t old_end = out.find('\0', start);
      if (old_end == std::string::npos) old_end = out.size();
      if (record[0] == 'R' || record[1] == 'R') paths.emplace_back(out.data() + start, old_end - start);
      start = old_end + 1;
    }
  }
  return paths;
}

// No value means that git failed, while an empty list means that nothing is uncommitted. With
// `few`, the setting goes in front of the subcommand, because git accepts -c only there.
std::optional<std::vector<std::string>> uncommitted_paths_matching(const fs::path& folder,
                                                                   std::vector<std::string> pathspecs,
                                                                   GitRunner& runner, bool few = false) {
  // NUL-separated, so a name with a space, a quote or a non-ASCII byte comes
  // back as it is on disk instead of quoted and escaped.
  std::vector<std::string> args = {"status", "--porcelain", "-z", "--untracked-files=all", "--"};
  // For a few paths git's threads that look at every tracked file first
  // cost more than the few looks the paths need.
  if (few) args.insert(args.begin(), {"-c", "core.preloadIndex=false"});
  args.insert(args.end(), std::make_move_iterator(pathspecs.begin()),
              std::make_move_iterator(pathspecs.end()));
  // Excludes changes to the program's own state. The pattern is relative to the folder git runs
  // in.
  args.emplace_back(":(exclude).mossvane");
  const GitOutput out = run_git(git_query_args(std::move(args)), folder, runner);
  if (out.code != 0) return std::nullopt;
  return porcelain_z_paths(out.stdout);
}

// Adds what the disk says now to each path git named. Git prints these paths from the top of the
// worktree and they are joined to `folder`, so `folder` has to be that top.
std::vector<UncommittedFile> as_found_on_disk(const fs::path& folder, std::vector<std::string> paths) {
  std::vector<UncommittedFile> files;
  files.reserve(paths.size());
  for (std::string& path : paths) {
    UncommittedFile file;
    std::error_code ec;
    const fs::path on_disk = folder / fs::path(path);
    if (fs::is_regular_file(on_disk, ec)) {
      file.exists = true;
      file.size = fs::file_size(on_disk, ec);
      file.written = fs::last_write_time(on_disk, ec);
    } else {
      // Reached for a deleted file, which does not exist, and for something that is no regular
      // file, such as a folder. Size and time then keep their defaults.
      file.exists = fs::exists(on_disk, ec);
    }
    file.path = std::move(path);
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace

// The pathspec ":/" means the top of the worktree, so the whole tree is covered.
std::optional<std::vector<std::string>> uncommitted_paths(const fs::path& folder, GitRunner& runner) {
  return uncommitted_paths_matching(folder, {":/"}, runner);
}

std::optional<std::vector<UncommittedFile>> uncommitted_files(const fs::path& folder, GitRunner& runner) {
  std::optional<std::vector<std::string>> paths = uncommitted_paths(folder, runner);
  if (!paths) return std::nullopt;
  return as_found_on_disk(folder, std::move(*paths));
}

std::optional<std::vector<UncommittedFile>> uncommitted_files_under(const fs::path& folder,
                                                                    const std::vector<std::string>& paths,
                                                                    GitRunner& runner) {
  // This return is needed: without any path only the exclusion would be left, and git would then
  // match everything else.
  if (paths.empty()) return std::vector<UncommittedFile>{};
  std::vector<std::string> pathspecs;
  pathspecs.reserve(paths.size());
  // "top" counts from the top of the worktree and "literal" turns off wildcards, so a file named
  // "*" selects only itself.
  for (const std::string& path : paths) pathspecs.push_back(":(top,literal)" + path);
  std::optional<std::vector<std::string>> listed =
      uncommitted_paths_matching(folder, std::move(pathspecs), runner, true);
  if (!listed) return std::nullopt;
  return as_found_on_disk(folder, std::move(*listed));
}

// Compares two snapshots by path. With a and b before, and a changed a and a new c after, the
// result is a, c, b: changed and new files in the order of `after`, then those that disappeared.
// The maps hold views and pointers into both arguments, so these must not change while it runs.
std::vector<std::string> files_changed_between(const std::vector<UncommittedFile>& before,
                                               const std::vector<UncommittedFile>& after) {
  std::unordered_map<std::string_view, const UncommittedFile*> earlier;
  for (const UncommittedFile& file : before) earlier.emplace(file.path, &file);
  std::vector<std::string> changed;
  std::unordered_set<std::string_view> later;
  for (const UncommittedFile& file : after) {
    later.insert(file.path);
    auto found = earlier.find(file.path);
    // The whole record is compared, so a file that was already uncommitted before is still noticed
    // when it is written again.
    if (found == earlier.end() || !(*found->second == file)) changed.push_back(file.path);
  }
  // Gone from the list: an untracked file deleted, or an uncommitted edit
  // discarded. Either changed the tree, and neither can be had back from git.
  for (const UncommittedFile& file : before) {
    if (!later.contains(file.path)) changed.push_back(file.path);
  }
  return changed;
}

// A snapshot for `files_changed_in_checkout`. It fails only when the files cannot be listed.
std::optional<CheckoutState> checkout_state(const fs::path& folder, GitRunner& runner) {
  std::optional<std::vector<UncommittedFile>> files = uncommitted_files(folder, runner);
  if (!files) return std::nullopt;
  CheckoutState state;
  const GitOutput head =
      run_git(git_query_args({"rev-parse", "--verify", "--quiet", "HEAD^{commit}"}), folder, runner);
  // In a repository without commits the check fails and `head` stays empty. This is a valid state,
  // and the comparison treats it as one.
  if (head.code == 0) state.head = trim_ascii(head.stdout);
  state.files = std::move(*files);
  return state;
}

// Joins two sources: files whose uncommitted state differs, and files that differ between the two
// commits. The second finds work that was both made and committed between the snapshots, which no
// list of uncommitted files shows.
std::vector<std::string> files_changed_in_checkout(const fs::path& folder, const CheckoutState& before,
                                                   const CheckoutState& after, GitRunner& runner) {
  std::vector<std::string> changed = files_changed_between(before.files, after.files);
  // Without a new commit the uncommitted files are the full answer.
  if (after.head.empty() || after.head == before.head) return changed;
  std::vector<std::string> args;
  if (before.head.empty()) {
    // The first commit: every file it holds is new.
    args = {"ls-tree", "-r", "-z", "--full-tree", "--name-only", "--end-of-options", after.head};
  } else {
    // With rename detection off, a moved file is listed under both its old and its new name,
    // matching how the status records are read.
    args = {"diff", "--name-only", "-z", "--no-renames"};
    args.insert(args.end(), kGitDisplayFlags.begin(), kGitDisplayFlags.end());
    // The last "--" marks both arguments before it as revisions and not as file names.
    args.insert(args.end(), {"--end-of-options", before.head, after.head, "--"});
  }
  const GitOutput names = run_git(git_query_args(args), folder, runner);
  // The changes from the snapshots are still returned when the commits cannot be compared.
  if (names.code != 0) return changed;
  for (std::string& path : split_nul(names.stdout)) {
    // The status query excludes the state folder by pathspec, but this command has no such
    // exclusion, so the names are filtered here.
    if (path.empty() || path == ".mossvane" || path.starts_with(".mossvane/")) continue;
    // A file that was uncommitted before and then committed appears in both sources and must be
    // reported once.
    if (std::find(changed.begin(), changed.end(), path) == changed.end()) changed.push_back(std::move(path));
  }
  return changed;
}

std::string short_head_label(const fs::path& folder, GitRunner& runner) {
  std::string head = short_head(folder, runner);
  return head.empty() ? "unknown" : head;
}

namespace {

// What the program's own merges use instead of a merge driver the config
// names: git's own three-way text merge (a conflict makes the driver fail,
// as the built-in one does).
constexpr const char* kTextMergeDriver = "git merge-file --marker-size=%L %A %O %B";

// `-c merge.<name>.driver=...` for every merge driver the repository's
// config (or a file it includes) defines: that config and the attributes
// naming a driver may have been written by a run, and the driver would
// run with the program's rights. Fails when the drivers cannot be listed.
Result<std::vector<std::string>> merge_driver_guard_args(const fs::path& folder, GitRunner& runner) {
  // Asks for the keys from git's merged view of its configuration, so drivers defined outside the
  // repository are replaced too.
  const GitOutput listed =
      run_git(git_query_args({"config", "-z", "--get-regexp", R"(^merge\..+\.driver$)"}), folder, runner);
  // Exit 1 with nothing printed: no driver defined.
  if (listed.code == 1 && listed.stdout.empty()) return std::vector<std::string>{};
  std::string why = trim_ascii(listed.stderr);
  if (why.empty()) why = "git config exited with code " + std::to_string(listed.code);
  if (listed.code != 0)
    return fail_text("The merge was not started: its merge drivers could not be read (" + why + ")");
  std::vector<std::string> out;
  for (const std::string& entry : split_nul(listed.stdout)) {
    // With -z an entry is the key, a newline and the value. "merge.foo.driver" followed by its
    // command gives the key alone, and the command is dropped.
    const std::string key = entry.substr(0, entry.find('\n'));
    // `-c` ends the key at the first "=": such a name could not be
    // switched off.
    if (key.find('=') != std::string::npos)
      return fail_text("The merge was not started: a merge driver's name holds \"=\" (" + key + ")");
    // A setting given with -c takes precedence over the configuration files. The driver keeps its
    // name, so attributes that refer to it still work.
    out.insert(out.end(), {"-c", key + "=" + kTextMergeDriver});
  }
  return out;
}

}  // namespace

// Has three outcomes: merged, not merged with the conflicting paths, or an error when git failed
// without leaving conflicts. After a conflict the merge is aborted, so the caller gets the paths
// but no half-merged files to resolve.
Result<MergeResult> merge_branch_no_ff(const fs::path& folder, const std::string& branch,
                                       const std::string& message, GitRunner& runner) {
  auto drivers = merge_driver_guard_args(folder, runner);
  if (!drivers) return drivers.error();
  std::vector<std::string> merge_args = std::move(*drivers);
  // The driver settings are already in the list and have to stay in front of "merge". --no-ff
  // makes a merge commit even where HEAD could simply move forward.
  merge_args.insert(merge_args.end(), {"merge", "--no-ff", "-m", message, "--end-of-options", branch});
  const GitOutput merge = run_git(program_commit_args(std::move(merge_args)), folder, runner);
  if (merge.code == 0) return MergeResult{true, {}};
  // The filter U selects unmerged files. They are read before the abort, which clears that state
  // from the index.
  std::vector<std::string> args = {"diff", "--name-only", "--diff-filter=U", "-z"};
  args.insert(args.end(), kGitDisplayFlags.begin(), kGitDisplayFlags.end());
  const GitOutput conflicts = run_git(git_query_args(args), folder, runner);
  std::vector<std::string> paths;
  if (conflicts.code == 0) {
    for (auto& p : split_nul(conflicts.stdout)) {
      if (!trim_ascii(p).empty()) paths.push_back(std::move(p));
    }
  }
  if (!paths.empty()) {
    (void)run_git(program_commit_args({"merge", "--abort"}), folder, runner);
    return MergeResult{false, std::move(paths)};
  }
  // No file is in conflict, for example because git refused to start over local edits, so its own
  // message is the useful answer.
  std::string err = trim_ascii(merge.stderr);
  if (err.empty()) err = "git merge exited with code " + std::to_string(merge.code);
  return fail_text(std::move(err));
}

namespace {
// Commits what is already staged and adds nothing. The flag decides whether the arguments pass
// through `program_commit_args`, which is the only difference between the two callers below.
Status commit_staged(const fs::path& folder, const std::string& message, bool program_commit,
                     GitRunner& runner) {
  // A message of blanks is refused here, before git is started.
  const std::string trimmed = trim_ascii(message);
  if (trimmed.empty()) return fail_text("Commit message is empty.");
  std::vector<std::string> args = {"commit", "-m", trimmed};
  if (program_commit) args = program_commit_args(std::move(args));
  return git_result_from_output(run_git(args, folder, runner));
}
}  // namespace

Status git_commit(const fs::path& folder, const std::string& message, GitRunner& runner) {
  return commit_staged(folder, message, false, runner);
}

Status program_commit(const fs::path& folder, const std::string& message, GitRunner& runner) {
  return commit_staged(folder, message, true, runner);
}

// Stages everything, new and deleted files included, then commits. Git refuses a commit without
// changes, so a tree with nothing to commit is an error here, whereas `commit_all_if_dirty`
// returns false for it.
Status commit_on_main(const fs::path& folder, const std::string& campaign_title, GitRunner& runner) {
  if (auto s = git_result_from_output(run_git(program_commit_args({"add", "-A"}), folder, runner)); !s)
    return s;
  return program_commit(folder, "campaign: " + campaign_title, runner);
}

// True means that a commit was made, false that there was nothing to commit. Staging comes first
// because the check below looks at the index and would miss new files otherwise.
Result<bool> commit_all_if_dirty(const fs::path& folder, const std::string& message, GitRunner& runner) {
  if (auto s = git_stdout(program_commit_args({"add", "-A"}), folder, runner); !s) return s.error();
  // Exit code 0 means no staged difference. Any other code, an error included, goes on to the
  // commit, which then reports its own failure.
  if (run_git(git_query_args({"diff", "--cached", "--quiet", "--no-ext-diff"}), folder, runner).code == 0)
    return false;
  if (auto s = git_stdout(program_commit_args({"commit", "-m", message}), folder, runner); !s)
    return s.error();
  return true;
}

// An error, an empty value for no changes, and a commit are kept apart. The short id is read after
// the commit, so it names the new one.
Result<std::optional<MissionCommit>> commit_mission_work(const fs::path& folder, const std::string& message,
                                                         GitRunner& runner) {
  auto committed = commit_all_if_dirty(folder, message, runner);
  if (!committed) return committed.error();
  if (!*committed) return std::optional<MissionCommit>{};
  return std::optional<MissionCommit>{MissionCommit{short_head(folder, runner), message}};
}

// "normal" names a new folder once instead of listing its files, which is enough for a yes or no.
// Giving it explicitly also overrides a configuration that hides untracked files.
Result<bool> worktree_has_uncommitted_work(const fs::path& worktree, GitRunner& runner) {
  auto listing = query_stdout({"status", "--porcelain", "-z", "--untracked-files=normal"}, worktree, runner);
  if (!listing) return listing.error();
  return !listing->empty();
}

// The order matters: check for unsaved work, remove the worktree, then its branch, then the cache.
// An error means that the worktree removal did not succeed. Trouble with the later steps does not
// turn the result into a failure.
Result<WorktreeRemoval> remove_worktree_and_branch(const fs::path& repo, const CampaignWorktree& worktree,
                                                   DiscardWork discard, GitRunner& runner) {
  std::error_code ec;
  const bool folder_exists = fs::exists(worktree.path, ec);
  // If the folder is already gone there is no work to check, and git still has to drop its own
  // record of it.
  if (discard == DiscardWork::No && folder_exists) {
    auto dirty = worktree_has_uncommitted_work(worktree.path, runner);
    // Not knowing is treated like having changes: the worktree stays.
    if (!dirty) {
      return fail_text("Couldn't check " + worktree.path +
                       " for uncommitted changes, so it was kept: " + dirty.error().text());
    }
    if (*dirty) {
      return fail_text(worktree.path +
                       " has uncommitted changes, so it was kept. Commit them, or remove the worktree and "
                       "discard them.");
    }
  }
  // Without --force git itself refuses a worktree that became dirty since
  // the check above.
  std::vector<std::string> args = {"worktree", "remove"};
  if (discard == DiscardWork::Yes) args.push_back("--force");
  args.push_back(worktree.path);
  if (auto removed = git_stdout(program_commit_args(std::move(args)), repo, runner); !removed)
    return removed.error();

  WorktreeRemoval result;
  // Comes after the removal, because git refuses to delete a branch that is checked out in a
  // worktree.
  if (branch_exists(repo, worktree.branch, runner)) {
    if (discard == DiscardWork::Yes || is_merged_into_head(repo, worktree.branch, runner)) {
      // -D skips git's own merge check, which may compare with the upstream instead of HEAD. The
      // condition above has already decided.
      const GitOutput deleted =
          run_git(program_commit_args({"branch", "-D", "--end-of-options", worktree.branch}), repo, runner);
      result.branch_deleted = deleted.code == 0;
    } else {
      result.note = "Kept the branch " + worktree.branch + ": it has commits that are not merged.";
    }
  }
  // Runs only once git has let go of the worktree, so a kept one does not lose its cache.
  remove_build_cache_and_link(worktree.path);
  return result;
}

// Adds up file sizes without following links. Entries that cannot be read are left out, so the
// total may be too low but the call does not fail. A missing folder gives 0.
std::uint64_t dir_size_bytes(const fs::path& folder) {
  std::uint64_t total = 0;
  std::vector<fs::path> stack{folder};
  while (!stack.empty()) {
    const fs::path dir = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code sec;
      const auto st = it->symlink_status(sec);
      if (sec) continue;
      if (fs::is_regular_file(st)) {
        const auto size = it->file_size(sec);
        if (!sec) total += size;
      } else if (fs::is_directory(st)) {
        stack.push_back(it->path());
      }
    }
  }
  return total;
}

// Removes the worktrees of one campaign and reports each as removed or kept. A failed listing
// gives an empty report, just like having none. Git's records of worktrees whose folders have
// vanished are pruned at the end.
WorktreeTidyReport tidy_campaign_worktrees(const fs::path& workspace, const std::string& campaign_id,
                                           const std::vector<std::string>& extra_names, DiscardWork discard,
                                           GitRunner& runner) {
  WorktreeTidyReport report;
  // Later commands run from the main worktree, because `workspace` may itself be one of the
  // worktrees to be removed.
  const fs::path root = main_worktree_root(workspace, runner);
  auto entries = list_campaign_branch_worktrees(root, runner);
  if (!entries || entries->empty()) return report;
  const std::string slug = worktree_slug("campaign-" + campaign_id);
  std::vector<std::string> extras;
  for (const auto& x : extra_names) extras.push_back(worktree_slug(x));

  // A key matches itself or itself followed by a dash. "campaign-1" therefore matches
  // "campaign-1-fix" but not "campaign-12", which belongs to another campaign.
  auto matches = [](const std::string& text, const std::string& key) {
    return text == key || text.starts_with(key + "-");
  };
  std::vector<CampaignWorktree> collected;
  for (const auto& e : *entries) {
    const std::string rest = worktree_branch_rest(e.branch).value_or(e.branch);
    const std::string dir = fs::path(e.path).filename().string();
    bool belongs = matches(rest, slug);
    // The extra names are also compared with the folder name, while the campaign's slug is
    // compared only with the branch.
    for (const auto& x : extras) belongs = belongs || matches(rest, x) || matches(dir, x);
    if (!belongs) continue;
    bool seen = false;
    for (const auto& c : collected) seen = seen || c.path == e.path;
    if (!seen) collected.push_back(e);
  }
  for (const auto& e : collected) {
    const std::string label = e.path + " (" + e.branch + ")";
    // A worktree that cannot be removed is reported with its reason, and the loop goes on to the
    // next.
    auto removed = remove_worktree_and_branch(root, e, discard, runner);
    if (removed) {
      report.removed.push_back(label);
      // A note is set only when the branch was kept for its unmerged commits. The worktree counts
      // as removed all the same.
      if (!removed->note.empty()) report.branches_kept.push_back(e.branch);
    } else {
      report.kept.push_back(label + ": " + removed.error().text());
    }
  }
  (void)run_git({"worktree", "prune"}, root, runner);
  return report;
}

// Takes whole texts that begin with "mem_" and does not search inside them, so "see mem_1" is
// passed over. Order and duplicates are kept.
std::vector<std::string> memory_ids_in(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const std::string& text : texts) {
    if (text.size() >= 4 && text.starts_with("mem_")) out.push_back(text);
  }
  return out;
}

}  // namespace mossvane
