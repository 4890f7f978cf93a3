// The git watcher on real files with real inotify: what a save, a commit
// and a `git add` report, what noise never reports, that a watcher of an
// older opening is stopped, and the idle-trace line.
#include "source_control/git_watcher.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "base/log.hpp"
#include "git_repo.hpp"
#include "scoped_env.hpp"
#include "source_control/scm_test_support.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::GitTestRepo;
using testing::ScmPanel;

// Longer than the watcher's quiet time plus its tick, with room for a
// loaded machine: a batch that was going to come has come by then.
constexpr std::chrono::milliseconds kSettle{1500};

// A repository opened in the panel with its watcher installed and the
// first reads done.
struct Watched {
  // Declared before the panel, so it is destroyed after it: the repository's folder outlives the
  // panel state that watches it.
  GitTestRepo repo;
  ScmPanel panel;
  // `before` runs ahead of the watcher's start, so the files it writes are part of the starting
  // state and not changes to be reported.
  explicit Watched(const std::function<void(GitTestRepo&)>& before = {}) {
    if (before) before(repo);
    start_source_control(panel.state, panel.services, repo.path());
    // Waits for the watcher and for both first reads, since a read still running here would blur
    // the job counts the tests compare later.
    EXPECT_TRUE(panel.apply_until([&] {
      return !panel.state.watcher_starting && panel.state.status && !panel.state.status_running &&
             !panel.state.leftover_scan_running;
    }));
    EXPECT_TRUE(panel.state.watcher) << panel.state.error.value_or("");
  }
  // The FilesChanged messages that come until the channel has been quiet
  // for `kSettle`, each applied, and every read they caused finished.
  std::vector<ScmMessage> changes() {
    std::vector<ScmMessage> seen;
    for (;;) {
      // A silent `kSettle` ends the loop only when no read is running. A slow status read may
      // still send its result, so the wait starts again until both flags are clear.
      std::optional<ScmMessage> m = panel.next(kSettle);
      if (!m) {
        if (!panel.state.status_running && !panel.state.leftover_scan_running) break;
        continue;
      }
      const ScmWorkerMessage* payload = scm_payload(*m);
      if (payload && std::holds_alternative<scm::FilesChanged>(*payload)) {
        // The message is moved into `run_scm_worker_ops` below, so the fields the tests look at
        // are set aside first. The payload is not among them.
        ScmMessage copy;
        copy.kind = m->kind;
        copy.root = m->root;
        copy.generation = m->generation;
        copy.flag = m->flag;
        seen.push_back(std::move(copy));
      }
      // Every message is applied, not just the changes, because the results of the reads are what
      // clear the running flags tested above.
      run_scm_worker_ops(panel.state, panel.services, std::move(*m));
    }
    return seen;
  }
};

// Follows one save through the whole chain: one debounced batch, one message with the current
// epoch, one job started and one unstaged file in the new status.
TEST(GitWatcher, ASaveGivesOneChangeAndOneRead) {
  Watched w;
  const int before = w.panel.started();
  w.repo.write("README.md", "saved\n");
  const std::vector<ScmMessage> seen = w.changes();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].flag) << "a save does not move the history";
  EXPECT_EQ(seen[0].generation, w.panel.state.watcher_epoch);
  EXPECT_EQ(w.panel.started(), before + 1) << "one status read";
  EXPECT_TRUE(w.panel.state.reindex) << "the file views are refreshed after the drain";
  EXPECT_EQ(w.panel.state.status->unstaged.size(), 1u);
}

TEST(GitWatcher, ACommitMovesTheHistory) {
  Watched w;
  // The new file's own change is drained first, so what is collected after the commit comes from
  // the commit alone.
  w.repo.write("new.txt", "n\n");
  (void)w.changes();
  w.repo.commit_all("a commit from a terminal");
  const std::vector<ScmMessage> seen = w.changes();
  ASSERT_FALSE(seen.empty());
  bool history = false;
  // A commit touches several files under .git and may arrive as more than one batch, so it is
  // enough that one of them carries the history flag.
  for (const ScmMessage& m : seen) history = history || m.flag;
  EXPECT_TRUE(history);
  EXPECT_TRUE(w.panel.state.status->untracked.empty());
}

TEST(GitWatcher, NoiseReportsNothing) {
  // These folders exist before the watcher starts, so the test covers noise that was there at
  // set-up as well as files and folders that appear later.
  Watched w([](GitTestRepo& repo) {
    for (const char* f : {"node_modules/pkg/index.js", "web/target/debug/app", ".mossvane/brain/x"})
      repo.write(f, "old\n");
  });
  const int before = w.panel.started();
  for (const char* f : {"node_modules/pkg/index.js", "node_modules/new.js", "web/target/debug/app",
                        ".mossvane/brain/x", ".mossvane/y"})
    w.repo.write(f, "new\n");
  fs::create_directories(w.repo / ".git/objects/zz");
  w.repo.write(".git/objects/zz/object", "o");
  EXPECT_TRUE(w.changes().empty());
  // An unchanged job count shows that the noise did not cause a status read either.
  EXPECT_EQ(w.panel.started(), before);
}

TEST(GitWatcher, StagingFromATerminalCounts) {
  Watched w;
  w.repo.write("README.md", "edited\n");
  (void)w.changes();
  // Staging rewrites the index, which counts as relevant but not as history, so the test asks for
  // a change and says nothing about its flag.
  w.repo.git({"add", "README.md"});
  const std::vector<ScmMessage> seen = w.changes();
  ASSERT_FALSE(seen.empty()) << ".git/index changed";
  EXPECT_EQ(w.panel.state.status->staged.size(), 1u);
}

