// The receivers of background jobs: backups, the
// file index generations and the source-control drain's folding, limits
// and order.
#include "main/frame/job_results.hpp"

#include <gtest/gtest.h>

#include "brain/open_jobs.hpp"
#include "config_sandbox.hpp"
#include "git_repo.hpp"
#include "main/start/services_test_support.hpp"
#include "main/workspace/workspace_session.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Runs the receivers against a real `App` whose channels the tests fill by hand, so no backup or
// git worker is needed. Source-control messages end up in `applied_`, in the order the drain hands
// them on. The destructor's body runs before the members go, which is why the wait for open jobs
// can stand there while `dir_` and `sandbox_` still exist.
class Jobs : public ::testing::Test {
 protected:
  // The open jobs finish before the folders they work in are removed.
  ~Jobs() override { wait_open_jobs_idle(std::chrono::seconds(30)); }
  Jobs() {
    // The store's save callback does nothing, so no test writes settings through it.
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    app_.agent_panel.session = new_live_session(1);
    install_workspace_session(app_);
    // Set after the session is installed, so the recorder is what the drain calls whatever the
    // installation put there.
    app_.session.services.apply_scm_message = [this](App&, ScmMessage m) {
      applied_.push_back(std::move(m));
    };
  }
  testing::ConfigSandbox sandbox_;
  testing::TempDir dir_;
  App app_;
  std::vector<ScmMessage> applied_;
};

TEST_F(Jobs, BackupTexts) {
  struct Row {
    std::optional<BackupSummary> export_summary;
    std::string error;
    std::string status;
  };
  // The failure comes last on purpose: the check after the loop then shows that it left the folder
  // of the second export, `b3`, in place.
  const Row rows[] = {{BackupSummary{dir_ / "b1", 1}, "",
                       "Backup created \xE2\x80\x94 1 project plus your global environment."},
                      {BackupSummary{dir_ / "b3", 3}, "",
                       "Backup created \xE2\x80\x94 3 projects plus your global environment."},
                      {std::nullopt, "disk full", "Backup failed: disk full"}};
  for (const Row& row : rows) {
    // A fresh channel per row, holding its one outcome before the receiver is polled.
    auto [tx, rx] = make_channel<JobOutcome<BackupSummary>>();
    app_.session.backup_export = std::move(rx);
    app_.session.backup_job_running = true;
    tx.send(JobOutcome<BackupSummary>{row.export_summary, row.error});
    apply_backup_export_result(app_);
    EXPECT_FALSE(app_.session.backup_job_running);
    ASSERT_TRUE(app_.session.backup_status);
    EXPECT_EQ(app_.session.backup_status->text, row.status);
    EXPECT_EQ(app_.session.backup_status->success, row.export_summary.has_value());
  }
  EXPECT_EQ(app_.session.last_backup_folder, dir_ / "b3");

  // A restore always clears the last backup folder, even on failure.
  auto [tx, rx] = make_channel<JobOutcome<RestoreSummary>>();
  // The failed restore runs before the successful one, because `accounts_changed` must still be
  // false when it is checked and nothing here resets it.
  app_.session.backup_restore = std::move(rx);
  tx.send(JobOutcome<RestoreSummary>{std::nullopt, "bad archive"});
  apply_backup_restore_result(app_);
  EXPECT_FALSE(app_.session.last_backup_folder);
  EXPECT_EQ(app_.session.backup_status->text, "Import failed: bad archive");
  EXPECT_FALSE(app_.account_manager.accounts_changed) << "a failed restore changed no account";
  auto [tx2, rx2] = make_channel<JobOutcome<RestoreSummary>>();
  app_.session.backup_restore = std::move(rx2);
  // Two projects and a needed restart; the same call must now raise the account flag that the
  // failure left alone.
  tx2.send(JobOutcome<RestoreSummary>{RestoreSummary{2, true}, ""});
  apply_backup_restore_result(app_);
  EXPECT_EQ(app_.session.backup_status->text, "Restored \xE2\x80\x94 2 projects imported.");
  EXPECT_TRUE(app_.session.restart_needed);
  EXPECT_TRUE(app_.account_manager.accounts_changed) << "the panel reads the restored accounts";
}

