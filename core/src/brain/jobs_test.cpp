// The quiet-point gate on a clock the test moves, the index warm-up's wait
// for first-open scans, and the panel jobs over real brain folders.
#include "brain/jobs.hpp"
#include "brain/memory_cleanup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "brain/maintenance_test_brain.hpp"
#include "brain/open_jobs.hpp"
#include "brain/scheduler.hpp"
#include "memory/store.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;

// Milliseconds the test sets; read from any thread.
class StepClock final : public InterfaceClock {
 public:
  explicit StepClock(std::uint64_t ms) : ms_(ms) {}
  // The counter stays in whole milliseconds so tests can compare times exactly; 1500 reads here as
  // 1.5 s.
  double now_seconds() const override { return static_cast<double>(ms_.load()) / 1000.0; }
  std::uint64_t ms() const { return ms_.load(); }
  void advance(std::chrono::milliseconds by) { ms_ += static_cast<std::uint64_t>(by.count()); }

 private:
  std::atomic<std::uint64_t> ms_;
};

// The gate's third argument stands in for sleeping: it is called once per poll with the step to
// wait. Time moves only inside it, so the test is exact and never really waits.
TEST(QuietPointGate, WaitsOutTypingAndStartsWithinOnePollOfTheQuietPoint) {
  StepClock clock(1000);
  OperatorActivity activity(clock);
  std::uint64_t last_input = 0;
  std::uint64_t polls = 0;
  QuietPointGate gate(activity, clock, [&](std::chrono::milliseconds step) {
    ++polls;
    EXPECT_EQ(step, kQuietGatePoll);
    // The operator types until 1.5 s.
    if (clock.ms() < 1500) {
      activity.note();
      last_input = clock.ms();
    }
    // Without this the clock would stand still, the quiet point would never come and `enter` would
    // poll forever.
    clock.advance(step);
  });
  activity.note();
  last_input = clock.ms();

  const auto pass = gate.enter(make_job_cancel());
  ASSERT_TRUE(pass);
  // The two bounds frame the start: not before the full hold has passed since the last key press,
  // and less than one poll step after that.
  EXPECT_GE(clock.ms(), last_input + kOperatorActivityHoldMs);
  EXPECT_LT(clock.ms(), last_input + kOperatorActivityHoldMs + kQuietGatePoll.count());
  // A high count shows the gate kept asking through the typing instead of waiting one long
  // stretch.
  EXPECT_GT(polls, 40u);
  // `pass` is still in scope, so its place counts as taken.
  EXPECT_EQ(gate.running(), 1u);
}

// No input is noted here and the clock stands still, so the limit of two running jobs is the one
// thing that can make the third wait.
TEST(QuietPointGate, AThirdJobWaitsUntilOneOfTwoEnds) {
  StepClock clock(5000);
  OperatorActivity activity(clock);
  std::vector<QuietGatePass> held;
  int polls = 0;
  QuietPointGate gate(activity, clock, [&](std::chrono::milliseconds) {
    // Dropping a pass gives its place back. Doing it inside the poll callback plays a job that
    // ends while another is waiting.
    if (++polls == 3) held.pop_back();
  });
  held.push_back(*gate.enter(make_job_cancel()));
  held.push_back(*gate.enter(make_job_cancel()));
  // Both were let in at once, with no poll in between.
  EXPECT_EQ(polls, 0);
  EXPECT_EQ(gate.running(), 2u);

  std::optional<QuietGatePass> third = gate.enter(make_job_cancel());
  ASSERT_TRUE(third);
  EXPECT_EQ(polls, 3);
  // One job left and the third took its place, so the count is two again and not three.
  EXPECT_EQ(gate.running(), 2u);
  third.reset();
  held.clear();
  EXPECT_EQ(gate.running(), 0u);
}

