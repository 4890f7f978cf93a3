/*
 * Drives the Memory tab's controller without real threads and checks what its state holds after
 * each step. The loading tests write two small workspaces to a temporary folder, let a frame queue
 * jobs in a stepped runner, then run those jobs and apply what they posted. Scans, tidies and
 * shares answer through channels in the state instead, so their results show only after the
 * matching take call. The row tests fill the state by hand and need neither disk nor jobs.
 */
#include "memory/memory_tab.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/time.hpp"
#include "brain/bundle.hpp"
#include "brain/memory_search.hpp"
#include "brain/scheduler.hpp"
#include "memory/store.hpp"
#include "temp_dir.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {
namespace {

// Jobs run only when the test says so, one at a time, on the test's
// thread, so the order of late results is the test's to choose.
class SteppedJobs {
 public:
  // The returned callbacks capture `this`, so the runner must outlive them. Repeated calls are
  // fine, since each set of callbacks feeds the same two queues.
  MemoryTabJobs jobs() {
    MemoryTabJobs jobs;
    jobs.spawn = [this](MemoryTabJobs::Job job) {
      queued_.push_back(std::move(job));
      return true;
    };
    jobs.post = [this](MemoryTabJobs::Result result) { posted_.push_back(std::move(result)); };
    return jobs;
  }
  std::size_t queued() const { return queued_.size(); }
  // Runs the oldest queued job and applies what it posted.
  void run_next(MemoryTabState& state) {
    // A failed ASSERT returns only from this helper: on an empty queue the failure is recorded and
    // the calling test carries on.
    ASSERT_FALSE(queued_.empty());
    auto job = std::move(queued_.front());
    // The job leaves the queue before it runs, so work started by its result goes behind whatever
    // was already waiting.
    queued_.pop_front();
    job();
    apply(state);
  }
  // Runs a job out of order, keeping its result back until `apply`.
  void run_only(std::size_t index) {
    auto job = std::move(queued_.at(index));
    queued_.erase(queued_.begin() + static_cast<std::ptrdiff_t>(index));
    job();
  }
  void apply(MemoryTabState& state) {
    // Results are moved out before they are called, because a result may start work that posts
    // again, and growing the vector under the loop would invalidate its iterators. Anything posted
    // meanwhile waits for the next `apply`.
    auto batch = std::move(posted_);
    posted_.clear();
    for (auto& result : batch) result(state);
  }
  // Also runs jobs queued by the results it applies: one call after a frame carries out the reload
  // and then the scan that the reload starts.
  void run_all(MemoryTabState& state) {
    while (!queued_.empty()) run_next(state);
  }

