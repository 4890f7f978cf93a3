// Worktrees of missions and campaigns that run in isolation: each on a
// branch "mossvane/<slug>" in <workspace>/.mossvane/worktrees/<slug>.
// `ensure_worktree` creates or reuses one (and keeps `.mossvane/` out of
// what git sees there, so product state never lands in a mission's commits);
// `list_leftover_campaign_worktrees` finds the worktrees of campaigns that no
// longer exist; `remove_worktree` removes one; `worktree_cleanup_summary`
// words a campaign's worktree tidy.
//
// Threads: job threads (all but the summary block on git). Failures are
// error texts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "git/commands.hpp"
#include "git/worktree.hpp"

namespace mossvane {

struct LeftoverWorktree {
  std::string path;
  std::string branch;                   // full branch name
  std::optional<std::string> campaign;  // what follows "campaign-" in the branch, none when nothing does
};

// Creates (or reuses) the worktree for `name`. A new branch starts at `base`
// when given, else at the workspace's HEAD; an existing branch of that name
// is checked out as it is.
Result<CampaignWorktree> ensure_worktree(const std::filesystem::path& workspace, const std::string& name,
                                         const std::optional<std::string>& base = std::nullopt,
                                         GitRunner& runner = system_git_runner());

// Worktrees on "mossvane/campaign-..." (or legacy "fernvale/...") branches whose campaign is not among
// `campaign_ids`, in git's order; empty when they cannot be listed.
std::vector<LeftoverWorktree> list_leftover_campaign_worktrees(const std::filesystem::path& workspace,
                                                               const std::vector<std::string>& campaign_ids,
                                                               GitRunner& runner = system_git_runner());

// Removes a worktree and its branch, then prunes. Without `DiscardWork::Yes`
// a worktree with uncommitted changes is refused and a branch with unmerged
// commits is kept (the result's note says so).
Result<WorktreeRemoval> remove_worktree(const std::filesystem::path& workspace,
                                        const LeftoverWorktree& leftover,
                                        DiscardWork discard = DiscardWork::No,
                                        GitRunner& runner = system_git_runner());

// The confirmation every forced removal of a leftover worktree asks first,
// wherever it is offered: it names the folder and the branch and says what
// is lost.
std::string worktree_removal_warning(const LeftoverWorktree& leftover);

// "removed N campaign worktree(s); kept M worktree(s) (remove failed): a; b",
// or none when nothing was removed or kept.
std::optional<std::string> worktree_cleanup_summary(const WorktreeTidyReport& report);

// Adds "/.mossvane/" to the exclude file git uses for the worktree (idempotent).
Status exclude_product_folder(const std::filesystem::path& worktree, GitRunner& runner = system_git_runner());

}  // namespace mossvane
