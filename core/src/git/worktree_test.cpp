/*
 * Exercises the worktree operations of git/worktree.hpp together with the mission worktree calls
 * built on them: naming, listing, committing, merging, removing, and telling what a command
 * changed. Listing is checked against scripted git output, while most other tests run real git in
 * a fresh temporary repository and then look at files, branches and HEAD. Several tests follow a
 * strict order, because a branch is deleted with its worktree only once HEAD contains it, and a
 * comparison needs one look before the command and one after. Where a test expects that nothing
 * planted in the repository ran, it ends with a control that lets git run it, so an empty result
 * means something.
 */
#include "git/worktree.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "base/process.hpp"
#include "git/mission_worktrees.hpp"
#include "git_repo.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::git_output;
using testing::GitTestRepo;
using testing::markers_left;
using testing::plant_hostile_git_config;
using testing::RecordingGitRunner;
using testing::ScriptedGitRunner;

// The rows fix the slug rules: letters are lowered, a run of other bytes becomes one dash, dashes
// at the ends go, the length stops at 48, and a name with nothing left becomes "mission". In
// "caf\xC3\xA9 au lait" the two bytes of the accented letter and the space after it form one run,
// hence "caf-au-lait". The last row has 47 letters, a dash and a "b": the cut at 48 leaves the
// dash at the end, and it is dropped too, giving 47 characters.
TEST(WorktreeSlug, Table) {
  struct Row {
    std::string name, slug;
  };
  const std::vector<Row> rows = {
      {"", "mission"},
      {"--", "mission"},
      {"Campaign: Fix #12!", "campaign-fix-12"},
      {std::string(60, 'A'), std::string(48, 'a')},
      {"  x", "x"},
      {"Fix: sign-in page!", "fix-sign-in-page"},
      {"caf\xC3\xA9 au lait", "caf-au-lait"},
      {std::string(47, 'a') + "-b", std::string(47, 'a')},
  };
  for (const auto& r : rows) EXPECT_EQ(worktree_slug(r.name), r.slug) << r.name;
}

TEST(WorktreeListing, OnlyTheProductsBranchesAreListed) {
  // The scripted runner answers with the text pushed here, so no repository is needed and "/repo"
  // does not have to exist.
  ScriptedGitRunner runner;
  runner.push(
      git_output(0,
                 "worktree /repo\nHEAD 1111\nbranch refs/heads/main\n\n"
                 "worktree /repo/.mossvane/worktrees/d\nHEAD 2222\ndetached\n\n"
                 "worktree /repo/.mossvane/worktrees/a\r\nHEAD 3333\r\nbranch refs/heads/mossvane/a\r\n\r\n"
                 "worktree /repo/.mossvane/worktrees/old\nHEAD 4444\nbranch refs/heads/fernvale/old\n\n"
                 "worktree /repo/other\nHEAD 5555\nbranch refs/heads/mossvane-x\n\n",
                 ""));
  auto listed = list_campaign_branch_worktrees("/repo", runner);
  ASSERT_TRUE(listed.has_value());
  // Of the five entries, three drop out: the one on main, the detached one, which has no branch
  // line, and "mossvane-x", which lacks the slash that belongs to the prefix.
  ASSERT_EQ(listed->size(), 2u);
  // This entry came with CRLF line ends; a carriage return left on the path or the branch would
  // make these comparisons fail.
  EXPECT_EQ((*listed)[0].path, "/repo/.mossvane/worktrees/a");
  EXPECT_EQ((*listed)[0].branch, "mossvane/a");
  // An older install's worktree is still found, so it can be cleaned up.
  EXPECT_EQ((*listed)[1].branch, "fernvale/old");
  EXPECT_EQ(worktree_branch_rest("fernvale/old"), std::optional<std::string>("old"));
  EXPECT_EQ(worktree_branch_rest("mossvane-x"), std::nullopt);
  EXPECT_EQ(runner.requests[0].args.back(), "--porcelain");

  ScriptedGitRunner failing;
  // With stderr empty there is no message to pass on, so the error is built from the first git
  // argument and the exit code.
  failing.push(git_output(128, "", ""));
  auto failed = list_campaign_branch_worktrees("/repo", failing);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "git worktree exited with code 128");
}

TEST(Summary, CleanupTexts) {
  WorktreeTidyReport report;
  // An empty report gives no text at all rather than a text with zero counts, so a caller can tell
  // that there is nothing to say.
  EXPECT_FALSE(worktree_cleanup_summary(report).has_value());
  report.removed = {"/a (mossvane/a)", "/b (mossvane/b)"};
  report.kept = {"/c (mossvane/c): locked"};
  EXPECT_EQ(
      worktree_cleanup_summary(report),
      std::optional<std::string>(
          "removed 2 campaign worktree(s); kept 1 worktree(s) (remove failed): /c (mossvane/c): locked"));
  // Clearing `kept` while leaving `removed` shows that each part of the text appears only when its
  // own list has entries; the parts are joined with "; ".
  report.kept.clear();
  report.branches_kept = {"mossvane/a"};
  EXPECT_EQ(worktree_cleanup_summary(report),
            std::optional<std::string>(
                "removed 2 campaign worktree(s); kept 1 branch(es) with unmerged commits: mossvane/a"));
}