 private:
  std::deque<MemoryTabJobs::Job> queued_;
  // Results of finished jobs, not yet seen by the state; the gap between running and applying is
  // where a late result can be staged.
  std::vector<MemoryTabJobs::Result> posted_;
};

// Status is left at its default, which the tests rely on as active; callers change only what makes
// their record special.
MemoryRecord fixture_memory(std::string id, MemoryKind kind, std::string text) {
  MemoryRecord m;
  m.id = std::move(id);
  m.kind = kind;
  m.text = std::move(text);
  // Copied from the member, as the parameter has been moved from by now. A test that changes the
  // searched text has to set both fields.
  m.summary = m.text;
  m.created_at = m.updated_at = m.valid_from = format_rfc3339_millis(std::chrono::system_clock::now());
  return m;
}

// About thirty memories over every kind, tier and status.
std::vector<MemoryRecord> fixture_brain() {
  // The order matters: row tests name the first cards by id, and one drops the last record with
  // `pop_back`.
  std::vector<MemoryRecord> out;
  constexpr MemoryKind kinds[] = {MemoryKind::Lesson,   MemoryKind::Fact,  MemoryKind::Handoff,
                                  MemoryKind::Warning,  MemoryKind::Skill, MemoryKind::OpenQuestion,
                                  MemoryKind::Deferred, MemoryKind::Event};
  for (int i = 0; i < 24; ++i) {
    // The kind repeats every eight records, three of each: m0, m8 and m16 are lessons, while m7,
    // m15 and m23 are events and stay out of the knowledge figures.
    const MemoryKind kind = kinds[i % 8];
    MemoryRecord m =
        fixture_memory("m" + std::to_string(i), kind, "note " + std::to_string(i) + " about the build cache");
    // Picks m1, m7, m13 and m19.
    if (i % 6 == 1) m.salience = 2;
    // Gives m0, m5, m10, m15 and m20 the counts 1, 6, 11, 16 and 21, so no two recalled records
    // tie when they are ranked.
    if (i % 5 == 0) m.recall_count = static_cast<std::uint32_t>(i + 1);
    out.push_back(std::move(m));
  }
  MemoryRecord archived = fixture_memory("arch1", MemoryKind::Lesson, "archived lesson on linkers");
  archived.status = MemoryStatus::Archived;
  out.push_back(archived);
  MemoryRecord superseded = fixture_memory("sup1", MemoryKind::Fact, "superseded fact on the port");
  superseded.status = MemoryStatus::Superseded;
  // Points at m1, a fact of this same list, so the link has a real target.
  superseded.extra["consolidatedInto"] = Json("m1");
  out.push_back(superseded);
  MemoryRecord decided = fixture_memory("dec1", MemoryKind::Fact, "decided question of the schema");
  decided.status = MemoryStatus::Decided;
  out.push_back(decided);
  MemoryRecord episode = fixture_memory("epi1", MemoryKind::Lesson, "what happened in the release");
  // The tag, not the kind, makes this lesson an episode: the plain rows hide it and
  // `memory_knowledge_count` skips it, yet `active_knowledge_count` includes it.
  episode.tags = {"retrospective"};
  out.push_back(episode);
  MemoryRecord distilled = fixture_memory("dist1", MemoryKind::Lesson, "short lesson");
  // The extra fields leave the record active, so it counts in both knowledge figures, as the
  // merged one below does.
  distilled.extra["originalEpisodeText"] = Json("the long original lesson text");
  distilled.extra["distilled"] = Json(true);
  out.push_back(distilled);
  MemoryRecord merged = fixture_memory("merge1", MemoryKind::Lesson, "merged lesson");
  merged.extra["preMergeText"] = Json("before the merge");
  out.push_back(merged);
  return out;
}

// Two saved workspaces of different sizes, 30 memories against 1, let a test tell from the list
// alone which one was loaded.
class MemoryTabLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    workspace_ = tmp_.path() / "ws";
    other_ = tmp_.path() / "other";
    std::filesystem::create_directories(workspace_);
    std::filesystem::create_directories(other_);
    // A fatal failure in `SetUp` makes the framework skip the test body, so no test runs on a
    // half-written workspace.
    ASSERT_TRUE(save_project_memories(workspace_, fixture_brain()).has_value());
    ASSERT_TRUE(
        save_project_memories(other_, {fixture_memory("o1", MemoryKind::Fact, "other fact")}).has_value());
  }
  // Stands for one interface frame: it may queue work but runs none of it.
  void frame(const std::filesystem::path& workspace) {
    ensure_memories_loaded(state_, runner_.jobs(), workspace);
  }

  // Declared first and so destroyed last: the state and the jobs still queued go before the folder
  // they refer to.
  testing::TempDir tmp_;
  // Held for the whole test so that loads find no personal brain and the figures cannot depend on
  // the machine the test runs on.
  GlobalBrainRootOverride no_personal_{std::nullopt};
  std::filesystem::path workspace_;
  std::filesystem::path other_;
  MemoryTabState state_;
  SteppedJobs runner_;
};

TEST_F(MemoryTabLoad, UnchangedFramesLoadNothingAndATouchReloadsOnlyWithoutAFingerprint) {
  frame(workspace_);
  ASSERT_EQ(runner_.queued(), 1u);
  runner_.run_next(state_);
  EXPECT_EQ(state_.lists_loaded, 1u);
  EXPECT_EQ(state_.project_memories.size(), 30u);
  ASSERT_TRUE(state_.loaded_workspace);
  runner_.run_all(state_);  // the scan started by the reload

  // Taken after the scan has run, so the two idle frames below are compared with a settled tab.
  const auto started = state_.reloads_started;
  frame(workspace_);
  frame(workspace_);
  EXPECT_EQ(state_.reloads_started, started);
  EXPECT_EQ(runner_.queued(), 0u);

  // A new time on the same contents: checked by a job, nothing reloaded.
  const auto file = brain_memories_path(workspace_);
  // The explicit five seconds guarantee a different stamp even where file times are coarse;
  // rewriting the file could land on the same tick.
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
  frame(workspace_);
  ASSERT_EQ(runner_.queued(), 1u);
  runner_.run_all(state_);
  ASSERT_TRUE(state_.corpus_hash);
  // The contents gave the same fingerprint, so the lists were kept and the counter did not move.
  EXPECT_EQ(state_.lists_loaded, 1u);
  frame(workspace_);
  // The check must also have stored the new stamp, or each later frame would queue the same check
  // again.
  EXPECT_EQ(runner_.queued(), 0u);

  // Without a fingerprint the touch reloads.
  state_.corpus_hash.reset();
  // With the stored fingerprint gone there is nothing to compare the contents with, so the same
  // kind of touch now has to replace the lists.
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
  frame(workspace_);
  runner_.run_next(state_);
  EXPECT_EQ(state_.lists_loaded, 2u);
}