TEST(QuietPointGate, ACancelWhileWaitingTakesNoPlace) {
  StepClock clock(2000);
  OperatorActivity activity(clock);
  activity.note();  // quiet from 2.18 s
  const JobCancel cancel = make_job_cancel();
  int polls = 0;
  QuietPointGate gate(activity, clock, [&](std::chrono::milliseconds step) {
    // The flag is raised during the fourth poll. The count staying at 4 shows that `enter` looks
    // at the flag again before it polls once more.
    if (++polls == 4) cancel->store(true);
    clock.advance(step);
  });
  EXPECT_FALSE(gate.enter(cancel));
  EXPECT_EQ(polls, 4);
  EXPECT_EQ(gate.running(), 0u);

  // Past the quiet point a cancelled job leaves as well.
  clock.advance(1000ms);
  // Typing no longer holds the gate and both places are free, so the cancel flag alone refuses the
  // job here.
  EXPECT_FALSE(gate.enter(cancel));
  EXPECT_EQ(gate.running(), 0u);
}

TEST(QuietPointGate, ACancelledJobSendsNothing) {
  testing::TempDir root;
  StepClock clock(3000);
  OperatorActivity activity(clock);
  activity.note();
  const JobCancel cancel = make_job_cancel();
  // The operator keeps typing; the panel gives up after a few polls.
  std::atomic<int> polls{0};
  // Each poll notes new input and the clock is never advanced, so the quiet point stays out of
  // reach and only the cancel can end the wait.
  QuietPointGate gate(activity, clock, [&](std::chrono::milliseconds) {
    activity.note();
    if (++polls == 5) cancel->store(true);
  });
  auto channel = make_channel<ConsolidationScanResult>();
  ASSERT_TRUE(run_consolidation_scan_job(root.path(), 7, cancel, std::move(channel.sender), gate));
  // The sender was moved into the job, so the channel closes once the job lets go of it. Closed
  // without a message means no scan result was sent.
  const auto got = channel.receiver.recv();
  EXPECT_TRUE(got.closed());
  EXPECT_EQ(polls.load(), 5);
  EXPECT_EQ(gate.running(), 0u);
}

// The rows sit on both sides of the limits: 2+2+0 makes four and is no pressure, 2+2+1 makes five
// and is, and three in a single list are enough alone.
TEST(ConsolidationPressure, CountsTheThreeListsAloneAndTogether) {
  struct Case {
    std::size_t clusters, pairs, skills;
    bool pressure;
  };
  const std::vector<Case> cases = {
      {2, 2, 0, false}, {2, 2, 1, true}, {3, 0, 0, true}, {0, 3, 0, true}, {0, 0, 3, true}, {1, 1, 2, false},
  };
  for (const Case& c : cases) {
    ConsolidationScan scan;
    // The same filler entry is repeated, so the rows differ in list lengths and in nothing else.
    scan.duplicate_clusters.assign(c.clusters, {"a", "b"});
    scan.supersede_pairs.assign(c.pairs, {"a", "b"});
    scan.unused_skills.assign(c.skills, "s");
    EXPECT_EQ(consolidation_pressure(scan), c.pressure) << c.clusters << "/" << c.pairs << "/" << c.skills;
  }
}

class BrainJobs : public testing::MaintenanceBrain {
 protected:
  // A clock long past any input: the gate lets jobs straight through.
  StepClock clock_{100'000};
  // Declaration order matters: the activity refers to the clock and the gate to both, so each must
  // be built after what it uses.
  OperatorActivity activity_{clock_};
  QuietPointGate gate_{activity_, clock_};
};

TEST_F(BrainJobs, TheGraphRefreshSendsTheSnapshotWithItsTag) {
  save({testing::brain_memory("m1", "Run the migrations before the server starts."),
        testing::brain_memory("m2", "The server reads its port from the environment.")});
  auto channel = make_channel<GraphRefreshResult>();
  ASSERT_TRUE(run_graph_refresh_job(root(), 41, make_job_cancel(), std::move(channel.sender), gate_));
  auto got = channel.receiver.recv();
  ASSERT_TRUE(got.has_message());
  EXPECT_EQ(got.value->tag, 41u);
  EXPECT_EQ(got.value->workspace, root());
  std::vector<std::string> ids;
  for (const BrainGraphNode& node : got.value->snapshot.nodes) ids.push_back(node.id);
  // Looks for the two ids one by one, which leaves the order of the nodes and any further nodes
  // open.
  EXPECT_NE(std::find(ids.begin(), ids.end(), "m1"), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), "m2"), ids.end());
  // The channel closing right after the first message proves that exactly one snapshot was sent.
  EXPECT_TRUE(channel.receiver.recv().closed());
  EXPECT_EQ(gate_.running(), 0u);
}