TEST(CommitHelpers, EmptyMessageAndCleanTreeRunNothing) {
  GitTestRepo repo;
  // This runner notes the calls and still runs git, as the real commit further down shows. It is
  // shared by the whole test, so `ran("commit")` looks back over the calls made so far.
  RecordingGitRunner runner;
  const auto empty = git_commit(repo.path(), "   ", runner);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().text(), "Commit message is empty.");
  EXPECT_TRUE(runner.calls().empty());

  // A clean tree is a success holding false, not an error. Callers have to look at both the result
  // and the value inside it.
  auto committed = commit_all_if_dirty(repo.path(), "nothing", runner);
  ASSERT_TRUE(committed.has_value());
  EXPECT_FALSE(*committed);
  EXPECT_FALSE(runner.ran("commit"));

  repo.write("work.txt", "done\n");
  auto mission = commit_mission_work(repo.path(), "mission work", runner);
  ASSERT_TRUE(mission.has_value());
  ASSERT_TRUE(mission->has_value());
  EXPECT_EQ((*mission)->message, "mission work");
  // `rfind(x, 0) == 0` asks whether the full hash starts with the short one. An empty short hash
  // would pass that as well, which is why the next line asks for a non-empty one.
  EXPECT_EQ(repo.head().rfind((*mission)->head, 0), 0u);
  EXPECT_FALSE((*mission)->head.empty());
}

// The program's own commits after a run that planted hooks, an fsmonitor,
// a signing program and a filter in the repository: each commit is made
// and none of them ran.
TEST(CommitHelpers, ProgramCommitsRunNothingARunPlantedInTheRepository) {
  // `commit` reports only whether a commit was made, so that functions with different result types
  // fit one table.
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> commit;
  };
  const std::vector<Case> cases = {
      {"commit_on_main", [](const fs::path& r) { return commit_on_main(r, "Uploads").has_value(); }},
      {"commit_all_if_dirty",
       [](const fs::path& r) {
         // Both parts are needed: has_value() alone would also accept a run that found nothing to
         // commit.
         auto done = commit_all_if_dirty(r, "mission work");
         return done.has_value() && *done;
       }},
      {"program_commit",
       [](const fs::path& r) {
         // `program_commit` takes only what is already staged, so this case stages first. It does
         // so with the guarded arguments because `git add` runs clean filters, and a planted one
         // would otherwise leave its marker before the commit under test begins.
         if (run_git(program_commit_args({"add", "-A"}), r).code != 0) return false;
         return program_commit(r, "campaign: Uploads").has_value();
       }},
  };
  for (const Case& c : cases) {
    // Each case gets its own repository and marker folder, so a marker can only come from the
    // commit function being tried.
    GitTestRepo repo;
    testing::TempDir markers;
    plant_hostile_git_config(repo, markers.path());
    repo.write("work.txt", "done\n");
    const std::string before = repo.head();
    EXPECT_TRUE(c.commit(repo.path())) << c.name;
    // Without this check, a function that did nothing would also leave no markers and pass.
    EXPECT_NE(repo.head(), before) << c.name;
    EXPECT_EQ(markers_left(markers.path()), std::vector<std::string>{}) << c.name;
  }
  // The same repository makes the operator's own git run what was planted:
  // the cases above are not empty because nothing was there to run.
  GitTestRepo repo;
  testing::TempDir markers;
  plant_hostile_git_config(repo, markers.path());
  repo.write("work.txt", "done\n");
  // Staging is guarded here too, so the marker looked for below comes from `git_commit` itself.
  // The result of that commit is ignored, since only the hook having run matters.
  ASSERT_EQ(run_git(program_commit_args({"add", "-A"}), repo.path()).code, 0);
  (void)git_commit(repo.path(), "operator");
  const std::vector<std::string> ran = markers_left(markers.path());
  EXPECT_NE(std::find(ran.begin(), ran.end(), "pre-commit"), ran.end());
}