// The start offer's facts come from a job: a frame only compares times, a
// change on disk shows once the next read after the recheck time lands, and
// a read for a workspace left behind is dropped.
TEST_F(MemoryTabLoad, TheStartOffersFactsAreReadByJobsAndAskedForAgainAfterTheirTime) {
  const std::filesystem::path fresh = tmp_.path() / "fresh";
  std::filesystem::create_directories(fresh);
  // The last argument is the interface clock in seconds, passed by hand so that no test has to
  // wait. Asked at 10.0, the facts stand until 12.0.
  refresh_project_setup(state_, runner_.jobs(), fresh, 10.0);
  ASSERT_EQ(runner_.queued(), 1u);
  EXPECT_EQ(project_setup_of(state_, fresh), nullptr);
  refresh_project_setup(state_, runner_.jobs(), fresh, 10.1);
  EXPECT_EQ(runner_.queued(), 1u) << "one read at a time";
  runner_.run_next(state_);
  const ProjectSetupFacts* facts = project_setup_of(state_, fresh);
  ASSERT_NE(facts, nullptr);
  EXPECT_FALSE(facts->initialized);
  EXPECT_TRUE(facts->looks_new);

  // A manifest and the set-up marker: the kept facts stand until the
  // recheck time has passed and the next read has landed.
  { std::ofstream(fresh / "Cargo.toml") << "[package]\n"; }
  // At 11.9 the facts are 1.9 seconds old and no read starts; at 12.0 exactly the age equals the
  // limit and one does.
  refresh_project_setup(state_, runner_.jobs(), fresh, 10.0 + kProjectSetupRecheckSeconds - 0.1);
  EXPECT_EQ(runner_.queued(), 0u);
  refresh_project_setup(state_, runner_.jobs(), fresh, 10.0 + kProjectSetupRecheckSeconds);
  ASSERT_EQ(runner_.queued(), 1u);
  // The old answer is still given while the new read is queued, so the offer does not flicker.
  EXPECT_TRUE(project_setup_of(state_, fresh)->looks_new);
  runner_.run_next(state_);
  EXPECT_FALSE(project_setup_of(state_, fresh)->looks_new);
  EXPECT_FALSE(project_setup_of(state_, fresh)->initialized);

  std::filesystem::create_directories(initialized_marker_path(fresh).parent_path());
  { std::ofstream(initialized_marker_path(fresh)) << "{\"initialized\":true}\n"; }
  // Eight seconds after the last request, so this read is due; it stays queued while the workspace
  // changes.
  refresh_project_setup(state_, runner_.jobs(), fresh, 20.0);
  // Switching away while that read runs: its result is dropped and the
  // other workspace is read at once.
  refresh_project_setup(state_, runner_.jobs(), workspace_, 20.1);
  ASSERT_EQ(runner_.queued(), 2u);
  runner_.run_next(state_);
  // The oldest job ran first, the one for the workspace left behind. Its result neither passes for
  // the new workspace's facts nor updates the old ones.
  EXPECT_EQ(project_setup_of(state_, workspace_), nullptr);
  EXPECT_FALSE(project_setup_of(state_, fresh)->initialized) << "the late read of the old workspace";
  runner_.run_next(state_);
  ASSERT_NE(project_setup_of(state_, workspace_), nullptr);
  // One set of facts is kept at a time, so the new workspace's answer replaces the old one.
  EXPECT_EQ(project_setup_of(state_, fresh), nullptr);
  // Only 0.1 seconds after the last request, but the kept facts are of another workspace, and that
  // starts a read without waiting out the recheck time.
  refresh_project_setup(state_, runner_.jobs(), fresh, 20.2);
  runner_.run_next(state_);
  EXPECT_TRUE(project_setup_of(state_, fresh)->initialized);
}

