/*
 * Runs the maintenance runner and its tidy pass against a scratch brain on disk, then checks the
 * returned outcome and also the stored queue, state and memories. Most tests save memories, call
 * `run()` and reload the files. The consolidation tests first record a recent tidy so that the
 * duplicate job is the one chosen, and hold the scripted model's reply on a future to stop a run
 * in the middle of its pass. That pause is what lets a foreign lock holder or a second run meet an
 * unfinished job in a fixed order.
 */
#include "brain/maintenance_runner.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/process.hpp"
#include "brain/maintenance_test_brain.hpp"
#include "memory/artifact_create.hpp"
#include "memory/edges.hpp"
#include "store/brain_lock.hpp"
#include "store/paths.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::brain_memory;
using testing::days_ago_text;

// Adds to the shared brain fixture the inputs that decide which job is due: memories old enough to
// archive, edges to clear, and a cadence record that holds the tidy back.
class BrainMaintenanceTest : public testing::MaintenanceBrain {
 protected:
  // A memory the tidy archives: 40 days old, never used, untagged, unlinked.
  MemoryRecord stale(const std::string& id) {
    // The id is part of the text, so two stale memories never have identical wording.
    MemoryRecord m = brain_memory(id, "stale note about the quartz widget loader " + id);
    m.tags.clear();
    m.updated_at = days_ago_text(40);
    return m;
  }

  // Each edge joins two ids for which the tests here create no artifact, and has a weight of only
  // 0.01. The stamp is fresh, so their age is not what gets them cleared.
  void dead_edges(std::size_t n) {
    std::vector<Edge> edges;
    for (std::size_t i = 0; i < n; ++i) {
      Edge e;
      e.from = "art_" + std::to_string(i);
      e.to = "art_x" + std::to_string(i);
      e.relation = EdgeRelation::RelatedTo;
      e.weight = 0.01f;
      e.reinforced_at = days_ago_text(0);
      edges.push_back(e);
    }
    ASSERT_TRUE(save_memory_edges(root(), edges).has_value());
  }

  // The tidy is not due: recorded just now with a large count.
  void tidy_recently() {
    ASSERT_TRUE(save_maintenance_state(root(), MaintenanceState{days_ago_text(0), 1000}));
  }

  // Without an argument the run has no model, so no distill job is enqueued. `now` is taken when
  // the options are built, at the moment of the call.
  MaintenanceRunOutcome run(bool model = false) {
    MaintenanceOptions options;
    options.model_available = model;
    return run_brain_maintenance(root(), options);
  }
};

// Follows one tidy through its whole life: the run, the stored job, the cadence record, a second
// pass with nothing to do, and the undo.
TEST_F(BrainMaintenanceTest, TidyArchivesAndClearsDeadLinks) {
  const MemoryRecord original = stale("mem_stale");
  save({original, brain_memory("mem_fresh", "fresh note about the basalt indexer")});
  dead_edges(3);
  const MaintenanceRunOutcome outcome = run();
  ASSERT_EQ(outcome.kind, MaintenanceJobKind::AutoTidy);
  EXPECT_EQ(outcome.summary,
            "Tidied automatically \xe2\x80\x94 archived 1 unused memory and cleared 3 dead links.");
  EXPECT_FALSE(outcome.error);
  EXPECT_TRUE(outcome.undoable);
  EXPECT_EQ(memory("mem_stale").status, MemoryStatus::Archived);
  EXPECT_EQ(memory("mem_fresh").status, MemoryStatus::Active);
  const MaintenanceQueue queue = load_maintenance_queue(root());
  ASSERT_EQ(queue.jobs.size(), 1u);
  EXPECT_EQ(queue.jobs[0].status, MaintenanceJobStatus::Succeeded);
  // The ids the pass returned as changed end up on the job, and the undo below works from that
  // job's id alone.
  EXPECT_EQ(queue.jobs[0].reversible_ids, std::vector<std::string>{"mem_stale"});
  const auto state = load_maintenance_state(root());
  ASSERT_TRUE(state);
  // Two memories were active and one was archived, so the count recorded after archiving is 1.
  EXPECT_EQ(state->active_at_last_tidy, 1u);
  EXPECT_FALSE(maintenance_tidy_due(root()));

  // Nothing left to do: the next tidy says so, and still advances the cadence.
  const PassResult again = run_tidy_pass(root());
  EXPECT_TRUE(again.success);
  EXPECT_EQ(again.summary, "Tidy found nothing to archive.");
  EXPECT_TRUE(again.changed_ids.empty());

  // The undo gives the memory back, equal apart from its stamps.
  auto undone = undo_maintenance_job(root(), queue.jobs[0].id);
  ASSERT_TRUE(undone.has_value()) << undone.error().text();
  EXPECT_EQ(*undone, "Undid tidy \xe2\x80\x94 restored 1.");
  MemoryRecord back = memory("mem_stale");
  MemoryRecord expected = original;
  // Archiving rewrote `updated_at`, so the stamp is blanked on both sides and the other fields
  // must match exactly.
  back.updated_at = expected.updated_at = "";
  EXPECT_EQ(back, expected);
}