// Both sides change the same two files after a common base, so each file conflicts. The conflict
// comes back as a successful result with `merged` false, not as an error.
TEST(CommitHelpers, MergeThatConflictsIsAbortedAndNamesThePaths) {
  GitTestRepo repo;
  repo.write("one.txt", "base\n");
  repo.write("two.txt", "base\n");
  repo.commit_all("base");
  repo.git({"checkout", "-q", "-b", "mossvane/x"});
  repo.write("one.txt", "x\n");
  repo.write("two.txt", "x\n");
  repo.commit_all("x");
  repo.git({"checkout", "-q", "main"});
  repo.write("one.txt", "main\n");
  repo.write("two.txt", "main\n");
  repo.commit_all("main");

  auto merged = merge_branch_no_ff(repo.path(), "mossvane/x", "merge x");
  ASSERT_TRUE(merged.has_value()) << merged.error().text();
  EXPECT_FALSE(merged->merged);
  EXPECT_EQ(merged->conflicted, (std::vector<std::string>{"one.txt", "two.txt"}));
  // Git keeps MERGE_HEAD while a merge is unfinished. Its absence, with the empty status below,
  // shows that the checkout is back where it was before the merge and ready for another one.
  EXPECT_FALSE(fs::exists(repo / ".git/MERGE_HEAD"));
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");

  // HEAD~1 is the "base" commit, so mossvane/y lacks main's latest edits and adds only three.txt.
  // The histories have diverged but share no changed file, so this merge goes through.
  repo.git({"checkout", "-q", "-b", "mossvane/y", "HEAD~1"});
  repo.write("three.txt", "y\n");
  repo.commit_all("y");
  repo.git({"checkout", "-q", "main"});
  merged = merge_branch_no_ff(repo.path(), "mossvane/y", "merge y");
  ASSERT_TRUE(merged.has_value());
  EXPECT_TRUE(merged->merged);
  EXPECT_TRUE(is_merged_into_head(repo.path(), "mossvane/y"));
  // The aborted merge left no trace in the history: x still has a commit that HEAD does not
  // contain.
  EXPECT_FALSE(is_merged_into_head(repo.path(), "mossvane/x"));
}

// A merge driver a run defined in the repository's config (and in a file
// that config includes), named by the attributes: the promotion merge joins
// both sides' changes to one file with git's own text merge and runs
// neither driver; git's own merge there runs them.
TEST(CommitHelpers, ThePromotionMergeRunsNoMergeDriverARunDefined) {
  GitTestRepo repo;
  testing::TempDir markers;
  const std::vector<std::string> files = {"notes.txt", "notes.md"};
  // The two sides change the first and the last line, with three untouched lines between them, so
  // git's text merge can join both edits without a conflict.
  auto write_all = [&](const std::string& first, const std::string& last) {
    for (const std::string& f : files) repo.write(f, first + "\ntwo\nthree\nfour\n" + last + "\n");
  };
  write_all("one", "five");
  repo.write(".gitattributes", "*.txt merge=planted\n*.md merge=Included\n");
  repo.commit_all("base");
  repo.git({"checkout", "-q", "-b", "mossvane/x"});
  write_all("one", "five, branch");
  repo.commit_all("x");
  repo.git({"checkout", "-q", "main"});
  write_all("one, main", "five");
  repo.commit_all("main");
  // The driver leaves a marker and exits 0 without writing a merge result, which git takes as a
  // clean merge that keeps our side. If one ran, its marker would show it, and the "five, branch"
  // line would be missing from the file.
  auto driver = [&](const char* name) { return "touch '" + (markers.path() / name).string() + "'; exit 0"; };
  repo.git({"config", "merge.planted.driver", driver("planted")});
  // The second driver is reached only through include.path, so looking at .git/config alone would
  // not find it. Git compares the subsection name with its case, so the capital in "Included" must
  // survive to match the attribute.
  repo.write(".git/included.cfg", "[merge \"Included\"]\n\tdriver = " + driver("included") + "\n");
  repo.git({"config", "include.path", "included.cfg"});

  auto merged = merge_branch_no_ff(repo.path(), "mossvane/x", "Promote campaign: c1");
  ASSERT_TRUE(merged.has_value()) << merged.error().text();
  EXPECT_EQ(markers_left(markers.path()), std::vector<std::string>{});
  // A merge that stopped on conflicts is a success value too, so `merged` is checked separately,
  // and the conflicting paths are printed if it is false.
  ASSERT_TRUE(merged->merged) << ::testing::PrintToString(merged->conflicted);
  for (const std::string& f : files)
    EXPECT_EQ(repo.read(f), "one, main\ntwo\nthree\nfour\nfive, branch\n") << f;

  // The fixture is real: git's own merge runs what was planted.
  repo.git({"reset", "-q", "--hard", "HEAD~1"});
  (void)repo.try_git({"merge", "--no-ff", "-m", "operator", "mossvane/x"});
  // The reset went to the merge commit's first parent, which is main as it stood before, so the
  // same merge could be made again without the guards.
  EXPECT_EQ(markers_left(markers.path()), (std::vector<std::string>{"included", "planted"}));
}

// A repository with the product's worktrees folder layout.
class MissionWorktrees : public ::testing::Test {
 protected:
  GitTestRepo repo;
  fs::path worktrees() const { return repo / ".mossvane/worktrees"; }
  // The count includes the main worktree, so a repository with no added worktrees gives 1. A
  // listing that fails gives 0.
  std::size_t listed_count() const {
    auto all = list_worktree_paths(repo.path());
    return all ? all->size() : 0;
  }
};