TEST_F(MemoryTabLoad, ASwitchDropsTheOldScansLateResult) {
  frame(workspace_);
  runner_.run_next(state_);  // the reload, which starts the first workspace's scan
  // Only the reload has run; its scan is still queued, which leaves an old scan in flight for the
  // switch.
  ASSERT_EQ(state_.scan_pending, workspace_);
  const std::uint64_t old_scan = state_.scan_generation;
  frame(other_);
  // Handed over directly, with the old workspace and generation, to show the refusal itself rather
  // than an empty channel.
  EXPECT_FALSE(accept_scan_result(state_, ConsolidationScanResult{workspace_, old_scan, {}}));
  EXPECT_FALSE(state_.consolidation_report);
  // The queue holds the old scan, then the new reload, then the scan that reload starts, so the
  // old one finishes while the new workspace is loading.
  runner_.run_all(state_);
  EXPECT_EQ(state_.loaded_workspace, other_);
  ASSERT_EQ(state_.project_memories.size(), 1u);
  // The new workspace's own scan lands.
  take_scan_results(state_);
  EXPECT_TRUE(state_.consolidation_report);
  EXPECT_FALSE(state_.scan_pending);
}

TEST_F(MemoryTabLoad, AResultOfAnInvalidatedReloadIsDropped) {
  frame(workspace_);
  // The job is already queued and will still run; what changes is that its result no longer
  // matches the generation the state expects.
  invalidate_memory_tab(state_);
  runner_.run_next(state_);
  EXPECT_EQ(state_.lists_loaded, 0u);
  EXPECT_FALSE(state_.loaded_workspace);
  frame(workspace_);
  runner_.run_next(state_);
  EXPECT_EQ(state_.lists_loaded, 1u);
}

TEST_F(MemoryTabLoad, TheSelectionOfAMemoryThatWentAwayIsCleared) {
  // Set before anything is loaded: m3 is in the saved list, so the reload has to leave the
  // selection alone.
  state_.selected_memory_id = "m3";
  frame(workspace_);
  runner_.run_all(state_);
  EXPECT_EQ(state_.selected_memory_id, "m3");
  state_.selected_memory_id = "gone";
  // Needed because the files have not changed: without it the frame would find the stamps current,
  // start no reload and never check the selection.
  invalidate_memory_tab(state_);
  frame(workspace_);
  runner_.run_all(state_);
  EXPECT_FALSE(state_.selected_memory_id);
}

TEST_F(MemoryTabLoad, SixMaintenanceJobsKeepTheFiveNewest) {
  MaintenanceQueue queue;
  for (int i = 0; i < 6; ++i) {
    MaintenanceJob job;
    job.id = "job" + std::to_string(i);
    job.kind = static_cast<MaintenanceJobKind>(i % 3);
    job.status = MaintenanceJobStatus::Succeeded;
    // The stamps differ in one digit of equal width, so text order is time order; the last of the
    // six is the newest and job0 is the one left out.
    job.updated_at = "2026-01-0" + std::to_string(i + 1) + "T00:00:00.000Z";
    queue.jobs.push_back(job);
  }
  ASSERT_TRUE(save_maintenance_queue(workspace_, queue).has_value());
  frame(workspace_);
  runner_.run_all(state_);
  frame(workspace_);  // the lists are in: now the jobs are read
  runner_.run_all(state_);
  ASSERT_EQ(state_.recent_jobs.size(), 5u);
  EXPECT_EQ(state_.recent_jobs.front().id, "job5");
  EXPECT_EQ(state_.recent_jobs.back().id, "job1");
  frame(workspace_);
  // The jobs file's stamp was kept with the result, so an unchanged file is not read again.
  EXPECT_EQ(runner_.queued(), 0u);
}

