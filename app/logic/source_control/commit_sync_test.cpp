// Sync and publish against a real bare remote on disk: fast-forward,
// diverged branches rebased only on a clean tree, a rejected push, a
// publish, and a remote that never answers; and the completion notices.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "git_repo.hpp"
#include "scoped_env.hpp"
#include "source_control/scm_test_support.hpp"
#include "source_control/source_control.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::GitTestRepo;
using testing::ScmPanel;
using testing::TempDir;

// The operator's clone with its upstream on a bare remote, and a second
// clone that stands for a colleague pushing to the same remote.
struct WithRemote {
  // Declared first because bare and other are built from its path, and members are initialised in
  // the order they are declared.
  TempDir remotes;
  GitTestRepo repo;
  fs::path bare = remotes / "origin.git";
  fs::path other = remotes / "other";
  ScmPanel panel;

  // The order matters: the push needs the bare repository and the origin entry, and it gives the
  // remote its main branch. The clone comes last so that the colleague starts from that pushed
  // commit, with main to push back to. The -u records origin/main as upstream, which the ahead and
  // behind counts are measured against.
  WithRemote() {
    repo.git_in(remotes.path(), {"init", "--bare", "-b", "main", bare.string()});
    repo.git({"remote", "add", "origin", bare.string()});
    repo.git({"push", "-u", "origin", "main"});
    repo.git_in(remotes.path(), {"clone", bare.string(), other.string()});
    panel.state.workspace_root = repo.path();
  }
  // Makes one new file per commit, so these commits don't conflict with files such as mine.txt.
  // Names restart at theirs0.txt on each call, so a second call in one test would write the same
  // contents and leave git nothing to commit.
  void colleague_pushes(int commits) {
    for (int i = 0; i < commits; ++i) {
      const fs::path file = other / ("theirs" + std::to_string(i) + ".txt");
      std::ofstream(file) << i << "\n";
      repo.git_in(other, {"add", "-A"});
      repo.git_in(other, {"commit", "-m", "theirs " + std::to_string(i)});
    }
    repo.git_in(other, {"push", "origin", "main"});
  }
  void commit_locally(const std::string& name) {
    repo.write(name, "mine\n");
    repo.commit_all("mine " + name);
  }
  // What the panel knows when the operator presses Sync: a fresh status
  // after a fetch.
  void look() {
    // Without the fetch, origin/main would still point at the old commit and the status would
    // count nothing as behind.
    repo.git({"fetch"});
    panel.state.status = std::make_shared<const GitStatusSnapshot>(read_git_status(repo.path()));
  }
  // Starts a sync, or a publish when the argument is false, and handles messages through
  // SyncFinished. The running flag and the start time must be set as soon as start_sync returns
  // and be gone once that message is applied. A failed ASSERT leaves only this helper, so the
  // calling test still goes on.
  void sync(bool sync = true) {
    start_sync(panel.state, panel.services, sync);
    ASSERT_TRUE(panel.state.sync_running);
    ASSERT_TRUE(panel.state.sync_started_at);
    ASSERT_TRUE(panel.apply_through<scm::SyncFinished>());
    EXPECT_FALSE(panel.state.sync_running);
    EXPECT_FALSE(panel.state.sync_started_at);
  }
  // Asks the bare repository itself, not the operator's origin/main, so it shows what really
  // arrived there. The trim removes the newline that rev-parse prints.
  std::string remote_head(const std::string& branch = "main") {
    return trim_ascii(repo.git_in(bare, {"rev-parse", branch}));
  }
};

TEST(ScmSync, FastForwardPullsAndSaysHowMuch) {
  WithRemote w;
  w.colleague_pushes(2);
  w.look();
  w.sync();
  // The streamed text is evaluated only when the check fails, which is just when there is an error
  // to dereference.
  EXPECT_FALSE(w.panel.state.error) << *w.panel.state.error;
  EXPECT_EQ(w.panel.state.notice, "Pulled 2 commits from origin/main.");
  EXPECT_EQ(w.repo.head(), w.remote_head());
}

// One commit on each side, in different files (mine.txt and theirs0.txt), so the rebase meets no
// conflict.
TEST(ScmSync, DivergedOnACleanTreeRebasesThenPushes) {
  WithRemote w;
  w.commit_locally("mine.txt");
  w.colleague_pushes(1);
  w.look();
  EXPECT_EQ(w.panel.state.status->ahead, 1u);
  EXPECT_EQ(w.panel.state.status->behind, 1u);
  w.sync();
  EXPECT_FALSE(w.panel.state.error) << *w.panel.state.error;
  EXPECT_EQ(w.panel.state.notice, "Pulled 1 commit and pushed 1 commit to origin/main.");
  EXPECT_EQ(w.repo.head(), w.remote_head());
  // A merge would leave a merge commit as the newest one; a rebase leaves the operator's own
  // commit there.
  EXPECT_EQ(trim_ascii(w.repo.git({"log", "-1", "--format=%s"})), "mine mine.txt") << "rebased on top";
}