// One pass over all rows at once. Each row starts as a memory the tidy would archive and changes
// one trait, so a kept row shows that this trait alone protects it.
TEST_F(BrainMaintenanceTest, TidyProtections) {
  struct Row {
    std::string id;
    std::function<void(MemoryRecord&)> change;
    bool archived;
  };
  // The neighbouring ages bracket the limits: an ordinary memory is kept at 29 days while the
  // 40-day one goes, and an episode is kept at 13 days and goes at 14. The 14-day row also carries
  // a second tag, which does not save it. A date that cannot be parsed keeps the memory.
  const std::vector<Row> rows = {
      {"mem_plain", [](MemoryRecord&) {}, true},
      {"mem_pinned", [](MemoryRecord& m) { m.salience = 2; }, false},
      {"mem_recalled", [](MemoryRecord& m) { m.recall_count = 1; }, false},
      {"mem_credited", [](MemoryRecord& m) { m.outcome_count = 1; }, false},
      {"mem_29_days", [](MemoryRecord& m) { m.updated_at = days_ago_text(29); }, false},
      {"mem_unparsable", [](MemoryRecord& m) { m.updated_at = "last spring"; }, false},
      {"mem_owned",
       [](MemoryRecord& m) {
         m.mission_ownership = MissionMemoryOwnership{"q1", true, std::nullopt};
       },
       false},
      {"mem_episode_14",
       [](MemoryRecord& m) {
         m.kind = MemoryKind::Event;
         m.tags = {"episode", "kept"};
         m.updated_at = days_ago_text(14);
       },
       true},
      {"mem_episode_13",
       [](MemoryRecord& m) {
         m.kind = MemoryKind::Event;
         m.tags = {"episode"};
         m.updated_at = days_ago_text(13);
       },
       false},
  };
  std::vector<MemoryRecord> all;
  for (const Row& row : rows) {
    MemoryRecord m = stale(row.id);
    m.text += " " + row.id;
    row.change(m);
    all.push_back(m);
  }
  // An episode stored as a fact: it must stay active and only change its kind, so its id is
  // missing from the changed ids checked at the end.
  MemoryRecord episode_fact =
      brain_memory("mem_episode_fact", "Episode: shipped the release notes", MemoryKind::Fact);
  all.push_back(episode_fact);
  save(all);
  const PassResult result = run_tidy_pass(root());
  ASSERT_TRUE(result.success) << result.message.value_or("");
  for (const Row& row : rows) {
    EXPECT_EQ(memory(row.id).status == MemoryStatus::Archived, row.archived) << row.id;
  }
  EXPECT_EQ(memory("mem_episode_fact").kind, MemoryKind::Event);
  // The order is that of the stored memories, because the pass collects ids while walking the
  // loaded list.
  EXPECT_EQ(result.changed_ids, (std::vector<std::string>{"mem_plain", "mem_episode_14"}));
}

TEST_F(BrainMaintenanceTest, AFailedCadenceWriteBecomesTheJobsWarning) {
  save({stale("mem_stale")});
  // Writing the state file then fails, while the memories and the queue can still be saved.
  fs::create_directories(maintenance_state_path(root()));  // a folder where the file belongs
  const MaintenanceRunOutcome outcome = run();
  EXPECT_FALSE(outcome.error);
  const MaintenanceQueue queue = load_maintenance_queue(root());
  ASSERT_EQ(queue.jobs.size(), 1u);
  EXPECT_EQ(queue.jobs[0].status, MaintenanceJobStatus::Succeeded);
  // The job succeeded, yet its `error` holds the pass's warning; the run's own outcome stays free
  // of it.
  ASSERT_TRUE(queue.jobs[0].error);
  // `rfind` with position 0 matches only at the start, so this is a prefix test that leaves the
  // system's error text open.
  EXPECT_EQ(queue.jobs[0].error->rfind("maintenance cadence was not advanced: ", 0), 0u)
      << *queue.jobs[0].error;
  // The cadence stayed where it was: the next run tidies again.
  save({stale("mem_stale"), brain_memory("mem_other", "an unrelated remark on the obsidian lexer")});
  // The finished first job does not block a new one with the same fingerprint, so the queue then
  // holds two.
  const MaintenanceRunOutcome next = run();
  EXPECT_EQ(next.kind, MaintenanceJobKind::AutoTidy);
  EXPECT_EQ(load_maintenance_queue(root()).jobs.size(), 2u);
}