TEST_F(MemoryTabLoad, TheTidyRunsOnceAndOnlyTheNewestResultOfTheOpenWorkspaceLands) {
  frame(workspace_);
  runner_.run_all(state_);
  ASSERT_TRUE(state_.loaded_workspace);
  start_tidy(state_, runner_.jobs(), workspace_);
  EXPECT_TRUE(state_.tidy_running);
  start_tidy(state_, runner_.jobs(), workspace_);  // the button is disabled: no second tidy
  ASSERT_EQ(runner_.queued(), 1u);
  runner_.run_next(state_);
  // The tidy's line waits in its channel until this call, so the running flag stays set even after
  // the job has finished.
  take_tidy_results(state_, workspace_);
  EXPECT_FALSE(state_.tidy_running);
  ASSERT_TRUE(state_.last_tidy_result);
  EXPECT_TRUE(state_.last_tidy_result->find(" dup pairs \u00b7 ") != std::string::npos)
      << *state_.last_tidy_result;
  EXPECT_TRUE(state_.last_tidy_result->ends_with(" edges evaporated")) << *state_.last_tidy_result;
  // The result reloads the lists and rebuilds the scorecard.
  EXPECT_FALSE(state_.loaded_workspace);
  EXPECT_FALSE(state_.scorecard_workspace);

  // An invalidation while a tidy runs re-enables the button; the told-off
  // job sends nothing.
  start_tidy(state_, runner_.jobs(), workspace_);
  // Starting a tidy clears the previous line at once, which lets the check further down tell that
  // the cancelled one delivered nothing.
  EXPECT_FALSE(state_.last_tidy_result);
  invalidate_memory_tab(state_);
  EXPECT_FALSE(state_.tidy_running);
  runner_.run_all(state_);
  take_tidy_results(state_, workspace_);
  EXPECT_FALSE(state_.last_tidy_result);

  // A line of an older tidy, or for a workspace no longer open, is dropped.
  const std::uint64_t current = state_.tidy_generation;
  // Set by hand as if the newest tidy were still running. Each message below fails one test only:
  // the first has the right workspace but an older generation, the second the current generation
  // but another workspace.
  state_.tidy_running = true;
  (void)state_.tidy_results.sender.send(TidyResult{workspace_, "old", current - 1});
  (void)state_.tidy_results.sender.send(TidyResult{other_, "elsewhere", current});
  take_tidy_results(state_, workspace_);
  // A dropped line must not end the running state, since the tidy that counts has yet to answer.
  EXPECT_TRUE(state_.tidy_running);
  EXPECT_FALSE(state_.last_tidy_result);
}

TEST_F(MemoryTabLoad, AShareOutsideARepositoryEndsWithItsMessageAndAReload) {
  frame(workspace_);
  runner_.run_all(state_);
  state_.last_share_message = "an old message";
  start_team_share(state_, runner_.jobs(), workspace_);
  EXPECT_TRUE(state_.sharing);
  EXPECT_FALSE(state_.last_share_message);
  // Ignored while the first share is in flight, so one job is queued.
  start_team_share(state_, runner_.jobs(), workspace_);
  ASSERT_EQ(runner_.queued(), 1u);
  runner_.run_next(state_);
  take_share_results(state_);
  EXPECT_FALSE(state_.sharing);
  ASSERT_TRUE(state_.last_share_message);
  // The temporary folder is no repository, so the share cannot succeed; the wording is left open
  // and only a non-empty message is required.
  EXPECT_FALSE(state_.last_share_message->empty());
  EXPECT_FALSE(state_.loaded_workspace);
}

TEST_F(MemoryTabLoad, TheScorecardIsBuiltByAJobOncePerLoadOfTheLists) {
  refresh_memory_scorecard(state_, runner_.jobs(), workspace_);
  EXPECT_EQ(runner_.queued(), 0u);  // nothing loaded yet
  frame(workspace_);
  runner_.run_next(state_);  // the reload
  runner_.run_all(state_);   // its scan
  refresh_memory_scorecard(state_, runner_.jobs(), workspace_);
  // The first call's job is still pending, so this one adds nothing.
  refresh_memory_scorecard(state_, runner_.jobs(), workspace_);
  ASSERT_EQ(runner_.queued(), 1u);
  runner_.run_next(state_);
  ASSERT_TRUE(state_.scorecard);
  EXPECT_EQ(state_.scorecard_workspace, workspace_);
  EXPECT_GT(state_.scorecard->counts.total, 0u);
  // The scorecard was built from the current `lists_loaded`, so there is nothing to rebuild.
  refresh_memory_scorecard(state_, runner_.jobs(), workspace_);
  EXPECT_EQ(runner_.queued(), 0u);
  // A new load of the lists rebuilds it; the old one stays meanwhile.
  invalidate_memory_tab(state_);
  frame(workspace_);
  runner_.run_next(state_);
  runner_.run_all(state_);
  refresh_memory_scorecard(state_, runner_.jobs(), workspace_);
  // The reload moved `lists_loaded` past the number the scorecard was built from, and that alone
  // makes it stale.
  EXPECT_EQ(runner_.queued(), 1u);
  EXPECT_TRUE(state_.scorecard);
  // A switch drops the old workspace's scorecard at once.
  runner_.run_all(state_);
  frame(other_);
  runner_.run_next(state_);
  EXPECT_FALSE(state_.scorecard);
}