// One worktree goes through its whole life here, and the steps depend on each other: the feature
// commit is what keeps the branch at the first removal, and the merge is what lets it go at the
// second.
TEST_F(MissionWorktrees, CreatedUsedReusedAndRemoved) {
  auto wt = ensure_worktree(repo.path(), "Fix: sign-in page!");
  ASSERT_TRUE(wt.has_value()) << wt.error().text();
  EXPECT_EQ(wt->branch, "mossvane/fix-sign-in-page");
  // The returned path is canonical. On a system where the temporary folder lies behind a symlink,
  // comparing with the plain path would fail.
  EXPECT_EQ(wt->path, fs::canonical(worktrees() / "fix-sign-in-page").string());
  EXPECT_EQ(repo.git_in(wt->path, {"rev-parse", "HEAD"}), repo.git({"rev-parse", "HEAD"}));

  // Product state inside the worktree never shows up for git there...
  repo.write(".mossvane/worktrees/fix-sign-in-page/.mossvane/state.json", "{}");
  repo.write(".mossvane/worktrees/fix-sign-in-page/feature.txt", "work\n");
  // Two files were written but git reports one: the state file under .mossvane is hidden by the
  // exclude line, so the `add -A` below does not commit it either.
  EXPECT_EQ(repo.git_in(wt->path, {"status", "--porcelain"}), "?? feature.txt\n");
  repo.git_in(wt->path, {"add", "-A"});
  repo.git_in(wt->path, {"commit", "-q", "-m", "feature"});
  EXPECT_EQ(repo.git_in(wt->path, {"show", "--name-only", "--format=", "HEAD"}), "feature.txt\n");

  // ...and asking again reuses it.
  const std::size_t before = listed_count();
  auto again = ensure_worktree(repo.path(), "Fix: sign-in page!");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->path, wt->path);
  EXPECT_EQ(listed_count(), before);
  // The exclude line is written once.
  const std::string exclude = repo.read(".git/info/exclude");
  // The first and the last occurrence are at the same place, so the second `ensure_worktree` call
  // did not append another line.
  EXPECT_EQ(exclude.find("/.mossvane/"), exclude.rfind("/.mossvane/"));

  // The branch holds a commit main lacks: the worktree goes, the branch stays.
  LeftoverWorktree leftover{wt->path, wt->branch, std::nullopt};
  auto removed = remove_worktree(repo.path(), leftover);
  ASSERT_TRUE(removed.has_value()) << removed.error().text();
  EXPECT_FALSE(removed->branch_deleted);
  EXPECT_NE(removed->note.find("mossvane/fix-sign-in-page"), std::string::npos);
  EXPECT_FALSE(fs::exists(wt->path));
  EXPECT_TRUE(branch_exists(repo.path(), "mossvane/fix-sign-in-page"));
  // Only the main worktree is left in git's own list, so the removal went through git and did not
  // merely delete the folder.
  EXPECT_EQ(listed_count(), 1u);

  // Recreated from the kept branch, merged, then removed with its branch.
  wt = ensure_worktree(repo.path(), "Fix: sign-in page!");
  ASSERT_TRUE(wt.has_value());
  // main does not have feature.txt at this point, so it can only have come from the commit on the
  // kept branch.
  EXPECT_TRUE(fs::exists(fs::path(wt->path) / "feature.txt"));
  // Merging in the main checkout moves its HEAD to a commit that contains the branch, which is the
  // condition for deleting the branch during removal.
  ASSERT_TRUE(merge_branch_no_ff(repo.path(), wt->branch, "merge")->merged);
  removed = remove_worktree(repo.path(), LeftoverWorktree{wt->path, wt->branch, std::nullopt});
  ASSERT_TRUE(removed.has_value());
  EXPECT_TRUE(removed->branch_deleted);
  EXPECT_TRUE(removed->note.empty());
  EXPECT_FALSE(branch_exists(repo.path(), "mossvane/fix-sign-in-page"));
}

TEST_F(MissionWorktrees, UncommittedWorkIsNeverDiscardedSilently) {
  auto wt = ensure_worktree(repo.path(), "dirty");
  ASSERT_TRUE(wt.has_value());
  // The file is untracked, never added to git, and still counts as work that a removal would lose.
  repo.write(".mossvane/worktrees/dirty/unsaved.txt", "precious\n");
  const CampaignWorktree record{wt->path, wt->branch};

  auto refused = remove_worktree_and_branch(repo.path(), record);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().text().find("uncommitted changes"), std::string::npos);
  EXPECT_TRUE(fs::exists(fs::path(wt->path) / "unsaved.txt"));

  // No worktree belongs to campaign "none", so the extra name alone selects this one. Tidying
  // meets the same refusal as the direct call, but reports it in `kept` instead of returning an
  // error.
  auto tidy = tidy_campaign_worktrees(repo.path(), "none", {"dirty"});
  EXPECT_TRUE(tidy.removed.empty());
  ASSERT_EQ(tidy.kept.size(), 1u);
  EXPECT_TRUE(fs::exists(fs::path(wt->path) / "unsaved.txt"));

  auto discarded = remove_worktree_and_branch(repo.path(), record, DiscardWork::Yes);
  ASSERT_TRUE(discarded.has_value()) << discarded.error().text();
  EXPECT_FALSE(fs::exists(wt->path));
  // The branch goes as well as the folder; the lost file was never committed, so nothing of it
  // remains on a branch.
  EXPECT_TRUE(discarded->branch_deleted);
}