// A brain without pressure still gets an answer: a message carrying false, not a closed channel.
TEST_F(BrainJobs, ThePressureJobAnswersForAQuietBrain) {
  save({testing::brain_memory("m1", "Deploys go through the staging branch.")});
  auto channel = make_channel<ConsolidationPressureResult>();
  ASSERT_TRUE(run_consolidation_pressure_job(root(), 3, make_job_cancel(), std::move(channel.sender), gate_));
  auto got = channel.receiver.recv();
  ASSERT_TRUE(got.has_message());
  EXPECT_EQ(got.value->tag, 3u);
  EXPECT_FALSE(got.value->pressure);
}

TEST_F(BrainJobs, MaintenanceRunsOnlyWhenALiveJobOrATidyIsDue) {
  // Runs the job and waits for its callback. The returned optional is the callback's own value:
  // empty when no maintenance was run.
  auto run = [&] {
    auto channel = make_channel<std::optional<MaintenanceRunOutcome>>();
    EXPECT_TRUE(run_maintenance_job(
        root(), true,
        [tx = channel.sender](std::optional<MaintenanceRunOutcome> outcome) mutable {
          tx.send(std::move(outcome));
        },
        nullptr));
    // The job's callback holds a copy of the sender. The test drops its own, or the second `recv`
    // below would wait for a channel that cannot close.
    channel.sender = {};
    auto got = channel.receiver.recv();
    EXPECT_TRUE(got.has_message());
    EXPECT_TRUE(channel.receiver.recv().closed());  // stored once
    return got.has_message() ? *got.value : std::nullopt;
  };
  // An empty brain: nothing wanted, nothing run.
  EXPECT_FALSE(maintenance_run_wanted(root()));
  EXPECT_FALSE(run());

  MaintenanceQueue queue;
  // A default-built job is enough to count as live work, which flips both answers from the empty
  // brain above.
  queue.jobs.push_back(MaintenanceJob{});
  ASSERT_TRUE(save_maintenance_queue(root(), queue));
  EXPECT_TRUE(maintenance_run_wanted(root()));
  EXPECT_TRUE(run());
}

TEST(TeamPublishJob, SendsTheSummaryOrTheFailure) {
  testing::TempDir root;
  // Returns the one line the job sends. "(nothing)" marks a channel that closed without a message,
  // so a silent job cannot pass for an answer.
  auto ask = [&] {
    auto channel = make_channel<std::string>();
    EXPECT_TRUE(run_team_publish_job(root.path(), channel.sender));
    channel.sender = {};
    auto got = channel.receiver.recv();
    return got.has_message() ? *got.value : std::string("(nothing)");
  };
  EXPECT_EQ(ask(), "No team brain in this project.");

  // A team folder that is a link elsewhere is refused.
  testing::TempDir elsewhere;
  // The link points to a folder that exists, so the refusal is about the link itself and not about
  // a missing target.
  std::filesystem::create_directory_symlink(elsewhere.path(), root / ".mossvane-team");
  const std::string failed = ask();
  EXPECT_TRUE(failed.starts_with("Share failed: ")) << failed;
  EXPECT_NE(failed.find("symbolic link"), std::string::npos) << failed;
}

