/*
 * Runs memory actions against a real store in a temporary directory and checks both the returned
 * outcome and what was saved. The fixture writes four memories and four maintenance jobs, chosen
 * so that archive, restore, salience and undo each meet a success or a refusal. Most checks call
 * run_memory_actions directly on the test's thread. One test feeds an outcome straight into the
 * tab's state, and the last goes through apply_memory_actions with a job runner while a second
 * process holds the brain's write lock.
 */
#include "memory/memory_actions.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "base/time.hpp"
#include "brain/scheduler.hpp"
#include "eventually.hpp"
#include "memory/store.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "store/brain_lock.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
namespace ma = memory_action;

// Builds a lesson whose text and summary follow from its id. The three time fields share one fixed
// value, so the records do not depend on the clock.
MemoryRecord action_memory(std::string id, MemoryStatus status = MemoryStatus::Active) {
  MemoryRecord m;
  m.id = std::move(id);
  m.kind = MemoryKind::Lesson;
  m.text = m.summary = "lesson " + m.id;
  m.status = status;
  m.created_at = m.updated_at = m.valid_from = "2026-01-01T00:00:00.000Z";
  return m;
}

class MemoryActions : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    MemoryRecord merged = action_memory("merged");
    merged.status = MemoryStatus::Superseded;
    merged.invalidated_at = "2026-01-02T00:00:00.000Z";
    // These two entries tie the retired record to the job called merge. The undo test expects
    // consolidatedInto to be gone once that job is undone; no record called keeper is stored.
    merged.extra["consolidatedInto"] = Json("keeper");
    merged.extra["consolidatedJob"] = Json("merge");
    MemoryRecord distilled = action_memory("distilled");
    ASSERT_TRUE(save_project_memories(root_, {action_memory("a"), action_memory("b"), merged, distilled})
                    .has_value());
    MaintenanceQueue queue;
    const auto job = [](std::string id, MaintenanceJobKind kind, MaintenanceJobStatus status,
                        std::vector<std::string> ids) {
      MaintenanceJob j;
      j.id = std::move(id);
      j.kind = kind;
      j.status = status;
      j.updated_at = "2026-01-03T00:00:00.000Z";
      j.reversible_ids = std::move(ids);
      return j;
    };
    // Two finished jobs can be undone; the pending one and the one already marked undone are there
    // to be refused.
    queue.jobs.push_back(
        job("merge", MaintenanceJobKind::Consolidate, MaintenanceJobStatus::Succeeded, {"merged"}));
    queue.jobs.push_back(
        job("distill", MaintenanceJobKind::Distill, MaintenanceJobStatus::Succeeded, {"distilled"}));
    queue.jobs.push_back(job("pending", MaintenanceJobKind::AutoTidy, MaintenanceJobStatus::Pending, {"a"}));
    MaintenanceJob undone =
        job("undone", MaintenanceJobKind::AutoTidy, MaintenanceJobStatus::Succeeded, {"a"});
    undone.undone = true;
    queue.jobs.push_back(undone);
    ASSERT_TRUE(save_maintenance_queue(root_, queue).has_value());
  }
  // Reads the store afresh on each call, so it shows what was saved and not what a test holds in
  // memory. An unknown id fails the test but returns an empty record, which lets the remaining
  // checks run.
  MemoryRecord stored(const std::string& id) {
    for (MemoryRecord& m : load_project_memories_or_empty(root_)) {
      if (m.id == id) return m;
    }
    ADD_FAILURE() << "no memory " << id;
    return {};
  }
  // Raw bytes, read in binary mode, so a test can tell an untouched store from one rewritten with
  // equal records.
  std::string store_bytes() {
    std::ifstream in(brain_memories_path(root_), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  testing::TempDir tmp_;
  fs::path root_;
};

TEST_F(MemoryActions, SalienceIsCappedRemovedAndAnUnknownIdStillReloads) {
  // A level of 7 is expected to be stored as 3, while 2 is within the range and kept as it is.
  auto out = run_memory_actions(root_, {ma::SetSalience{"a", 7}, ma::SetSalience{"b", 2}});
  EXPECT_TRUE(out.changed);
  EXPECT_FALSE(out.status);
  EXPECT_EQ(stored("a").salience, 3);
  EXPECT_EQ(stored("b").salience, 2);
  // Level 0 removes the value: the optional is empty afterwards and does not hold a zero.
  out = run_memory_actions(root_, {ma::SetSalience{"a", 0}});
  EXPECT_FALSE(stored("a").salience);
  // For an unknown id the outcome still says changed, although the file stays the same byte for
  // byte.
  const std::string before = store_bytes();
  out = run_memory_actions(root_, {ma::SetSalience{"nobody", 2}});
  EXPECT_TRUE(out.changed);
  EXPECT_EQ(store_bytes(), before);
}

TEST_F(MemoryActions, ArchiveAndRestoreReportInTheirWords) {
  // The failing restore comes first on purpose: the archive after it must still run, so the
  // outcome has both a status and changed.
  auto out = run_memory_actions(root_, {ma::Restore{"ghost"}, ma::Archive{"a"}});
  EXPECT_TRUE(out.changed);
  EXPECT_EQ(out.status, "No memory with id ghost.");
  EXPECT_EQ(stored("a").status, MemoryStatus::Archived);
  out = run_memory_actions(root_, {ma::Restore{"a"}});
  EXPECT_EQ(stored("a").status, MemoryStatus::Active);
}

TEST_F(MemoryActions, UndoRefusalsAndCounts) {
  struct Case {
    const char* job;
    const char* status;
  };
  // One case for each way an undo is refused: no such job, a job undone before, and a job that has
  // not finished.
  const Case refusals[] = {{"nope", "unknown maintenance job nope"},
                           {"undone", "that maintenance pass was already undone"},
                           {"pending", "only a finished maintenance pass can be undone"}};
  for (const Case& c : refusals) {
    auto out = run_memory_actions(root_, {ma::UndoMaintenance{c.job}});
    EXPECT_FALSE(out.changed) << c.job;
    EXPECT_EQ(out.status, c.status) << c.job;
  }
  // The memory the pass retired comes back.
  auto out = run_memory_actions(root_, {ma::UndoMaintenance{"merge"}});
  EXPECT_TRUE(out.changed);
  EXPECT_EQ(out.notice, "Undid consolidate \u2014 restored 1.");
  // The undo has to reverse the whole retirement: the status, the time it was invalidated and the
  // link to the record it was merged into.
  const MemoryRecord merged = stored("merged");
  EXPECT_EQ(merged.status, MemoryStatus::Active);
  EXPECT_FALSE(merged.invalidated_at);
  EXPECT_FALSE(merged.extra.count("consolidatedInto"));

  // The memory this job lists is already active. The undo still succeeds and marks the job undone,
  // with a count of 0 restored.
  out = run_memory_actions(root_, {ma::UndoMaintenance{"distill"}});
  EXPECT_TRUE(out.changed);
  for (const MaintenanceJob& job : load_maintenance_queue(root_).jobs) {
    if (job.id == "distill") {
      EXPECT_TRUE(job.undone);
      EXPECT_EQ(job.summary, "Undid distill (0 restored).");
    }
  }
}

TEST_F(MemoryActions, AnOutcomeSetsTheStatusAndForcesAReload) {
  MemoryTabState state;
  state.loaded_workspace = root_;
  // An arbitrary stamp, present only so that its removal can be seen.
  state.jobs_stamp = FileStamp{1, 2};
  MemoryActionsOutcome outcome;
  outcome.changed = true;
  outcome.status = "first failure";
  apply_memory_actions_outcome(state, root_, outcome);
  EXPECT_EQ(state.status_text, "first failure");
  EXPECT_FALSE(state.loaded_workspace);
  EXPECT_FALSE(state.jobs_stamp);
  // Success never clears the status.
  state.loaded_workspace = root_;
  // An empty outcome has changed false, so the workspace must stay loaded.
  apply_memory_actions_outcome(state, root_, MemoryActionsOutcome{});
  EXPECT_EQ(state.status_text, "first failure");
  EXPECT_TRUE(state.loaded_workspace);
}

// Another process holds the brain: the frames go on while the Pin waits,
// then it fails in the lock's words and leaves the store as it was.
TEST_F(MemoryActions, APinWhileAnotherProcessHoldsTheBrainFailsWithoutBlockingTheFrames) {
  const fs::path lock = root_ / ".mossvane" / "brain.write.lock";
  const fs::path ready = root_ / "held";
  // The lock is held by a separate process, so the job has to wait as it would for another running
  // program. The child replaces itself with python3 at once and leaves with 127 if that fails.
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // The script creates the ready file after it has the lock, so seeing the file proves that the
    // lock is held. It then sleeps for 60 seconds, well beyond the wait allowed below.
    const std::string script =
        "import fcntl,sys,time\nf=open(sys.argv[1],'a')\nfcntl.flock(f,fcntl.LOCK_EX)\n"
        "open(sys.argv[2],'w').close()\ntime.sleep(60)\n";
    ::execlp("python3", "python3", "-c", script.c_str(), lock.c_str(), ready.c_str(), nullptr);
    ::_exit(127);
  }
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(ready); })) << "python3 did not take the lock";
  const std::string before = store_bytes();

  MemoryTabState state;
  testing::PanelTestJobs<MemoryTabState> runner;
  std::vector<MemoryAction> actions{ma::SetSalience{"a", 2}};
  apply_memory_actions(state, runner.jobs(), root_, actions);
  EXPECT_TRUE(actions.empty());
  int passes = 0;
  // Stands in for the frame loop. The limit of 2000 passes with 5 ms sleeps gives the job at least
  // 10 seconds before the test gives up.
  while (state.actions_running && passes < 2000) {
    runner.drain(state);  // a logic pass: takes what is there and goes on
    ++passes;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // More than one pass shows that the loop kept turning while the job waited for the lock.
  EXPECT_GT(passes, 1);
  EXPECT_FALSE(state.actions_running);
  EXPECT_EQ(state.status_text, kBrainLockTimeoutMessage);
  EXPECT_EQ(store_bytes(), before);

  ::kill(holder, SIGKILL);
  // Waiting for the killed process makes sure it has ended, and its lock with it, before the
  // second try.
  int wstatus = 0;
  ::waitpid(holder, &wstatus, 0);
  // Cleared so that an empty status at the end can be credited to the second run.
  state.status_text.reset();
  actions = {ma::SetSalience{"a", 2}};
  apply_memory_actions(state, runner.jobs(), root_, actions);
  (void)testing::eventually([&] { return !state.actions_running; }, [&] { runner.drain(state); });
  EXPECT_FALSE(state.status_text);
  EXPECT_EQ(stored("a").salience, 2);
}

}  // namespace
}  // namespace mossvane
