#include "git/mission_worktrees.hpp"

#include <fstream>
#include <sstream>

#include "base/path_identity.hpp"

namespace mossvane {

namespace {

namespace fs = std::filesystem;

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

Status exclude_product_folder(const fs::path& worktree, GitRunner& runner) {
  const GitOutput out =
      run_git(git_query_args({"rev-parse", "--git-path", "info/exclude"}), worktree, runner);
  if (out.code != 0) return git_result_from_output(out);
  fs::path exclude = trim_ascii(out.stdout);
  if (exclude.empty()) return fail_text("git did not name the exclude file of " + worktree.string());
  if (exclude.is_relative()) exclude = worktree / exclude;

  std::string text;
  {
    std::ifstream in(exclude, std::ios::binary);
    if (in) {
      std::ostringstream ss;
      ss << in.rdbuf();
      text = ss.str();
    }
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    line = trim_ascii(line);
    if (line == "/.mossvane/" || line == ".mossvane/" || line == "/.mossvane" || line == ".mossvane")
      return ok();
  }
  std::error_code ec;
  fs::create_directories(exclude.parent_path(), ec);
  std::ofstream outf(exclude, std::ios::binary | std::ios::app);
  if (!text.empty() && text.back() != '\n') outf << '\n';
  outf << "# Mossvane keeps its state here; never commit it.\n/.mossvane/\n";
  outf.flush();
  if (!outf) return fail_text("Couldn't write " + exclude.string());
  return ok();
}

Result<CampaignWorktree> ensure_worktree(const fs::path& workspace, const std::string& name,
                                         const std::optional<std::string>& base, GitRunner& runner) {
  const std::string slug = worktree_slug(name);
  const std::string branch = kWorktreeBranchPrefix + slug;
  const fs::path mossvane = workspace / ".mossvane";
  const fs::path path = mossvane / "worktrees" / slug;

  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(mossvane, ec))) {
    return fail_text(mossvane.string() +
                     " is a symbolic link; worktrees are only made in a real .mossvane folder.");
  }

  // git passes the base on to an inner `git branch` that would read a
  // leading "-" as an option.
  if (base && !base->empty() && (*base)[0] == '-') {
    return fail_text("Invalid base revision for the worktree: " + *base);
  }

  auto listed = list_campaign_branch_worktrees(workspace, runner);
  if (!listed) return listed.error();
  for (const auto& wt : *listed) {
    if (wt.branch == branch) {
      if (auto s = exclude_product_folder(wt.path, runner); !s) return s.error();
      return wt;
    }
  }

  if (fs::exists(fs::symlink_status(path, ec))) {
    (void)run_git({"worktree", "prune"}, workspace, runner);
    if (fs::exists(fs::symlink_status(path, ec))) {
      // A folder git still lists is a live worktree on some other branch:
      // deleting it could throw away work.
      if (auto all = list_worktree_paths(workspace, runner)) {
        for (const auto& p : *all) {
          if (same_path(p, path)) {
            return fail_text(path.string() + " is already a worktree on another branch; it was left alone.");
          }
        }
      }
      fs::remove_all(path, ec);
    }
  }

  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail_text(ec.message());

  std::vector<std::string> args;
  if (branch_exists(workspace, branch, runner)) {
    args = {"worktree", "add", "--end-of-options", path.string(), branch};
  } else {
    args = {"worktree", "add", "-b", branch, "--end-of-options", path.string()};
    if (base) args.push_back(*base);
  }
  if (auto added = git_stdout(args, workspace, runner); !added) return added.error();
  if (auto s = exclude_product_folder(path, runner); !s) return s.error();
  return CampaignWorktree{canonical_or_given(path).string(), branch};
}

std::vector<LeftoverWorktree> list_leftover_campaign_worktrees(const fs::path& workspace,
                                                               const std::vector<std::string>& campaign_ids,
                                                               GitRunner& runner) {
  std::vector<LeftoverWorktree> out;
  const fs::path root = main_worktree_root(workspace, runner);
  auto worktrees = list_campaign_branch_worktrees(root, runner);
  if (!worktrees) return out;
  std::vector<std::string> expected;
  for (const auto& id : campaign_ids) expected.push_back(worktree_slug("campaign-" + id));
  for (const auto& wt : *worktrees) {
    if (wt.branch.size() <= 8) continue;
    std::string rest = worktree_branch_rest(wt.branch).value_or(wt.branch);
    if (rest.size() < 9 || !starts_with(rest, "campaign-")) continue;
    bool live = false;
    for (const auto& e : expected) live = live || rest == e || starts_with(rest, e + "-");
    if (live) continue;
    std::string campaign = rest.substr(9);
    out.push_back(
        {wt.path, wt.branch, campaign.empty() ? std::nullopt : std::optional<std::string>(campaign)});
  }
  return out;
}

Result<WorktreeRemoval> remove_worktree(const fs::path& workspace, const LeftoverWorktree& leftover,
                                        DiscardWork discard, GitRunner& runner) {
  const fs::path root = main_worktree_root(workspace, runner);
  auto removed =
      remove_worktree_and_branch(root, CampaignWorktree{leftover.path, leftover.branch}, discard, runner);
  if (!removed) return removed.error();
  (void)run_git({"worktree", "prune"}, root, runner);
  return removed;
}

std::string worktree_removal_warning(const LeftoverWorktree& leftover) {
  return "Remove the worktree " + leftover.path + " and its branch " + leftover.branch +
         "? Uncommitted work in it and commits not merged anywhere else are lost.";
}

std::optional<std::string> worktree_cleanup_summary(const WorktreeTidyReport& report) {
  std::vector<std::string> parts;
  if (!report.removed.empty())
    parts.push_back("removed " + std::to_string(report.removed.size()) + " campaign worktree(s)");
  if (!report.kept.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < report.kept.size(); ++i) joined += (i ? "; " : "") + report.kept[i];
    parts.push_back("kept " + std::to_string(report.kept.size()) + " worktree(s) (remove failed): " + joined);
  }
  if (!report.branches_kept.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < report.branches_kept.size(); ++i)
      joined += (i ? "; " : "") + report.branches_kept[i];
    parts.push_back("kept " + std::to_string(report.branches_kept.size()) +
                    " branch(es) with unmerged commits: " + joined);
  }
  if (parts.empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "; " : "") + parts[i];
  return out;
}

}  // namespace mossvane