TEST_F(MemoryTabLoad, TheFramesFiguresAreReusedUntilTheListsOrASwitchMove) {
  frame(workspace_);
  runner_.run_all(state_);
  // A reference into the state, so it changes with each rebuild; the build and row counts are
  // copied out before anything moves.
  const MemoryFrameFigures& first = memory_frame_figures(state_);
  const std::uint64_t builds = first.builds;
  const std::size_t rows = first.rows.size();
  EXPECT_EQ(memory_frame_figures(state_).builds, builds);
  EXPECT_EQ(memory_frame_figures(state_).knowledge_count, memory_knowledge_count(state_));
  struct Case {
    const char* what;
    std::function<void(MemoryTabState&)> change;
  };
  // The changes pile up, as no case undoes the one before. That is why the loop compares with
  // freshly built rows and counts instead of fixed numbers.
  const std::vector<Case> cases = {
      {"search", [](MemoryTabState& s) { s.search_text = "linkers"; }},
      {"history", [](MemoryTabState& s) { s.history = true; }},
      {"kind", [](MemoryTabState& s) { s.kind_visible[0] = false; }},
      {"scope", [](MemoryTabState& s) { s.team_on = false; }},
      {"health filter", [](MemoryTabState& s) { s.unproven_filter = true; }},
      {"advanced", [](MemoryTabState& s) { s.advanced = true; }},
  };
  std::uint64_t last = builds;
  for (const Case& c : cases) {
    c.change(state_);
    const MemoryFrameFigures& figures = memory_frame_figures(state_);
    // Exactly one more build: a change must not be missed, nor cause two.
    EXPECT_EQ(figures.builds, last + 1) << c.what;
    EXPECT_EQ(figures.rows.size(), build_memory_rows(state_, memory_health_sets(state_)).size()) << c.what;
    EXPECT_EQ(figures.knowledge_count, memory_knowledge_count(state_)) << c.what;
    EXPECT_EQ(figures.tier_counts, memory_tier_counts(state_)) << c.what;
    last = figures.builds;
    EXPECT_EQ(memory_frame_figures(state_).builds, last) << c.what;
  }
  // A reload of the lists rebuilds them over the new records.
  MemoryTabState fresh;
  fresh.loaded_workspace = workspace_;
  fresh.project_memories = fixture_brain();
  const std::size_t before = memory_frame_figures(fresh).rows.size();
  EXPECT_EQ(before, rows);
  // Takes away merge1, an active lesson with a card of its own, so exactly one row goes.
  fresh.project_memories.pop_back();
  fresh.lists_loaded += 1;
  EXPECT_EQ(memory_frame_figures(fresh).rows.size(), before - 1);
  const auto tiers = memory_frame_figures(fresh).tier_counts;
  std::size_t total = 0;
  for (const std::size_t n : tiers) total += n;
  // Each project memory falls in exactly one of the six tiers, so they add up to the 29 records
  // left.
  EXPECT_EQ(total, fresh.project_memories.size());
}

TEST_F(MemoryTabLoad, KnowledgeStatisticsCountActiveNonEventMemories) {
  frame(workspace_);
  runner_.run_all(state_);
  // 21 active non-event of the 24 numbered, plus the episode lesson, the
  // distilled and the merged ones.
  EXPECT_EQ(state_.active_knowledge_count, 24u);
  ASSERT_TRUE(state_.kind_counts);
  // Lessons lead with six: m0, m8 and m16 plus the episode, distilled and merged ones. The other
  // counted kinds have three each, as the superseded and decided facts are inactive.
  EXPECT_EQ(state_.kind_counts->front().first, MemoryKind::Lesson);
  // Five records have recalls, but m15 is an event and drops out. Of m20, m10, m5 and m0, with 21,
  // 11, 6 and 1, three are kept.
  ASSERT_EQ(state_.most_recalled.size(), 3u);
  EXPECT_EQ(state_.most_recalled[0].id, "m20");
}

// ---- rows --------------------------------------------------------------------

MemoryTabState state_with_project(std::size_t n) {
  MemoryTabState state;
  for (std::size_t i = 0; i < n; ++i) {
    state.project_memories.push_back(
        fixture_memory("p" + std::to_string(i), MemoryKind::Fact, "fact " + std::to_string(i)));
  }
  state.loaded_workspace = "/ws";
  return state;
}

TEST(MemoryTabRows, SevenHundredFiftyRowsListFiveHundredUntilAskedForMore) {
  MemoryTabState state = state_with_project(750);
  const auto rows = build_memory_rows(state);
  ASSERT_EQ(rows.size(), 751u);  // with the Project header (team and personal are on)
  EXPECT_TRUE(rows[0].is_header());
  // The cap limits how many rows are listed, not how many are built: 750 gives 500 here, while the
  // rows above were complete.
  EXPECT_EQ(listed_row_count(state, 750), 500u);
  state.show_all_rows = true;
  EXPECT_EQ(listed_row_count(state, 750), 750u);
}