// The leftover job is stored as running with one attempt, as a process that died during its pass
// would leave it. A stale memory is present too, to show that a disabled run neither enqueues nor
// performs a tidy.
TEST_F(BrainMaintenanceTest, DisabledRunsOnlyRecover) {
  MaintenanceQueue queue;
  MaintenanceJob job;
  job.id = "mnt_left";
  job.fingerprint = kTidyFingerprint;
  job.created_at = job.updated_at = days_ago_text(1);
  job.status = MaintenanceJobStatus::Running;
  job.attempts = 1;
  queue.jobs.push_back(job);
  ASSERT_TRUE(save_maintenance_queue(root(), queue).has_value());
  save({stale("mem_stale")});
  MaintenanceOptions options;
  options.enabled = false;
  const MaintenanceRunOutcome outcome = run_brain_maintenance(root(), options);
  EXPECT_EQ(outcome.recovered, 1u);
  EXPECT_FALSE(outcome.kind);
  const MaintenanceQueue after = load_maintenance_queue(root());
  ASSERT_EQ(after.jobs.size(), 1u);
  // Back to pending and not started again: the run returns right after saving the recovery.
  EXPECT_EQ(after.jobs[0].status, MaintenanceJobStatus::Pending);
  EXPECT_EQ(after.jobs[0].error, "recovered after restart");
  EXPECT_EQ(memory("mem_stale").status, MemoryStatus::Active);
}

// An idle run leaves no job and no summary, but it still writes the queue file.
TEST_F(BrainMaintenanceTest, NothingDueRunsNothing) {
  save({brain_memory("mem_a", "a fresh and specific lesson about the cobalt parser")});
  tidy_recently();
  const MaintenanceRunOutcome outcome = run();
  EXPECT_FALSE(outcome.kind);
  EXPECT_FALSE(outcome.summary);
  EXPECT_FALSE(outcome.error);
  EXPECT_TRUE(load_maintenance_queue(root()).jobs.empty());
  EXPECT_TRUE(fs::exists(maintenance_queue_path(root())));
}

// A second process holds the brain lock while a model pass waits for its
// reply: the pass cannot apply, the runner cannot record, and the next run
// recovers the job.
TEST_F(BrainMaintenanceTest, ALockHeldByAnotherProcess) {
  configure_model();
  save({brain_memory("mem_a", "deploy script needs the token first"),
        brain_memory("mem_b", "deploy script needs the token first")});
  tidy_recently();
  // The model answers once the other process holds the lock.
  std::promise<void> locked;
  // Shared, because both the server's handler and the test body wait on it.
  std::shared_future<void> locked_seen = locked.get_future().share();
  server_.http().route("POST", std::string(testing::ScriptedModelServer::kChatPath),
                       [locked_seen](const testing::RecordedRequest&) {
                         // The limit keeps the handler from blocking forever if the signal never
                         // comes.
                         locked_seen.wait_for(std::chrono::seconds(30));
                         return testing::ScriptedResponse::json(
                             200,
                             testing::chat_completion("The deploy script needs the token exported first."));
                       });

  std::future<MaintenanceRunOutcome> running = std::async(std::launch::async, [this] { return run(true); });
  // Once the request has arrived, the runner has stored the job as running and released the lock.
  // Starting the holder earlier could block the first phase instead of the apply step.
  ASSERT_TRUE(server_.wait_for_requests(1));
  // The child takes an exclusive `flock` on the brain's lock file and keeps it for 3 seconds,
  // which has to outlast the lock waits of both the pass and the runner.
  std::thread holder([&] {
    ProcessLaunch launch;
    launch.program = "python3";
    const std::string lock_file = (workspace_state_dir(root()) / "brain.write.lock").string();
    launch.args = {"-c",
                   "import fcntl, sys, time\n"
                   "f = open(sys.argv[1], 'a')\n"
                   "fcntl.flock(f, fcntl.LOCK_EX)\n"
                   "print('locked', flush=True)\n"
                   "time.sleep(3)\n",
                   lock_file};
    RunOptions options;
    // Setting a promise twice throws, and output may arrive in several chunks. If the child never
    // prints, the call after `run_process` sets it, so the test body cannot wait forever.
    bool told = false;
    options.on_stdout = [&](std::string_view) {
      if (!told) locked.set_value();
      told = true;
    };
    auto result = run_process(launch, options);
    if (!told) locked.set_value();
    EXPECT_TRUE(result.has_value() && result->status.success());
  });
  locked_seen.wait();
  const MaintenanceRunOutcome outcome = running.get();
  // Joined before the next run, so the child has exited and its lock is gone.
  holder.join();
  EXPECT_EQ(outcome.error, kBrainLockTimeoutMessage);
  MaintenanceQueue queue = load_maintenance_queue(root());
  // The merge was not applied and the result was not recorded: the job still reads as running and
  // both duplicates remain.
  ASSERT_EQ(queue.jobs.size(), 1u);
  EXPECT_EQ(queue.jobs[0].status, MaintenanceJobStatus::Running);
  EXPECT_EQ(memory("mem_b").status, MemoryStatus::Active);

  // The promise is already set, so the model now answers without waiting.
  const MaintenanceRunOutcome next = run(true);
  EXPECT_EQ(next.recovered, 1u);
  EXPECT_FALSE(next.error);
  queue = load_maintenance_queue(root());
  ASSERT_EQ(queue.jobs.size(), 1u);
  // The recovered job is started again; no second one is added. A start costs 3 units here and
  // recovery gives none back, so two attempts make 3 + 3 = 6 in the queue's total.
  EXPECT_EQ(queue.jobs[0].attempts, 2u);
  EXPECT_EQ(queue.jobs[0].cost_units, 3u);
  EXPECT_EQ(queue.cost_used, 6u);
  EXPECT_EQ(queue.jobs[0].status, MaintenanceJobStatus::Succeeded);
  // Two memories form one cluster; one is kept and one is retired.
  EXPECT_EQ(next.summary, "Consolidated 1 cluster and retired 1 memory.");
}