TEST_F(Jobs, FileIndexTakesOnlyTheCurrentGeneration) {
  FileIndexState& index = app_.workspace_view.file_index;
  // The index waits for generation 4 of this folder. Each of the first two messages gets one half
  // right: the first has the folder but generation 3, the second has generation 4 but another
  // folder.
  index.root = dir_.path();
  index.generation = 4;
  index.busy = true;
  const auto list = [&](std::vector<std::string> paths) {
    std::vector<FileIndexEntry> entries;
    for (std::string& p : paths) entries.push_back(make_file_index_entry(std::move(p), dir_.path()));
    return make_file_index_list(std::move(entries));
  };
  index.results.sender.send(FileIndexMessage{dir_.path(), 3, list({"old.txt"}), std::nullopt});
  index.results.sender.send(FileIndexMessage{dir_ / "other", 4, list({"other.txt"}), std::nullopt});
  // One call has to read past both messages, since a dropped one does not end the loop.
  apply_file_index_results(app_);
  EXPECT_TRUE(index.busy) << "older or foreign results are dropped";
  EXPECT_TRUE(entries_of(index.entries).empty());
  // Two of the paths differ only in folder and letter case, to give the map of unique names a
  // clash.
  const FileIndexEntries sent = list({"README.md", "docs/main.cpp", "src/Main.cpp"});
  index.results.sender.send(FileIndexMessage{dir_.path(), 4, sent, std::nullopt});
  apply_file_index_results(app_);
  EXPECT_FALSE(index.busy);
  // One, not three: dropped results do not raise the version.
  EXPECT_EQ(index.version, 1u);
  EXPECT_EQ(index.entries, sent) << "the job's list is kept, not copied";
  // Keys are lower-case file names. `main.cpp` and `Main.cpp` meet in one key, so neither counts
  // as unique and only the readme is left.
  EXPECT_EQ(index.unique_names, (std::map<std::string, std::string>{{"readme.md", "README.md"}}));
}

TEST_F(Jobs, TheScmDrainFoldsAndBoundsEachFrame) {
  auto& tx = app_.workspace_view.scm.messages.sender;
  // 40 messages against a limit of 32: the first drain takes 32, the second the other 8. The
  // stopwatch stands at zero, so the count alone can stop a drain.
  for (int i = 0; i < 40; ++i)
    tx.send(ScmMessage{ScmMessageKind::Other, {}, static_cast<std::uint64_t>(i), false, {}});
  EXPECT_EQ(drain_scm_messages(app_, [] { return std::uint64_t{0}; }).taken, 32u);
  EXPECT_EQ(applied_.size(), 32u);
  EXPECT_EQ(drain_scm_messages(app_, [] { return std::uint64_t{0}; }).taken, 8u);
  // The last number sent is the last applied, so nothing was lost between the two drains.
  EXPECT_EQ(applied_.back().generation, 39u);

  applied_.clear();
  // Eight messages of mixed kinds. Three snapshots fold into one and two refresh requests into
  // one, which leaves five to apply. The `Other` message is sent fourth and the re-index request
  // last, so arrival order cannot pass for the expected order.
  tx.send(ScmMessage{ScmMessageKind::StatusSnapshot, {}, 1, false, {}});
  tx.send(ScmMessage{ScmMessageKind::RefreshRequest, dir_ / "first", 0, true, {}});
  tx.send(ScmMessage{ScmMessageKind::StatusSnapshot, {}, 2, false, {}});
  tx.send(ScmMessage{ScmMessageKind::Other, {}, 77, false, {}});
  tx.send(ScmMessage{ScmMessageKind::RefreshRequest, dir_ / "second", 0, false, {}});
  tx.send(ScmMessage{ScmMessageKind::FlagUpdate, {}, 5, true, {}});
  tx.send(ScmMessage{ScmMessageKind::StatusSnapshot, {}, 3, false, {}});
  tx.send(ScmMessage{ScmMessageKind::RefreshReindexRequest, dir_ / "r", 9, false, {}});
  const ScmDrainReport report = drain_scm_messages(app_, [] { return std::uint64_t{0}; });
  EXPECT_FALSE(report.limited);
  ASSERT_EQ(applied_.size(), 5u);
  EXPECT_EQ(applied_[0].generation, 77u) << "unfolded messages first";
  EXPECT_EQ(applied_[1].kind, ScmMessageKind::RefreshReindexRequest);
  EXPECT_EQ(applied_[2].kind, ScmMessageKind::RefreshRequest);
  // The root comes from the second request while the flag checked next comes from the first: the
  // two halves of the folding rule.
  EXPECT_EQ(applied_[2].root, dir_ / "second");
  EXPECT_TRUE(applied_[2].flag) << "any folded flag stays set";
  EXPECT_EQ(applied_[3].kind, ScmMessageKind::FlagUpdate);
  EXPECT_EQ(applied_[4].kind, ScmMessageKind::StatusSnapshot);
  EXPECT_EQ(applied_[4].generation, 3u) << "the newest snapshot";

  // The time limit: a stopwatch that jumps 3 ms stops after one message.
  applied_.clear();
  // Three messages are far below the count limit, so only the time can end this drain.
  for (int i = 0; i < 3; ++i) tx.send(ScmMessage{ScmMessageKind::Other, {}, 0, false, {}});
  std::uint64_t t = 0;
  // The stopwatch reads 3 ms at the start and 6 ms after the first message. The 3 ms between them
  // exceed the limit of 2 ms, and two messages stay in the channel.
  const ScmDrainReport timed = drain_scm_messages(app_, [&] { return t += 3'000'000; });
  EXPECT_TRUE(timed.limited);
  EXPECT_EQ(timed.taken, 1u);
}

}  // namespace
}  // namespace mossvane
