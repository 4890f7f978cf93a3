/*
 * Commits a given set of paths and leaves the rest of the index and working tree alone. Paths
 * named from a workspace folder are first turned into paths from the repository's top, then the
 * ones the operator had also changed can be split off, and the remainder is matched against a
 * fresh git status, staged, checked and committed. The functions keep no state between calls, so
 * the path spelling must agree throughout: from the top folder, "/" separators, no leading "./".
 * Git failures come back as error results at the step where they happen.
 */
#include "git/program_commit.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "git/worktree.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Strips repeated prefixes, so "././a" gives "a" and "./" gives "". It does not resolve ".." or
// doubled slashes.
std::string normal_path(std::string_view path) {
  while (path.starts_with("./")) path.remove_prefix(2);
  return std::string(path);
}

// The slash in the prefix keeps a sibling such as ".mossvane2" out of the match; only the folder
// at the start of the path counts.
bool is_product_state(std::string_view path) { return path == ".mossvane" || path.starts_with(".mossvane/"); }

// Literal pathspecs, so a name holding "*" or ":" means only that file.
std::string literal_pathspecs(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& path : paths) {
    out += ":(literal)" + path;
    // NUL ends an entry because file names may hold newlines; this pairs with --pathspec-file-nul.
    // It is pushed as a character since appending "\0" as a C string would add nothing.
    out.push_back('\0');
  }
  return out;
}

Result<std::string> run_with_input(const fs::path& folder, std::vector<std::string> args, std::string input,
                                   GitRunner& runner) {
  // Taken before args is moved from below; it names the subcommand in the fallback error.
  const std::string what = args.empty() ? std::string() : args.front();
  GitRequest request;
  // Nothing a run could have planted in the repository (hooks, fsmonitor,
  // signing program) runs for the program's own staging and commit.
  request.args = program_commit_args(std::move(args));
  request.folder = folder;
  request.stdin_bytes = std::move(input);
  const GitOutput out = run_git(request, runner);
  if (out.spawn_error) return fail_text("failed to run git: " + out.spawn_error->code.message());
  if (out.code != 0) {
    // Git can fail with nothing on stderr, for example a commit that finds nothing to commit; the
    // text is then "git commit exited with code 1".
    std::string err = trim_ascii(out.stderr);
    if (err.empty()) err = "git " + what + " exited with code " + std::to_string(out.code);
    return fail_text(std::move(err));
  }
  return out.stdout;
}

}  // namespace

Result<CheckoutChanges> checkout_changes(const fs::path& top, GitRunner& runner) {
  // With -z a rename would add a second field for the old path, which the loop would misread as an
  // entry; --no-renames rules that out. Listing untracked files singly lets them be matched by
  // name.
  const GitOutput out =
      run_git(git_query_args({"status", "--porcelain=v1", "-z", "--untracked-files=all", "--no-renames"}),
              top, runner);
  if (Status listed = git_result_from_output(out); !listed) return listed.error();
  CheckoutChanges changes;
  for (const std::string& entry : split_nul(out.stdout)) {
    // "XY path": X is the index's side of the change, Y the working tree's.
    if (entry.size() < 4) continue;
    std::string path = entry.substr(3);
    // A folder git lists whole (a nested repository) stands for all in it.
    if (path.ends_with('/')) path.pop_back();
    const char staged = entry[0];
    if (staged != ' ' && staged != '?' && staged != '!') changes.staged.push_back(path);
    changes.paths.insert(std::move(path));
  }
  return changes;
}

// Both lists are normalized before comparing: own {"./a", "a", "b"} with operator files {"b"}
// gives commit {"a"} and left_out {"b"}.
ProgramCommitPaths program_commit_paths(const std::vector<std::string>& own,
                                        const std::vector<std::string>& operator_files) {
  std::unordered_set<std::string> theirs;
  for (const std::string& path : operator_files) theirs.insert(normal_path(path));
  ProgramCommitPaths out;
  std::unordered_set<std::string> seen;
  for (const std::string& given : own) {
    std::string path = normal_path(given);
    if (path.empty() || is_product_state(path) || !seen.insert(path).second) continue;
    (theirs.contains(path) ? out.left_out : out.commit).push_back(std::move(path));
  }
  return out;
}