TEST_F(MissionWorktrees, BranchesAndBases) {
  // The two commits give the bases something to differ in. `head()` and `commit_all()` return the
  // hash without a line end, while `git_in` returns raw output, hence the "\n" added in the
  // comparisons.
  const std::string first = repo.head();
  repo.write("second.txt", "2\n");
  const std::string second = repo.commit_all("second");

  auto based = ensure_worktree(repo.path(), "from base", first);
  ASSERT_TRUE(based.has_value()) << based.error().text();
  EXPECT_EQ(repo.git_in(based->path, {"rev-parse", "HEAD"}), first + "\n");

  auto from_head = ensure_worktree(repo.path(), "from head");
  ASSERT_TRUE(from_head.has_value());
  EXPECT_EQ(repo.git_in(from_head->path, {"rev-parse", "HEAD"}), second + "\n");

  // The branch already exists at the first commit and the call asks for the second. An existing
  // branch is checked out as it stands, since moving it to the base could drop its commits.
  repo.git({"branch", "mossvane/existing", first});
  auto existing = ensure_worktree(repo.path(), "existing", second);
  ASSERT_TRUE(existing.has_value());
  EXPECT_EQ(repo.git_in(existing->path, {"rev-parse", "HEAD"}), first + "\n");  // base ignored

  // A base that looks like an option is still only a revision.
  auto bad_base = ensure_worktree(repo.path(), "bad base", std::string("--orphan"));
  ASSERT_FALSE(bad_base.has_value());
  EXPECT_NE(bad_base.error().text().find("--orphan"), std::string::npos) << bad_base.error().text();
  // The refused base must not leave a half-made result behind, such as a branch without a
  // worktree.
  EXPECT_FALSE(branch_exists(repo.path(), "mossvane/bad-base"));
  // The four are the main worktree, "from base", "from head" and "existing"; the refused one added
  // none.
  EXPECT_EQ(listed_count(), 4u);
}

TEST_F(MissionWorktrees, StaleFolderIsClearedButALiveWorktreeIsLeftAlone) {
  // This folder lies where the worktree should go, but git does not know it as a worktree, so it
  // counts as left over and may be cleared.
  repo.write(".mossvane/worktrees/stale/junk.txt", "left over\n");
  auto wt = ensure_worktree(repo.path(), "stale");
  ASSERT_TRUE(wt.has_value()) << wt.error().text();
  EXPECT_FALSE(fs::exists(fs::path(wt->path) / "junk.txt"));
  // Nothing in this test writes README.md, so its presence shows a real checkout in place of the
  // old folder.
  EXPECT_TRUE(fs::exists(fs::path(wt->path) / "README.md"));

  // Git has this folder registered as a worktree, with a detached HEAD instead of the branch
  // mossvane/busy. It can be neither reused nor cleared, so the call has to fail and leave the
  // file inside untouched.
  repo.git({"worktree", "add", "-q", "--detach", (worktrees() / "busy").string()});
  repo.write(".mossvane/worktrees/busy/mine.txt", "not yours\n");
  auto busy = ensure_worktree(repo.path(), "busy");
  ASSERT_FALSE(busy.has_value());
  EXPECT_TRUE(fs::exists(worktrees() / "busy/mine.txt"));
}

// Following the link would create the worktree outside the repository. The target folder must
// still be empty, so the refusal has to come before anything is written.
TEST_F(MissionWorktrees, SymlinkedProductFolderIsRefused) {
  testing::TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), repo / ".mossvane");
  auto wt = ensure_worktree(repo.path(), "anything");
  ASSERT_FALSE(wt.has_value());
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST_F(MissionWorktrees, LeftoverCampaignWorktrees) {
  for (const char* name : {"campaign-c1", "campaign-c1-step", "campaign-c2", "feature"}) {
    ASSERT_TRUE(ensure_worktree(repo.path(), name).has_value());
  }
  // Asked from inside a worktree, the main checkout is still the root.
  auto leftovers = list_leftover_campaign_worktrees(worktrees() / "feature", {"c1"});
  ASSERT_EQ(leftovers.size(), 1u);
  EXPECT_EQ(leftovers[0].branch, "mossvane/campaign-c2");
  EXPECT_EQ(leftovers[0].campaign, std::optional<std::string>("c2"));
  EXPECT_EQ(leftovers[0].path, fs::canonical(worktrees() / "campaign-c2").string());

  EXPECT_EQ(list_leftover_campaign_worktrees(repo.path(), {"c1", "c2"}).size(), 0u);
  // The ceiling set below stops git from searching the folders above, so the result does not
  // depend on whether the temporary folder happens to lie inside some repository.
  testing::TempDir not_repo;
  ::setenv("GIT_CEILING_DIRECTORIES", not_repo.path().parent_path().c_str(), 1);
  EXPECT_TRUE(list_leftover_campaign_worktrees(not_repo.path(), {}).empty());
  ::unsetenv("GIT_CEILING_DIRECTORIES");
}