TEST(ScmSync, DivergedWithUncommittedEditsOnlyAdvises) {
  WithRemote w;
  w.commit_locally("mine.txt");
  w.colleague_pushes(1);
  w.look();
  const std::string remote_before = w.remote_head();
  // Written after look(), so the snapshot the panel holds doesn't list this edit and the refusal
  // can't come from that snapshot.
  w.repo.write("README.md", "an edit not yet committed\n");
  w.sync();
  ASSERT_TRUE(w.panel.state.error);
  // rfind with position 0 can match only at the start, so this checks the first line and leaves
  // the advice after it free to change.
  EXPECT_EQ(w.panel.state.error->rfind("Can't sync — this branch and the remote have diverged.\n", 0), 0u)
      << *w.panel.state.error;
  EXPECT_FALSE(w.panel.state.notice);
  EXPECT_EQ(w.remote_head(), remote_before) << "nothing was pushed";
  EXPECT_EQ(w.repo.read("README.md"), "an edit not yet committed\n");
}

TEST(ScmSync, ARejectedPushShowsGitsMessage) {
  WithRemote w;
  const fs::path hook = w.bare / "hooks" / "pre-receive";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before git runs it. Git runs pre-receive in the bare repository on a push, and a non-zero exit
  // refuses the whole push.
  std::ofstream(hook) << "#!/bin/sh\necho 'pushes are closed today' >&2\nexit 1\n";
  // Git skips a hook that isn't executable, and the push would then succeed.
  fs::permissions(hook, fs::perms::owner_all);
  w.commit_locally("mine.txt");
  w.look();
  w.sync();
  ASSERT_TRUE(w.panel.state.error);
  EXPECT_NE(w.panel.state.error->find("pushes are closed today"), std::string::npos) << *w.panel.state.error;
  EXPECT_NE(w.panel.state.error->find("pre-receive hook declined"), std::string::npos);
  EXPECT_FALSE(w.panel.state.notice);
}

TEST(ScmSync, PublishSetsTheUpstream) {
  WithRemote w;
  w.repo.git({"checkout", "-b", "feature"});
  w.commit_locally("feature.txt");
  w.look();
  // A branch just created with checkout -b from a local branch has no upstream, which is the
  // starting point a publish needs.
  ASSERT_FALSE(w.panel.state.status->upstream);
  w.sync(false);
  EXPECT_TRUE(w.panel.state.sync_is_publish);
  // The last phase reached stays in the state after the run has ended.
  EXPECT_EQ(w.panel.state.sync_phase, 2);
  EXPECT_FALSE(w.panel.state.error) << *w.panel.state.error;
  EXPECT_EQ(w.panel.state.notice, "Published this branch to origin.");
  EXPECT_EQ(w.remote_head("feature"), w.repo.head());
  EXPECT_EQ(trim_ascii(w.repo.git({"rev-parse", "--abbrev-ref", "@{upstream}"})), "origin/feature");
}

TEST(ScmSync, ARemoteThatNeverAnswersIsStoppedAtTheLimit) {
  WithRemote w;
  // A remote helper that hangs, found on the search path like git's own.
  TempDir bin;
  // For a URL of the form "stall::nowhere" git runs a program named git-remote-stall, so this name
  // and the URL set below must agree.
  const fs::path helper = bin / "git-remote-stall";
  // With exec the sleep takes the place of the shell, so there is one process to stop and no child
  // left behind by a stopped shell.
  std::ofstream(helper) << "#!/bin/sh\nexec sleep 600\n";
  fs::permissions(helper, fs::perms::owner_all);
  // The new folder goes in front of the old search path, which must stay so that git, sh and sleep
  // are still found.
  const std::string path = bin.path().string() + ":" + std::getenv("PATH");
  testing::ScopedEnv env("PATH", path.c_str());
  // Has to run before the URL is changed, because its own fetch would otherwise hang on the
  // helper.
  w.look();
  w.repo.git({"remote", "set-url", "origin", "stall::nowhere"});
  // One second against a helper that sleeps for 600, so only the limit can end this run early.
  w.panel.services.network_timeout = std::chrono::seconds(1);
  w.sync();
  ASSERT_TRUE(w.panel.state.error);
  EXPECT_EQ(w.panel.state.error->rfind("git pull --ff-only stopped after 1 seconds without finishing.", 0),
            0u)
      << *w.panel.state.error;
  // The refresh it asked for ends before the search path is put back.
  ASSERT_TRUE(w.panel.apply_until([&] { return !w.panel.state.status_running; }));
}