TEST(MemoryTabRows, ScopesStatusHistoryAndSearchChooseTheCards) {
  MemoryTabState state;
  state.project_memories = fixture_brain();
  MemoryRecord team_archived = fixture_memory("t1", MemoryKind::Fact, "team archived fact");
  team_archived.status = MemoryStatus::Archived;
  MemoryRecord team_episode = fixture_memory("t2", MemoryKind::Lesson, "team story");
  team_episode.tags = {"episode"};
  state.team_memories = {team_archived, team_episode, fixture_memory("t3", MemoryKind::Fact, "team fact")};
  // Reads the state by reference and rebuilds the rows on each call, so the switches set between
  // calls take effect. Headers get a "#" to keep them apart from ids.
  const auto ids = [&] {
    std::vector<std::string> out;
    for (const MemoryRow& row : build_memory_rows(state))
      out.push_back(row.is_header() ? "#" + row.header : row.record->id);
    return out;
  };
  auto plain = ids();
  ASSERT_GE(plain.size(), 3u);
  EXPECT_EQ(plain[0], "#Team \u2014 shared");
  EXPECT_EQ(plain[1], "t3");
  // The Project header right after t3 also shows that the archived and the episode team records
  // were left out.
  EXPECT_EQ(plain[2], "#Project");
  EXPECT_EQ(std::count(plain.begin(), plain.end(), "arch1"), 0);
  EXPECT_EQ(std::count(plain.begin(), plain.end(), "epi1"), 0);
  EXPECT_EQ(std::count(plain.begin(), plain.end(), "m7"), 0);  // an event is an episode

  state.advanced = true;
  auto advanced = ids();
  EXPECT_EQ(std::count(advanced.begin(), advanced.end(), "t1"), 1);
  // Advanced brings in archived and decided records but not episodes; those need History as well.
  EXPECT_EQ(std::count(advanced.begin(), advanced.end(), "t2"), 0);
  EXPECT_EQ(std::count(advanced.begin(), advanced.end(), "dec1"), 1);
  state.history = true;
  auto history = ids();
  EXPECT_EQ(std::count(history.begin(), history.end(), "t2"), 1);
  EXPECT_EQ(std::count(history.begin(), history.end(), "epi1"), 1);

  // Team and personal off: no Project header.
  state.advanced = state.history = false;
  state.team_on = state.personal_on = false;
  auto project_only = ids();
  // With one scope left there is nothing to tell apart, so the list starts with a card.
  EXPECT_EQ(project_only.front(), "m0");

  // LESSON and FACT off.
  state.kind_visible[0] = state.kind_visible[1] = false;
  project_only = ids();
  EXPECT_EQ(project_only.front(), "m2");
}

TEST(MemoryTabRows, ASearchWithoutHistoryIsBoundedAndScored) {
  MemoryTabState state = state_with_project(120);
  state.team_on = state.personal_on = false;
  state.project_memories[100].text = state.project_memories[100].summary = "fact 100 fact fact";
  // The spaces around the word must not count as part of it. All 120 facts match, which is more
  // than the limit of 50.
  state.search_text = "  fact ";
  auto rows = build_memory_rows(state);
  EXPECT_EQ(rows.size(), kMemorySearchLimit);
  state.history = true;
  rows = build_memory_rows(state);
  // With History on the search filters without the limit and keeps store order, so p0 leads
  // although p100 repeats the word.
  EXPECT_EQ(rows.size(), 120u);
  EXPECT_EQ(rows.front().record->id, "p0");  // store order
}

TEST(MemoryTabRows, MatchesQueryTable) {
  MemoryRecord m = fixture_memory("secret-id", MemoryKind::Fact, "The Build uses ninja");
  m.summary = "build tool";
  m.tags = {"gotcha"};
  m.related_files = {"src/Main.cpp"};
  // Replaces the text given above, so "BUILD" can match only through the summary and "NINJA" only
  // through the text. The literal is split because a hex escape would otherwise take in the
  // letters after it that are hex digits.
  m.text =
      "\xc3\xbc"
      "ber ninja";
  struct Case {
    const char* query;
    bool matches;
  };
  // The id is not searched, so "secret" finds nothing. Only ASCII letters are lower-cased, so the
  // capital umlaut's bytes stay different from the small one's.
  const Case cases[] = {{"   ", true},
                        {"BUILD", true},
                        {"GOTCHA", true},
                        {"main.cpp", true},
                        {"secret", false},
                        {"NINJA", true},
                        {"\xc3\x9c"
                         "BER",
                         false},
                        {"absent", false}};
  for (const Case& c : cases) EXPECT_EQ(memory_matches_query(m, c.query), c.matches) << c.query;
}