// The first run is parked inside its model call while the second starts in the same process, so
// the two would overlap if the workspace mark did not refuse the second.
TEST_F(BrainMaintenanceTest, ASecondRunOfTheWorkspaceReturnsAtOnce) {
  configure_model();
  save({brain_memory("mem_a", "deploy script needs the token first"),
        brain_memory("mem_b", "deploy script needs the token first")});
  tidy_recently();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  server_.http().route("POST", std::string(testing::ScriptedModelServer::kChatPath),
                       [released](const testing::RecordedRequest&) {
                         released.wait_for(std::chrono::seconds(30));
                         return testing::ScriptedResponse::json(200, testing::chat_completion("NONE"));
                       });
  std::future<MaintenanceRunOutcome> first = std::async(std::launch::async, [this] { return run(true); });
  ASSERT_TRUE(server_.wait_for_requests(1));
  const MaintenanceRunOutcome second = run(true);
  EXPECT_FALSE(second.kind);
  EXPECT_FALSE(second.error);
  // Had the second run reached recovery, it would have taken the first run's live job for an
  // interrupted one and reported 1.
  EXPECT_EQ(second.recovered, 0u);
  EXPECT_EQ(load_maintenance_queue(root()).jobs.at(0).status, MaintenanceJobStatus::Running);
  // Released only after the checks above, which need the first job to be unfinished.
  release.set_value();
  const MaintenanceRunOutcome done = first.get();
  EXPECT_EQ(done.kind, MaintenanceJobKind::Consolidate);
  // One attempt shows that the second run did not restart the job.
  EXPECT_EQ(load_maintenance_queue(root()).jobs.at(0).attempts, 1u);
}

TEST_F(BrainMaintenanceTest, ConsolidationSummaries) {
  struct Row {
    ConsolidationOutcome outcome;
    std::string summary;
  };
  // The values are the reversible ids, clusters, retired memories, archived skills and the model
  // flag. The rows cover singular and plural on both nouns; the last shows that an archived skill
  // alone gives the counted sentence with zeros.
  const std::vector<Row> rows = {
      {{{}, 0, 0, 0, false}, "Consolidate found nothing redundant."},
      {{{}, 1, 2, 0, false}, "Consolidated 1 cluster and retired 2 memories."},
      {{{}, 2, 1, 0, false}, "Consolidated 2 clusters and retired 1 memory."},
      {{{}, 0, 0, 1, false}, "Consolidated 0 clusters and retired 0 memories."},
  };
  for (const Row& row : rows) EXPECT_EQ(consolidate_summary(row.outcome), row.summary);
}

}  // namespace
}  // namespace mossvane