// The second call asks for a publish, so had it been accepted, sync_is_publish would be true and
// two jobs would have been started.
TEST(ScmSync, ASecondSyncWhileOneRunsIsIgnored) {
  WithRemote w;
  w.look();
  start_sync(w.panel.state, w.panel.services, true);
  start_sync(w.panel.state, w.panel.services, false);
  EXPECT_EQ(w.panel.started(), 1);
  EXPECT_FALSE(w.panel.state.sync_is_publish);
  ASSERT_TRUE(w.panel.apply_through<scm::SyncFinished>());
  EXPECT_EQ(w.panel.state.notice, "Already in sync with origin/main.");
}

TEST(ScmFetch, FetchBringsTheRemoteBranchesAndReloadsTheHistory) {
  WithRemote w;
  w.colleague_pushes(1);
  start_fetch(w.panel.state, w.panel.services);
  // Takes the message out by hand to inspect it before it is applied; passing it on below is what
  // leads to the status read.
  std::optional<ScmMessage> refresh = w.panel.next();
  ASSERT_TRUE(refresh);
  EXPECT_EQ(refresh->kind, ScmMessageKind::RefreshRequest);
  EXPECT_TRUE(refresh->flag) << "a fetch reloads the history";
  run_scm_worker_ops(w.panel.state, w.panel.services, std::move(*refresh));
  // Both conditions are needed: before the first read starts, status_running may be false while
  // there is still no status.
  ASSERT_TRUE(w.panel.apply_until([&] { return w.panel.state.status && !w.panel.state.status_running; }));
  EXPECT_FALSE(w.panel.state.error) << *w.panel.state.error;
  // No look() was called here, so the count of 1 shows that start_fetch itself moved origin/main.
  EXPECT_EQ(w.panel.state.status->behind, 1u);

  // A remote that is gone: git's message in the banner, then the refresh.
  fs::remove_all(w.bare);
  start_fetch(w.panel.state, w.panel.services);
  ASSERT_TRUE(w.panel.apply_through<scm::RepoChanged>());
  ASSERT_TRUE(w.panel.state.error);
  EXPECT_NE(w.panel.state.error->find("origin.git"), std::string::npos) << *w.panel.state.error;
}

// Covers the wording without git. Pulled commits come from behind and are named first, so ahead 1
// and behind 2 read "Pulled 2 commits and pushed 1 commit". A count of 1 takes the singular, a
// missing branch falls back to "origin", and a publish leaves the counts out even when ahead is 4.
TEST(ScmSync, NoticeTexts) {
  struct Row {
    bool publish;
    std::optional<std::string> branch;
    std::uint32_t ahead;
    std::uint32_t behind;
    std::string text;
  };
  const std::vector<Row> rows = {
      {false, "origin/main", 1, 2, "Pulled 2 commits and pushed 1 commit to origin/main."},
      {false, "origin/main", 0, 1, "Pulled 1 commit from origin/main."},
      {false, std::nullopt, 3, 0, "Pushed 3 commits to origin."},
      {false, std::nullopt, 0, 0, "Already in sync with origin."},
      {false, "upstream/dev", 0, 0, "Already in sync with upstream/dev."},
      {true, std::nullopt, 4, 0, "Published this branch to origin."},
      {true, "origin/feature", 0, 0, "Published this branch to origin/feature."},
  };
  for (const Row& row : rows) {
    SourceControlState s;
    s.sync_is_publish = row.publish;
    s.sync_branch = row.branch;
    s.sync_ahead = row.ahead;
    s.sync_behind = row.behind;
    EXPECT_EQ(sync_notice_text(s), row.text);
  }
}

TEST(ScmSync, TheNoticeUsesWhatWasKnownAtTheStart) {
  ScmPanel p;
  p.state.workspace_root = fs::temp_directory_path();
  auto snap = std::make_shared<GitStatusSnapshot>();
  snap->upstream = "origin/main";
  snap->ahead = 1;
  p.state.status = snap;
  // Reports the job as started but never runs it, so the sync stays open and the test can feed in
  // progress and the finish itself.
  p.services.jobs.spawn = [](PanelJobs<SourceControlState>::Job) { return true; };  // runs nothing
  start_sync(p.state, p.services, true);
  // A status read that arrives during the sync changes nothing.
  auto later = std::make_shared<GitStatusSnapshot>();
  // This snapshot has no upstream and none of the earlier counts set, so a notice built from it
  // could not say "Pushed 1 commit to origin/main."
  p.state.status = later;
  run_scm_worker_ops(p.state, p.services, scm_message(scm::SyncProgress{1}));
  EXPECT_EQ(p.state.sync_phase, 1);
  run_scm_worker_ops(p.state, p.services, scm_message(scm::SyncFinished{true}));
  EXPECT_EQ(p.state.notice, "Pushed 1 commit to origin/main.");
}

}  // namespace
}  // namespace mossvane