TEST(IndexWarmup, WaitsForFirstOpenScansAtMostItsCap) {
  testing::TempDir root;
  EXPECT_EQ(kFirstOpenWarmWait, 10s);
  // The count is shared by the whole process; a ticket left over from elsewhere would spoil the 1
  // and 0 expected below.
  ASSERT_EQ(open_jobs_count(), 0u);
  // Holding a ticket stands for a running scan; resetting the optional ends it.
  std::optional<OpenJobTicket> scan(std::in_place);

  // The cap passed while a scan still runs: the index is opened anyway.
  std::uint32_t open_during = 99;
  // With a cap of zero the call does not wait for the ticket. The 99 above is a value the count
  // would not have, so it also shows whether the callback ran.
  run_index_warmup_job(
      root.path(), [&](const std::filesystem::path&) { open_during = open_jobs_count(); }, 0ms);
  EXPECT_EQ(open_during, 1u);

  // Without a cap passing, the warm-up opens only once the scan has ended.
  std::atomic<std::uint32_t> seen{99};
  // An hour's cap cannot pass during the test, so only the end of the scan releases this thread.
  // If the ticket goes before the thread starts, the count is 0 all the same.
  std::thread warm([&] {
    run_index_warmup_job(
        root.path(), [&](const std::filesystem::path&) { seen = open_jobs_count(); }, 1h);
  });
  scan.reset();
  // `seen` is read only after the join, when the callback has finished.
  warm.join();
  EXPECT_EQ(seen.load(), 0u);
}

}  // namespace
}  // namespace mossvane

// The memory cleanup check: the recommendation rule over scan reports, and
// the check itself over a real (empty) brain folder behind a quiet gate,
// answering with its request id, or not at all once cancelled.
namespace mossvane {
namespace {

class CleanupClock final : public InterfaceClock {
 public:
  double now_seconds() const override { return 100.0; }
};

// Builds a scan with the given list lengths; the entries are placeholders.
ConsolidationScan scan_of(std::size_t duplicates, std::size_t stale, std::size_t promotions) {
  ConsolidationScan scan;
  for (std::size_t i = 0; i < duplicates; ++i) scan.duplicate_clusters.push_back({"a", "b"});
  for (std::size_t i = 0; i < stale; ++i) scan.archive_candidates.push_back("s" + std::to_string(i));
  for (std::size_t i = 0; i < promotions; ++i) scan.promotion_candidates.push_back("p" + std::to_string(i));
  return scan;
}

TEST(MemoryCleanup, RecommendedAtThreeOfAKindOrFiveTogether) {
  struct Row {
    std::size_t duplicates, stale, promotions;
    bool recommended;
  };
  // Four in total without three of a kind, as in 2+2+0 or 1+1+2, is not enough; 2+2+1 reaches
  // five.
  const std::vector<Row> rows = {{0, 0, 0, false}, {2, 2, 0, false}, {3, 0, 0, true}, {0, 3, 0, true},
                                 {0, 0, 3, true},  {2, 2, 1, true},  {1, 1, 2, false}, {2, 0, 2, false}};
  for (const Row& r : rows) {
    ConsolidationScan scan = scan_of(r.duplicates, r.stale, r.promotions);
    // Other lists never count.
    scan.dormant_ids = {"d1", "d2", "d3", "d4", "d5"};
    EXPECT_EQ(cleanup_recommended(scan), r.recommended) << r.duplicates << r.stale << r.promotions;
  }
}

TEST(MemoryCleanup, AnswersWithItsRequestIdAndStaysSilentWhenCancelled) {
  testing::TempDir brain;
  CleanupClock clock;
  OperatorActivity activity(clock);
  // The empty poll callback moves nothing, so this works only because the gate is open from the
  // start: no input was ever noted.
  QuietPointGate gate(activity, clock, [](std::chrono::milliseconds) {});
  auto channel = make_channel<CleanupVerdict>();
  memory_cleanup_check(channel.sender, brain.path(), std::make_shared<std::atomic<bool>>(false), 7, gate);
  // `try_recv` does not wait, so the check must have sent its answer by the time it returns.
  auto got = channel.receiver.try_recv();
  ASSERT_TRUE(got.has_message());
  EXPECT_EQ(got.value->request_id, 7u);
  EXPECT_FALSE(got.value->recommended);
  EXPECT_EQ(gate.running(), 0u);  // its place is given back

  memory_cleanup_check(channel.sender, brain.path(), std::make_shared<std::atomic<bool>>(true), 8, gate);
  // The test still owns a sender, so the channel stays open; the point is that no message is in
  // it.
  EXPECT_FALSE(channel.receiver.try_recv().has_message());
}

}  // namespace
}  // namespace mossvane