TEST_F(MissionWorktrees, TidyRemovesTheCampaignsWorktreesBuildCacheAndLink) {
  // "campaign-c10" begins with the same characters as "campaign-c1" but belongs to another
  // campaign. A match on the bare prefix would delete it; the id must end the name or be followed
  // by a dash.
  for (const char* name : {"campaign-c1", "campaign-c1-ui", "campaign-c10"}) {
    ASSERT_TRUE(ensure_worktree(repo.path(), name).has_value());
  }
  repo.write(".mossvane/swarm-targets/campaign-c1/debug/out.o", std::string(2048, 'x'));
  // The link has to hold the worktree's canonical path, because it is removed only when it points
  // at a worktree that is being removed.
  fs::create_directory_symlink(fs::canonical(worktrees() / "campaign-c1-ui"), repo / ".mossvane/cargo-src");

  const auto report = tidy_campaign_worktrees(repo.path(), "c1", {});
  EXPECT_EQ(report.removed.size(), 2u);
  EXPECT_TRUE(report.kept.empty());
  EXPECT_FALSE(fs::exists(worktrees() / "campaign-c1"));
  EXPECT_FALSE(fs::exists(worktrees() / "campaign-c1-ui"));
  EXPECT_TRUE(fs::exists(worktrees() / "campaign-c10"));
  EXPECT_FALSE(fs::exists(repo / ".mossvane/swarm-targets/campaign-c1"));
  // `symlink_status` looks at the link itself. Its target is gone by now, so `fs::exists` would be
  // false even if a dangling link had been left behind.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(repo / ".mossvane/cargo-src")));
  // Their branches held nothing new, so they went too.
  EXPECT_FALSE(branch_exists(repo.path(), "mossvane/campaign-c1"));
  EXPECT_TRUE(branch_exists(repo.path(), "mossvane/campaign-c10"));
  EXPECT_EQ(worktree_cleanup_summary(report), std::optional<std::string>("removed 2 campaign worktree(s)"));
}

TEST(WorktreeRemoval, OutsideTheProductFolderNoCacheOrLinkIsTouched) {
  GitTestRepo repo;
  testing::TempDir outside;
  // The worktree is named "wt" like the cache folder made below, but lies outside
  // .mossvane/worktrees. A cleanup going by the folder name alone would delete a cache that is not
  // this worktree's.
  const fs::path wt_path = outside / "wt";
  repo.git({"worktree", "add", "-q", "-b", "mossvane/out", wt_path.string()});
  repo.write(".mossvane/swarm-targets/wt/keep.o", "x");
  fs::create_directories(repo / ".mossvane");
  fs::create_directory_symlink(wt_path, repo / ".mossvane/cargo-src");
  auto removed = remove_worktree_and_branch(repo.path(), {fs::canonical(wt_path).string(), "mossvane/out"});
  ASSERT_TRUE(removed.has_value()) << removed.error().text();
  EXPECT_TRUE(fs::exists(repo / ".mossvane/swarm-targets/wt/keep.o"));
  // The link stays although it points at the removed worktree, so it now dangles and has to be
  // checked without following it.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(repo / ".mossvane/cargo-src")));
}

TEST(DirSize, CountsRegularFilesOnly) {
  testing::TempDir dir;
  dir.write("a", std::string(100, 'a'));
  dir.write("sub/b", std::string(23, 'b'));
  fs::create_symlink(dir / "a", dir / "link");
  // 100 + 23 = 123: the subfolder is included and the link adds nothing, whereas following it
  // would count "a" twice and give 223. A missing folder counts as 0 and is not an error.
  EXPECT_EQ(dir_size_bytes(dir.path()), 123u);
  EXPECT_EQ(dir_size_bytes(dir / "missing"), 0u);
}

TEST(MainWorktreeRoot, FromAnywhereInTheRepository) {
  GitTestRepo repo;
  repo.write("deep/er/file.txt", "x");
  const fs::path root = fs::canonical(repo.path());
  EXPECT_EQ(main_worktree_root(repo / "deep/er"), root);
  testing::TempDir not_repo;
  ::setenv("GIT_CEILING_DIRECTORIES", not_repo.path().parent_path().c_str(), 1);
  // Outside a repository neither git query has an answer, so the folder itself comes back, in
  // canonical form.
  EXPECT_EQ(main_worktree_root(not_repo.path()), fs::canonical(not_repo.path()));
  ::unsetenv("GIT_CEILING_DIRECTORIES");
}