Result<std::optional<ProgramCommit>> commit_program_paths(const fs::path& folder,
                                                          const std::vector<std::string>& paths,
                                                          const std::string& message, GitRunner& runner,
                                                          const ProgramCommitCheck& before_commit) {
  const std::string trimmed = trim_ascii(message);
  if (trimmed.empty()) return fail_text("Commit message is empty.");
  // The paths count from the top folder while the given folder may lie below it, so the git
  // commands after this run from the top.
  Result<std::string> top = git_stdout(git_query_args({"rev-parse", "--show-toplevel"}), folder, runner);
  if (!top) return top.error();
  const fs::path root(trim_ascii(*top));

  Result<CheckoutChanges> changed = checkout_changes(root, runner);
  if (!changed) return changed.error();
  std::vector<std::string> files;
  std::unordered_set<std::string> seen;
  for (const std::string& given : paths) {
    std::string path = normal_path(given);
    // Names git does not report are dropped here because git add fails as a whole when a pathspec
    // matches no file.
    if (is_product_state(path) || !changed->paths.contains(path) || !seen.insert(path).second) continue;
    files.push_back(std::move(path));
  }
  // An empty set must stop here: without a pathspec, git add -A takes the whole tree.
  if (files.empty()) return std::optional<ProgramCommit>{};

  const std::string pathspecs = literal_pathspecs(files);
  // New files must be known to the index before `commit --only` takes them;
  // staging only these paths leaves the operator's other entries alone.
  if (Result<std::string> added = run_with_input(
          root, {"add", "-A", "--pathspec-from-file=-", "--pathspec-file-nul"}, pathspecs, runner);
      !added) {
    return added.error();
  }
  if (before_commit) {
    // The check runs after staging so it can look at the index. On refusal its own error is
    // returned, whatever the unstaging did.
    if (Status checked = before_commit(files); !checked) {
      (void)run_with_input(root, {"reset", "-q", "--pathspec-from-file=-", "--pathspec-file-nul"}, pathspecs,
                           runner);
      return checked.error();
    }
  }
  std::vector<std::string> commit = {
      "commit", "--only", "-m", trimmed, "--pathspec-from-file=-", "--pathspec-file-nul"};
  if (Result<std::string> made = run_with_input(root, std::move(commit), pathspecs, runner); !made)
    return made.error();
  Result<std::string> head = git_stdout(git_query_args({"rev-parse", "HEAD"}), root, runner);
  if (!head) return head.error();
  return std::optional<ProgramCommit>{ProgramCommit{trim_ascii(*head), std::move(files)}};
}

Result<std::vector<std::string>> repository_relative_paths(const fs::path& workspace,
                                                           const std::vector<std::string>& paths,
                                                           GitRunner& runner) {
  // Prints "app/" for a workspace in folder app and an empty line at the top.
  Result<std::string> prefix = git_stdout(git_query_args({"rev-parse", "--show-prefix"}), workspace, runner);
  if (!prefix) return prefix.error();
  const std::string folder = trim_ascii(*prefix);
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  auto keep = [&](std::string path) {
    if (!path.empty() && seen.insert(path).second) out.push_back(std::move(path));
  };
  // At the top both spellings are the same, so no status query is needed.
  if (folder.empty()) {
    for (const std::string& given : paths) {
      std::string path = normal_path(given);
      if (!is_product_state(path)) keep(std::move(path));
    }
    return out;
  }
  Result<std::string> top = git_stdout(git_query_args({"rev-parse", "--show-toplevel"}), workspace, runner);
  if (!top) return top.error();
  Result<CheckoutChanges> changed = checkout_changes(fs::path(trim_ascii(*top)), runner);
  if (!changed) return changed.error();
  for (const std::string& given : paths) {
    const std::string path = normal_path(given);
    // Tested before the prefix is added, so this means the workspace's own folder.
    if (path.empty() || is_product_state(path)) continue;
    std::string from_top = (fs::path(folder) / path).lexically_normal().generic_string();
    // With prefix "app/", a given "app/x.c" becomes "app/app/x.c"; if only "app/x.c" is changed,
    // it is kept as given. When both or neither are changed, the prefixed path wins.
    if (!changed->paths.contains(from_top) && changed->paths.contains(path)) {
      keep(path);
      continue;
    }
    // From "app/", "../lib/x.c" becomes "lib/x.c" and stays, while "../../x.c" becomes "../x.c"
    // and goes. An absolute path replaces the prefix when joined, hence the "/" test.
    if (from_top == ".." || from_top.starts_with("../") || from_top.starts_with("/")) continue;
    keep(std::move(from_top));
  }
  return out;
}

}  // namespace mossvane