TEST(GitWatcher, AWatcherOfAnOlderOpeningIsStopped) {
  GitTestRepo repo;
  ScmPanel p;
  // Pointing at the repository twice leaves an earlier opening behind, whose epoch the watcher
  // below is given.
  point_source_control_at(p.state, repo.path());
  point_source_control_at(p.state, repo.path());
  // Called directly instead of as a job, so `WatcherStarted` is already in the channel when the
  // call returns. A null waker is allowed; the callback checks for it.
  start_git_watcher(repo.path(), p.state.watcher_epoch - 1, p.state.messages.sender, nullptr);
  std::optional<ScmMessage> started = p.next();
  ASSERT_TRUE(started);
  const auto* payload = std::get_if<scm::WatcherStarted>(scm_payload(*started));
  ASSERT_NE(payload, nullptr);
  // A weak pointer observes the watcher without keeping it alive. It has to be taken before the
  // message is moved away on the next step.
  std::weak_ptr<DebouncedFolderWatcher> watcher =
      std::get<std::shared_ptr<DebouncedFolderWatcher>>(payload->watcher);
  run_scm_worker_ops(p.state, p.services, std::move(*started));
  EXPECT_TRUE(watcher.expired()) << "dropped, so stopped";
  EXPECT_FALSE(p.state.watcher);
  EXPECT_TRUE(p.state.watcher_starting) << "the current one is still coming";
}

// The message is built by hand with the current epoch, so the error text reaches the panel without
// any real watcher having to fail.
TEST(GitWatcher, AWatcherThatCannotBeMadeIsShown) {
  ScmPanel p;
  point_source_control_at(p.state, "/x");
  run_scm_worker_ops(
      p.state, p.services,
      scm_message(scm::WatcherStarted{"/x", p.state.watcher_epoch, "OS file watch limit reached."}));
  EXPECT_FALSE(p.state.watcher_starting);
  EXPECT_EQ(p.state.error, "Could not watch workspace files: OS file watch limit reached.");
}

TEST(GitWatcher, TenPathsTraceEightAndThenDots) {
  // An empty value is enough, since only the variable's presence is tested. It must be set before
  // `start_git_watcher`, which reads it once.
  testing::ScopedEnv trace("MOSSVANE_IDLE_TRACE", "");
  std::mutex mu;
  std::vector<std::string> lines;
  // The sink is called on the watcher's thread while the test runs on its own, hence the lock
  // around `lines`.
  ScopedLogSink sink([&](std::string_view line) {
    const std::lock_guard lock(mu);
    lines.emplace_back(line);
  });
  testing::TempDir dir;
  auto [tx, rx] = make_channel<ScmMessage>();
  start_git_watcher(dir.path(), 7, tx, nullptr);
  auto started = rx.recv(std::chrono::seconds(30));
  ASSERT_TRUE(started.has_message());
  // The ten writes are expected to fall within one quiet period and so form a single batch. The
  // count in the trace is 10, though only eight names are listed.
  for (int i = 0; i < 10; ++i) dir.write("f" + std::to_string(i) + ".txt", "x");
  auto changed = rx.recv(std::chrono::seconds(30));
  ASSERT_TRUE(changed.has_message());
  EXPECT_EQ(changed.value->kind, ScmMessageKind::RefreshReindexRequest);
  EXPECT_EQ(changed.value->generation, 7u);
  // The trace line is written before the message is sent, so once the message has been received
  // the line is already there.
  const std::lock_guard lock(mu);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(
      lines[0],
      "[idle-trace] git watcher relevant events=10 paths=[f0.txt, f1.txt, f2.txt, f3.txt, f4.txt, f5.txt, "
      "f6.txt, f7.txt, ...]");
}

TEST(GitWatcher, TheOtherWatchersShareTheFilter) {
  // Only the paths are judged; nothing is read.
  const fs::path root = "/generated-project";
  auto flag = std::make_shared<std::atomic<bool>>(false);
  // A batch of nothing but noise must leave the flag alone; the next batch, with one relevant
  // file, sets it. The null waker is skipped in both.
  on_watcher_events_flag(root, false, flag, nullptr, {root / "node_modules/x", root / ".git/objects/ab"});
  EXPECT_FALSE(flag->load());
  on_watcher_events_flag(root, false, flag, nullptr, {root / "theme.json"});
  EXPECT_TRUE(flag->load());
  // Paths outside the root are traced whole.
  EXPECT_EQ(watcher_trace_text(root, {root / "a/b.txt", "/elsewhere/c.txt"}),
            "git watcher relevant events=2 paths=[a/b.txt, /elsewhere/c.txt]");
  // The three possible answers in turn: HEAD moves the history, the index is relevant without
  // moving it, and build output is dropped entirely.
  EXPECT_EQ(relevant_watch_batch(root, {root / ".git/HEAD"}, false), std::optional<bool>(true));
  EXPECT_EQ(relevant_watch_batch(root, {root / ".git/index"}, false), std::optional<bool>(false));
  EXPECT_EQ(relevant_watch_batch(root, {root / "target/x"}, false), std::nullopt);
}

}  // namespace
}  // namespace mossvane