TEST(MemoryIdsIn, KeepsTheMemoryIdFormInOrder) {
  const std::vector<std::string> evidence = {"mem_b", "src/a.rs", "mem_", "mem", "MEM_x", " mem_c", "mem_a"};
  // "mem_" is exactly four characters long and just passes, while "mem" is too short, "MEM_x"
  // differs in case and " mem_c" starts with a space. "mem_b" stays ahead of "mem_a", so the
  // result is not sorted.
  EXPECT_EQ(memory_ids_in(evidence), (std::vector<std::string>{"mem_b", "mem_", "mem_a"}));
  EXPECT_TRUE(memory_ids_in({}).empty());
}

// idle.txt and stray.txt are uncommitted in both looks but untouched in between, so they must not
// be reported. gone.txt was clean before and is listed as deleted afterwards, which counts as a
// change.
TEST(UncommittedFiles, TheFilesACommandChangedAreToldFromTheCheckoutBeforeAndAfter) {
  GitTestRepo repo;
  repo.write("clean.txt", "one\n");
  repo.write("kept.txt", "one\n");
  repo.write("dirty.txt", "one\n");
  repo.write("idle.txt", "one\n");
  repo.write("gone.txt", "one\n");
  repo.commit_all("files");
  // Changed before the command: only a further change counts.
  repo.write("dirty.txt", "two\n");
  repo.write("idle.txt", "two\n");
  repo.write("stray.txt", "untracked before\n");
  const auto before = uncommitted_files(repo.path());
  ASSERT_TRUE(before.has_value());

  repo.write("clean.txt", "one\nand more\n");
  // The content grows from 4 to 16 bytes, so the size alone tells the change even where file times
  // are too coarse to differ between two quick writes.
  repo.write("dirty.txt", "two, then three\n");
  // The file sits in a new folder and is expected under its own path; a listing that stopped at
  // "sub/" would not name it.
  repo.write("sub/made.txt", "new\n");
  fs::remove(repo / "gone.txt");
  repo.write(".mossvane/state.json", "{}");
  const auto after = uncommitted_files(repo.path());
  ASSERT_TRUE(after.has_value());

  std::vector<std::string> changed = files_changed_between(*before, *after);
  std::sort(changed.begin(), changed.end());
  EXPECT_EQ(changed, (std::vector<std::string>{"clean.txt", "dirty.txt", "gone.txt", "sub/made.txt"}));
  EXPECT_TRUE(files_changed_between(*after, *after).empty());

  // Outside a repository there is nothing to compare.
  testing::TempDir plain;
  EXPECT_FALSE(uncommitted_files(plain.path()).has_value());
}

// Names git would quote and escape in its line format come back as they are
// on disk, each one a change the look between two states can tell.
TEST(UncommittedFiles, NamesWithSpacesQuotesAndAccentsComeBackAsOnDisk) {
  // `changed` is written in sorted order, because the result is sorted before it is compared. The
  // rename row expects both names, as the old path vanished and the new one appeared.
  struct Row {
    const char* label;
    std::string tracked;  // committed before the look, empty for none
    std::string command;  // run between the two looks
    std::vector<std::string> changed;
  };
  const Row rows[] = {
      {"an accented new file", "", "echo new > \xc3\xa9.txt", {"\xc3\xa9.txt"}},
      {"a tracked name with a space", "a b.txt", "echo more >> 'a b.txt'", {"a b.txt"}},
      {"an untracked name with a quote, changed again",
       "",
       "echo more >> 'say \"hi\".txt'",
       {"say \"hi\".txt"}},
      {"a staged rename to an accented name",
       "old name.txt",
       "git mv 'old name.txt' 'n\xc3\xa9w.txt'",
       {"n\xc3\xa9w.txt", "old name.txt"}},
      {"a backslash", "", "printf x > 'back\\slash.txt'", {"back\\slash.txt"}},
  };
  for (const Row& row : rows) {
    GitTestRepo repo;
    repo.write("keep.txt", "one\n");
    if (!row.tracked.empty()) repo.write(row.tracked, "one\n");
    repo.commit_all("files");
    ProcessLaunch launch;
    launch.program = "bash";
    launch.working_dir = repo.path();
    // The untracked file with a quote exists before the look in its row.
    if (row.command.find("say") != std::string::npos) repo.write("say \"hi\".txt", "zero\n");
    // The second look and the comparison depend on this one: it has to come after the setup files
    // are written and before the command runs.
    const std::optional<CheckoutState> before = checkout_state(repo.path());
    ASSERT_TRUE(before.has_value()) << row.label;
    launch.args = {"-c", row.command};
    const auto ran = run_process(launch);
    ASSERT_TRUE(ran.has_value() && ran->status.exit_code == 0) << row.label;
    const std::optional<CheckoutState> after = checkout_state(repo.path());
    ASSERT_TRUE(after.has_value()) << row.label;
    std::vector<std::string> changed = files_changed_in_checkout(repo.path(), *before, *after);
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, row.changed) << row.label;
    // The plain path list is checked as well: a name still carrying git's quotes or escapes would
    // not exist on disk. The old name of the rename is listed too, but is rightly gone.
    const std::optional<std::vector<std::string>> listed = uncommitted_paths(repo.path());
    ASSERT_TRUE(listed.has_value()) << row.label;
    for (const std::string& path : *listed) {
      if (path != "old name.txt") {
        EXPECT_TRUE(fs::exists(repo / path)) << row.label << ": " << path;
      }
    }
  }
}

