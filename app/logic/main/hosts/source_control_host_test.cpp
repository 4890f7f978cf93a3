// The host's half of the source control panel: the frame's drain fed what
// real jobs send (bounded, folded, ordered), the "preparing" indicator's
// end, the Change Review requests the panel leaves, and the status bar's
// summary.
#include "main/hosts/source_control_host.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "brain/open_jobs.hpp"
#include "config_sandbox.hpp"
#include "eventually.hpp"
#include "git_repo.hpp"
#include "main/frame/job_results.hpp"
#include "main/frame/panel_actions.hpp"
#include "main/workspace/workspace_session.hpp"
#include "source_control/git_watcher.hpp"
#include "source_control/scm_jobs.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Sets up an application with an installed session, a real git repository and a sandboxed
// configuration. Most tests call job bodies directly or open the workspace, then drain the channel
// to see what arrives.
class ScmHost : public ::testing::Test {
 protected:
  // The body runs before the members are destroyed, so open jobs get up to 30 seconds to finish
  // while the repository and application still exist.
  ~ScmHost() override { wait_open_jobs_idle(std::chrono::seconds(30)); }
  ScmHost() {
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    app_.agent_panel.session = new_live_session(1);
    install_workspace_session(app_);
  }
  void record() {
    // Overwrites the slot the constructor's install filled, so drained messages are collected in
    // order and the panel's state is left alone. Tests that check the state must not call this.
    app_.session.services.apply_scm_message = [this](App&, ScmMessage m) {
      applied_.push_back(std::move(m));
    };
  }
  // What a job body sends, on the frame's channel.
  ScmSend to_channel() {
    // Holds its own copy of the sender, wrapping each payload as the message type the channel
    // carries.
    return [tx = app_.workspace_view.scm.messages.sender](ScmWorkerMessage m) mutable {
      tx.send(scm_message(std::move(m)));
    };
  }
  std::size_t kind_of(const ScmMessage& m) { return scm_payload(m)->index(); }

  testing::ConfigSandbox sandbox_;
  testing::GitTestRepo repo_;
  App app_;
  std::vector<ScmMessage> applied_;
};

// The callback returns 0 on every call, so the drain sees no progress through it and the tests do
// not hang on real time.
ScmDrainReport drain(App& app) {
  return drain_scm_messages(app, [] { return std::uint64_t{0}; });
}

// Twenty jobs send an error and a refresh each, 40 messages. The first drain takes 32: 16 errors
// and 16 refreshes that fold into one, so 17 are applied. The second takes the other 8, which
// become 4 errors and one refresh.
TEST_F(ScmHost, FortyJobMessagesTakeTwoFramesAndFoldTheirRefreshes) {
  record();
  const ScmSend send = to_channel();
  for (int i = 0; i < 19; ++i)
    stage_paths_job(repo_.path(), repo_.path(), {"missing " + std::to_string(i)}, send);
  switch_branch_job(repo_.path(), "-x", send);  // its refresh reloads the history

  const ScmDrainReport first = drain(app_);
  EXPECT_EQ(first.taken, 32u);
  EXPECT_TRUE(first.limited);
  ASSERT_EQ(applied_.size(), 17u) << "16 errors as they came, then one folded refresh";
  EXPECT_EQ(applied_.back().kind, ScmMessageKind::RefreshRequest);
  EXPECT_FALSE(applied_.back().flag);

  // Emptied so that the next counts belong to the second frame alone.
  applied_.clear();
  const ScmDrainReport second = drain(app_);
  EXPECT_EQ(second.taken, 8u);
  EXPECT_FALSE(second.limited);
  ASSERT_EQ(applied_.size(), 5u);
  EXPECT_EQ(applied_.back().kind, ScmMessageKind::RefreshRequest);
  EXPECT_TRUE(applied_.back().flag) << "the folded refresh reloads the history when any asked";
}

