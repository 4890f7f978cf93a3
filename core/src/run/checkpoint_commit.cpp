#include "run/checkpoint_commit.hpp"

#include <stdlib.h>

#include <system_error>
#include <vector>

#include "base/utf8.hpp"
#include "brain/missions.hpp"
#include "tools/files/read_guards.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Neither a repository's fsmonitor nor its hooks (reference-transaction on
// update-ref) run for a commit the operator never asked for.
std::vector<std::string> quiet_git(std::vector<std::string> args) {
  return program_commit_args(std::move(args));
}

Result<std::string> git_at(const fs::path& folder, const std::optional<fs::path>& index,
                           std::vector<std::string> args, GitRunner& runner) {
  return run_git_with_index(folder, index, quiet_git(std::move(args)), runner);
}

// A git run whose standard output is NUL-separated, or which reads a
// pathspec list from standard input: the raw output.
Result<std::string> git_raw(const fs::path& folder, const fs::path& index, std::vector<std::string> args,
                            std::optional<std::string> stdin_bytes, GitRunner& runner) {
  GitRequest request;
  request.args = quiet_git(std::move(args));
  request.folder = folder;
  request.env.emplace_back("GIT_INDEX_FILE", index.string());
  request.stdin_bytes = std::move(stdin_bytes);
  GitOutput out = runner.run(request);
  if (out.spawn_error) return fail_text("failed to run git: " + out.spawn_error->code.message());
  if (out.code != 0) return fail_text(trim_ascii(out.stderr));
  return std::move(out.stdout);
}

// A private folder for the temporary index, removed with everything in it.
class PrivateTempDir {
 public:
  PrivateTempDir() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "mossvane-ckpt-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~PrivateTempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Fills the temporary index with HEAD plus every change of the working tree
// (untracked files that are not ignored included), except changes to files
// with credential-holding names: those keep what HEAD has (already in the
// repository) or stay out; returns the tree id.
std::optional<std::string> write_checkpoint_tree(const fs::path& top, const fs::path& index,
                                                 GitRunner& runner) {
  if (!git_at(top, index, {"read-tree", "HEAD"}, runner)) return std::nullopt;

  // Every file the checkpoint could take from the working tree.
  Result<std::string> listed = git_raw(
      top, index, {"ls-files", "-z", "--cached", "--others", "--exclude-standard"}, std::nullopt, runner);
  if (!listed) return std::nullopt;
  std::string pathspecs = ":/";
  pathspecs.push_back('\0');
  for (const std::string& path : split_nul(*listed)) {
    if (!is_sensitive_file(path)) continue;
    // A name git printed with a replaced byte could not be matched below,
    // and the file would slip in: no checkpoint rather than a leak.
    if (path.find(kUtf8Replacement) != std::string::npos) return std::nullopt;
    pathspecs += ":(exclude,literal)" + path;
    pathspecs.push_back('\0');
  }
  if (!git_raw(top, index, {"add", "-A", "--pathspec-from-file=-", "--pathspec-file-nul"}, pathspecs,
               runner)) {
    return std::nullopt;
  }
  Result<std::string> tree = git_at(top, index, {"write-tree"}, runner);
  if (!tree || tree->empty()) return std::nullopt;
  return *tree;
}

}  // namespace

std::string checkpoint_summary(std::string_view final_text) {
  std::string joined;
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < final_text.size()) {
    const std::size_t start = pos;
    std::optional<char32_t> c = utf8_decode_next(final_text, pos);
    if (c && is_unicode_white_space(*c)) {
      pending_space = !joined.empty();
      continue;
    }
    if (pending_space) joined.push_back(' ');
    pending_space = false;
    joined.append(final_text.substr(start, pos - start));
  }
  if (joined.empty()) return std::string(kCheckpointDefaultSummary);
  return std::string(utf8_cut(joined, kCheckpointSummaryChars));
}

std::optional<std::string> commit_checkpoint_tree(const fs::path& workspace_root, std::string_view summary,
                                                  GitRunner& runner) {
  const std::optional<fs::path> operator_index;
  Result<std::string> status =
      run_git_with_index(workspace_root, operator_index,
                         git_query_args({"status", "--porcelain", "--untracked-files=normal"}), runner);
  if (!status || status->empty()) return std::nullopt;

  Result<std::string> top = git_at(workspace_root, operator_index, {"rev-parse", "--show-toplevel"}, runner);
  if (!top || top->empty()) return std::nullopt;

  const std::string branch_ref(kCheckpointBranchRef);
  std::string parent;
  // What the branch must still point at when it is moved (all zeros: it must
  // not exist yet), so a checkpoint another run made meanwhile is never lost.
  std::string expected_old = std::string(40, '0');
  if (Result<std::string> previous =
          git_at(workspace_root, operator_index, {"rev-parse", "--verify", "--quiet", branch_ref}, runner);
      previous && !previous->empty()) {
    parent = *previous;
    expected_old = parent;
  } else {
    Result<std::string> head =
        git_at(workspace_root, operator_index, {"rev-parse", "--verify", "HEAD"}, runner);
    if (!head || head->empty()) return std::nullopt;
    parent = *head;
  }

  PrivateTempDir temp;
  if (!temp.ok()) return std::nullopt;
  const std::optional<std::string> tree =
      write_checkpoint_tree(fs::path(*top), temp.path() / "index", runner);
  if (!tree) return std::nullopt;

  if (Result<std::string> parent_tree =
          git_at(workspace_root, operator_index, {"rev-parse", parent + "^{tree}"}, runner);
      parent_tree && *parent_tree == *tree) {
    return std::nullopt;
  }
  Result<std::string> commit = git_at(
      workspace_root, operator_index,
      {"commit-tree", "--no-gpg-sign", *tree, "-p", parent, "-m", "checkpoint: " + std::string(summary)},
      runner);
  if (!commit || commit->empty()) return std::nullopt;
  if (!git_at(workspace_root, operator_index, {"update-ref", branch_ref, *commit, expected_old}, runner)) {
    return std::nullopt;
  }
  return *commit;
}

void commit_workspace_checkpoint(const ToolContext& context, std::span<const std::string> changed_files,
                                 bool edited, std::string_view final_text, GitRunner& runner) {
  if (!edited || context.session_id.empty()) return;
  const fs::path& store_root = state_root(context);
  std::optional<Quest> mission = find_session_claimed_mission(store_root, context.session_id);
  if (!mission) return;

  const std::string summary = checkpoint_summary(final_text);
  std::vector<std::string> evidence;
  for (const std::string& path : changed_files) {
    if (evidence.empty() || evidence.back() != path) evidence.push_back(path);
  }
  (void)checkpoint_mission(store_root, mission->id, summary, std::nullopt, evidence);
  (void)commit_checkpoint_tree(context.workspace_root, summary, runner);
}

}  // namespace mossvane