// The search box is searched while it is typed into: its last word also
// finds the words it begins, every other word is matched whole (in any
// inflection).
TEST(MemoryTabRows, TheWordBeingTypedMatchesAsAPrefix) {
  MemoryTabState state;
  state.team_on = state.personal_on = false;
  state.project_memories = {
      fixture_memory("pytest", MemoryKind::Fact, "Run the tests with python3 -m pytest from the root"),
      fixture_memory("logs", MemoryKind::Fact, "Logs of the API server are written to /var/log"),
      fixture_memory("black", MemoryKind::Fact, "Python code is formatted with black"),
  };
  // Normally built by the reload's job. The lists must run parallel to the memories, one entry for
  // each, in the same order.
  state.project_terms = memory_term_lists(state.project_memories);
  struct Case {
    const char* search;
    std::vector<std::string> ids;
  };
  // One matching word is enough: in "lo server" the finished "lo" finds nothing, but "server"
  // still brings the record.
  const Case cases[] = {
      {"pytes", {"pytest"}},
      {"p", {}},               // one letter is not a word yet
      {"py", {"pytest", "black"}},
      {"pytes ", {}},          // a finished word must match whole
      {"format", {"black"}},
      {"formatter", {"black"}},
      {"server lo", {"logs"}},
      {"lo server", {"logs"}},  // "lo" is finished: "server" alone matches
      {"testing", {"pytest"}},
      {"how do we", {}},
      {"absent", {}},
  };
  for (const Case& c : cases) {
    state.search_text = c.search;
    std::vector<std::string> ids;
    for (const MemoryRow& row : build_memory_rows(state))
      if (!row.is_header()) ids.push_back(row.record->id);
    // Both sides are sorted because the table states which records are found, not how they rank.
    std::sort(ids.begin(), ids.end());
    std::vector<std::string> want = c.ids;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ids, want) << '"' << c.search << '"';
  }
}

TEST(MemoryTabRows, TagsAreTrimmedAndEmptyPiecesDropped) {
  EXPECT_EQ(split_memory_tags(" a, ,b,, "), (std::vector<std::string>{"a", "b"}));
  // Duplicates are kept; only blank pieces are dropped.
  EXPECT_EQ(split_memory_tags("x,x"), (std::vector<std::string>{"x", "x"}));
  EXPECT_TRUE(split_memory_tags("").empty());
}

TEST(MemoryTabRows, ConsolidationHintNeedsThreeOfOneOrFiveInAll) {
  MemoryTabState state;
  ConsolidationScan scan;
  // Two and two: no count reaches 3 and the sum is 4, one short of 5, so there is no hint.
  scan.duplicate_clusters.resize(2);
  scan.supersede_pairs.resize(2);
  state.consolidation_report = scan;
  EXPECT_FALSE(consolidation_hint(state));
  scan = {};
  scan.duplicate_clusters.resize(3);
  // The state holds a copy, so each change to `scan` has to be assigned again before it is seen.
  state.consolidation_report = scan;
  const auto hint = consolidation_hint(state);
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->review_count(), 3u);
  // Counts of zero are left out of the line.
  EXPECT_EQ(consolidation_hint_line(*hint), "3 duplicate groups");
  scan.supersede_pairs.resize(1);
  scan.unused_skills.resize(1);
  // The three groups are still there, so the counts are 3, 1 and 1, and a count of one takes the
  // singular.
  state.consolidation_report = scan;
  EXPECT_EQ(consolidation_hint_line(*consolidation_hint(state)),
            "3 duplicate groups \u00b7 1 to supersede \u00b7 1 unused skill");
}

TEST(MemoryTabRows, FilterCountAndKnowledgeCount) {
  MemoryTabState state;
  state.project_memories = fixture_brain();
  EXPECT_EQ(active_filter_count(state), 0u);
  state.kind_visible[2] = state.kind_visible[5] = false;
  EXPECT_EQ(active_filter_count(state), 2u);
  // A scope counts as a filter only when its chip can be seen, so the figure stays at the two
  // kinds.
  state.personal_on = false;  // no personal list: its chip is not shown
  EXPECT_EQ(active_filter_count(state), 2u);
  state.history = true;
  EXPECT_EQ(active_filter_count(state), 3u);
  // 24 numbered minus 3 events, plus dist1 and merge1 (the episode lesson
  // and the inactive ones do not count).
  EXPECT_EQ(memory_knowledge_count(state), 23u);
}

}  // namespace
}  // namespace mossvane