// What a shell command changed, told from the checkout before and after it
// ran: a commit leaves the files it made clean, yet the command changed
// them; a file changed and put back is no change.
TEST(UncommittedFiles, ACommandThatCommitsChangedItsFilesAndOneThatPutsAFileBackDidNot) {
  // `changed` is compared without sorting, so its order matters: files that differ between the two
  // looks come first, then those touched by commits. That is why "loose.txt" stands before
  // "kept.txt".
  struct Row {
    const char* label;
    bool first_commit_made;  // the repository has no commit before the command
    const char* command;
    std::vector<std::string> changed;
    const char* before_command = nullptr;  // what the tree holds before the command
  };
  // The last two rows work through what was there before: a scratch file or an edit listed in the
  // first look and absent from the second counts as changed, although no commit was made. In the
  // row that edits and puts back, kept.txt is clean in both looks, so it is not reported.
  const Row rows[] = {
      {"writes a file and commits it",
       false,
       "printf 'new\\n' > made.txt && git add made.txt && git commit -qm made",
       {"made.txt"}},
      {"commits an edit and leaves another uncommitted",
       false,
       "printf 'two\\n' >> kept.txt && git commit -qam edit && printf 'x\\n' > loose.txt",
       {"loose.txt", "kept.txt"}},
      {"edits a file, then puts it back",
       false,
       "printf 'two\\n' >> kept.txt && git checkout -q -- kept.txt",
       {}},
      {"commits only the product's own folder",
       false,
       "mkdir -p .mossvane && printf '{}' > .mossvane/x.json && git add -f .mossvane/x.json && "
       "git commit -qm state",
       {}},
      {"makes the first commit",
       true,
       "printf 'a\\n' > a.txt && mkdir sub && printf 'b\\n' > sub/b.txt && "
       "git add -A && git commit -qm first",
       {"a.txt", "sub/b.txt"}},
      {"changes nothing", false, "true", {}},
      {"deletes an untracked scratch folder",
       false,
       "rm -rf ./build_tmp",
       {"build_tmp/scratch.o"},
       "mkdir build_tmp && printf 'x' > build_tmp/scratch.o"},
      {"discards an uncommitted edit",
       false,
       "git checkout -q -- kept.txt",
       {"kept.txt"},
       "printf 'mine\\n' >> kept.txt"},
  };
  for (const Row& row : rows) {
    GitTestRepo repo;
    // A row whose command makes the first commit starts without one here, so the look before it
    // has an empty head and the files of the new commit must still be found.
    if (!row.first_commit_made) {
      repo.write("kept.txt", "one\n");
      repo.commit_all("files");
    }
    ProcessLaunch launch;
    launch.program = "bash";
    // The setup runs before the first look, so what it leaves behind belongs to the starting state
    // and not to the command's changes.
    if (row.before_command) {
      launch.args = {"-c", row.before_command};
      launch.working_dir = repo.path();
      const auto set_up = run_process(launch);
      ASSERT_TRUE(set_up.has_value() && set_up->status.exit_code == 0) << row.label;
    }
    const std::optional<CheckoutState> before = checkout_state(repo.path());
    ASSERT_TRUE(before.has_value()) << row.label;
    launch.args = {"-c", row.command};
    launch.working_dir = repo.path();
    // The commands run git directly in a shell, and these variables give their commits an identity
    // whatever the machine's git configuration holds.
    launch.set_env = {{"GIT_AUTHOR_NAME", "T"},
                      {"GIT_AUTHOR_EMAIL", "t@example.invalid"},
                      {"GIT_COMMITTER_NAME", "T"},
                      {"GIT_COMMITTER_EMAIL", "t@example.invalid"}};
    const auto ran = run_process(launch);
    ASSERT_TRUE(ran.has_value()) << row.label;
    // A command that failed halfway could leave a misleading set of changes, so its exit code is
    // checked before the second look.
    ASSERT_EQ(ran->status.exit_code, 0) << row.label << ": " << ran->stderr_bytes;
    const std::optional<CheckoutState> after = checkout_state(repo.path());
    ASSERT_TRUE(after.has_value()) << row.label;
    EXPECT_EQ(files_changed_in_checkout(repo.path(), *before, *after), row.changed) << row.label;
  }
}

}  // namespace
}  // namespace mossvane