// Kinds that fold are sent first, last and in between, to show that arrival order does not decide
// their place. The two watcher batches become one message and so do the two status results, while
// the error and the end of the sync move to the front.
TEST_F(ScmHost, FoldedKindsComeAfterTheRestInTheirOrder) {
  record();
  const ScmSend send = to_channel();
  auto cell = std::make_shared<std::atomic<std::uint64_t>>(1);
  const Sender<ScmMessage>& tx = app_.workspace_view.scm.messages.sender;
  status_job(repo_.path(), 1, cell, send);
  leftover_worktrees_job(repo_.path(), 1, cell, send);
  on_git_watcher_events(repo_.path(), 3, false, tx, nullptr, {repo_ / ".git/HEAD"});
  sync_job(repo_.path(), false, std::chrono::seconds(30), send);  // no origin: progress, error, refresh, end
  on_git_watcher_events(repo_.path(), 3, false, tx, nullptr, {repo_ / "README.md"});
  status_job(repo_.path(), 1, cell, send);
  (void)drain(app_);

  std::vector<std::size_t> order;
  for (const ScmMessage& m : applied_) order.push_back(kind_of(m));
  // Takes the position from a default-built payload, so the wanted order does not depend on how
  // the alternatives are numbered.
  const auto index = [](ScmWorkerMessage m) { return m.index(); };
  EXPECT_EQ(order, (std::vector<std::size_t>{index(scm::JobError{}), index(scm::SyncFinished{}),
                                             index(scm::FilesChanged{}), index(scm::RepoChanged{}),
                                             index(scm::SyncProgress{}), index(scm::StatusLoaded{}),
                                             index(scm::LeftoverWorktreesLoaded{})}));
  // The first batch touched .git/HEAD and the second only README.md; if the later batch simply
  // replaced the earlier, the flag would be lost.
  EXPECT_TRUE(applied_[2].flag) << "history_changed OR-ed over the folded batches";
  EXPECT_EQ(applied_[2].generation, 3u);
}

TEST_F(ScmHost, TheFirstResultForTheOpenedWorkspaceEndsPreparing) {
  WorkspaceView& view = app_.workspace_view;
  view.preparing = true;
  view.scm.workspace_root = repo_.path();
  testing::TempDir other;
  apply_scm_message(app_, scm_message(scm::RepoChanged{other.path(), false}));
  EXPECT_TRUE(view.preparing) << "a result for the folder shown before does not count";
  // An error carries no root, and a message without one counts for the open workspace, so this
  // ends the indicator.
  apply_scm_message(app_, scm_message(scm::JobError{"boom"}));
  EXPECT_FALSE(view.preparing);
  EXPECT_EQ(view.scm.error, "boom");
}

TEST_F(ScmHost, OpeningAWorkspaceReadsItsStatus) {
  open_workspace(app_, repo_.path());
  EXPECT_TRUE(app_.workspace_view.preparing);
  // The status read is already marked as running when the open call returns; its result arrives
  // only through the draining below.
  EXPECT_TRUE(app_.workspace_view.scm.status_running);
  (void)testing::eventually([&] { return app_.workspace_view.scm.status != nullptr; },
                            [&] { (void)drain_scm_messages(app_); }, std::chrono::seconds(30));
  ASSERT_TRUE(app_.workspace_view.scm.status);
  EXPECT_FALSE(app_.workspace_view.preparing);
  const std::optional<ScmSummary> summary = scm_summary(app_.workspace_view.scm.status);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->branch, "main");
}

TEST_F(ScmHost, ThePanelsChangeReviewRequestsReachTheMainView) {
  app_.sidebar_tab = SidebarTab::SourceControl;
  app_.main_view = MainView::Editor;
  // The hook only leaves a request in the panel's state. The view changes when the panel actions
  // are applied, which also uses the request up.
  app_.pump_hooks.clear_change_review_selection(app_);
  apply_panel_actions_after_panels(app_);
  EXPECT_EQ(app_.main_view, MainView::ChangeReview);
  EXPECT_FALSE(app_.workspace_view.scm.review_open_request) << "a one-frame request";
  // Closing works the same way, and applying it brings back the editor that was showing before.
  close_change_review(app_.workspace_view.scm);
  apply_panel_actions_after_panels(app_);
  EXPECT_EQ(app_.main_view, MainView::Editor);
}

TEST(ScmSummaryOf, SumsTheFourChangeLists) {
  EXPECT_FALSE(scm_summary(nullptr));
  auto s = std::make_shared<GitStatusSnapshot>();
  s->is_repo = true;
  s->branch = "main";
  s->ahead = 2;
  s->behind = 1;
  s->staged.resize(1);
  s->unstaged.resize(2);
  s->untracked.resize(3);
  s->conflicted.resize(4);
  // Ignored files are left out of the sum: 1 + 2 + 3 + 4 gives 10, where counting these as well
  // would give 15.
  s->ignored.resize(5);
  const std::optional<ScmSummary> summary = scm_summary(s);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->changed_files, 10u);
  EXPECT_EQ(summary->ahead, 2u);
  EXPECT_EQ(summary->behind, 1u);
  EXPECT_EQ(summary->branch, "main");
}

}  // namespace
}  // namespace mossvane
