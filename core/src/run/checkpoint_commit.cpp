#include "run/checkpoint_commit.hpp"

#include <stdlib.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "base/path_identity.hpp"
#include "base/utf8.hpp"
#include "brain/campaign_checkout.hpp"
#include "brain/missions.hpp"
#include "git/program_commit.hpp"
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

// HEAD (already in the temporary index) plus the working-tree state of
// `paths` (relative to the top folder) only, credential-holding names left
// as HEAD has them; the tree id. A path neither on disk nor in HEAD is
// skipped (git would refuse a pathspec that matches nothing).
std::optional<std::string> write_paths_tree(const fs::path& top, const fs::path& index,
                                            const std::vector<std::string>& paths, GitRunner& runner) {
  Result<std::string> tracked = git_raw(top, index, {"ls-files", "-z", "--cached"}, std::nullopt, runner);
  if (!tracked) return std::nullopt;
  const std::vector<std::string> in_head = split_nul(*tracked);
  std::string pathspecs;
  for (const std::string& path : paths) {
    if (path.empty() || is_sensitive_file(path) || path == ".mossvane" || path.starts_with(".mossvane/"))
      continue;
    std::error_code ec;
    const bool on_disk = fs::exists(fs::symlink_status(top / path, ec));
    if (!on_disk && std::find(in_head.begin(), in_head.end(), path) == in_head.end()) continue;
    pathspecs += ":(literal)" + path;
    pathspecs.push_back('\0');
  }
  if (!pathspecs.empty() &&
      !git_raw(top, index, {"add", "-A", "--pathspec-from-file=-", "--pathspec-file-nul"}, pathspecs,
               runner)) {
    return std::nullopt;
  }
  Result<std::string> tree = git_at(top, index, {"write-tree"}, runner);
  if (!tree || tree->empty()) return std::nullopt;
  return *tree;
}

// Fills the temporary index with HEAD plus every change of the working tree
// (untracked files that are not ignored included), except changes to files
// with credential-holding names: those keep what HEAD has (already in the
// repository) or stay out; returns the tree id.
std::optional<std::string> write_checkpoint_tree(const fs::path& top, const fs::path& index,
                                                 const std::optional<std::vector<std::string>>& only,
                                                 GitRunner& runner) {
  if (!git_at(top, index, {"read-tree", "HEAD"}, runner)) return std::nullopt;
  if (only) return write_paths_tree(top, index, *only, runner);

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

// Workspace-relative paths as paths from the repository's top folder.
std::optional<std::vector<std::string>> top_relative(const fs::path& workspace_root, const fs::path& top,
                                                     const std::optional<std::vector<std::string>>& paths) {
  if (!paths) return std::nullopt;
  std::error_code ec;
  const fs::path from = fs::weakly_canonical(workspace_root, ec);
  const fs::path prefix = ec ? fs::path() : from.lexically_relative(fs::weakly_canonical(top, ec));
  std::vector<std::string> out;
  for (const std::string& path : *paths) {
    if (prefix.empty() || prefix == ".") {
      out.push_back(path);
    } else {
      out.push_back((prefix / path).lexically_normal().generic_string());
    }
  }
  return out;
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
  return commit_checkpoint_tree(workspace_root, summary, std::nullopt, runner);
}

std::optional<std::string> commit_checkpoint_tree(const fs::path& workspace_root, std::string_view summary,
                                                  const std::optional<std::vector<std::string>>& only,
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
  const std::optional<std::string> tree = write_checkpoint_tree(
      fs::path(*top), temp.path() / "index", top_relative(workspace_root, *top, only), runner);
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

namespace {

bool in_operator_checkout(const ToolContext& context) {
  return context.brain_root.empty() || same_path(context.brain_root, context.workspace_root);
}

}  // namespace

void note_campaign_run_files(const ToolContext& context, std::span<const std::string> changed_files,
                             GitRunner& runner) {
  if (changed_files.empty() || context.session_id.empty() || !in_operator_checkout(context)) return;
  const fs::path& store_root = state_root(context);
  const std::optional<Quest> mission = find_session_claimed_mission(store_root, context.session_id);
  if (!mission || !mission->campaign_id || mission->campaign_id->empty()) return;
  const std::vector<std::string> paths(changed_files.begin(), changed_files.end());
  Result<std::vector<std::string>> from_top =
      repository_relative_paths(context.workspace_root, paths, runner);
  if (!from_top) return;
  (void)note_campaign_files(store_root, *mission->campaign_id, *from_top);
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
  // A campaign working in the operator's checkout snapshots only its own
  // files: the operator's edits there are not the campaign's to record.
  if (mission->campaign_id && !mission->campaign_id->empty() && in_operator_checkout(context)) {
    // The record names files from the repository's top; so does the
    // snapshot, taken from there, when the workspace is a folder inside it.
    Result<std::vector<std::string>> from_top =
        repository_relative_paths(context.workspace_root, evidence, runner);
    Result<std::string> top =
        git_at(context.workspace_root, std::nullopt, {"rev-parse", "--show-toplevel"}, runner);
    if (!from_top || !top || top->empty()) return;
    (void)note_campaign_files(store_root, *mission->campaign_id, *from_top);
    const CampaignCheckout checkout = load_campaign_checkout(store_root, *mission->campaign_id);
    (void)commit_checkpoint_tree(fs::path(*top), summary,
                                 program_commit_paths(checkout.own_files, checkout.operator_files).commit,
                                 runner);
    return;
  }
  (void)commit_checkpoint_tree(context.workspace_root, summary, runner);
}

}  // namespace mossvane
