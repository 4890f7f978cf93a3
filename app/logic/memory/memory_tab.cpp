/*
 * Keeps the memory tab's state in step with the workspace's files and turns it into the rows,
 * counts and hints the tab shows. ensure_memories_loaded compares file stamps and starts a reload
 * job; its result lands in apply_reload, which replaces the lists and starts the consolidation
 * scan. Scan, tidy and share jobs answer through channels that the take functions drain, while the
 * other jobs hand a closure back to run on the state. Reload, scan, tidy and scorecard results
 * carry a generation, so a superseded one is dropped. invalidate_memory_tab forgets the loaded
 * workspace, which makes the next ensure_memories_loaded read everything again.
 */
#include "memory/memory_tab.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "base/channel.hpp"
#include "base/log.hpp"
#include "base/perf.hpp"
#include "brain/bundle.hpp"
#include "brain/consolidate.hpp"
#include "brain/index.hpp"
#include "brain/memory_search.hpp"
#include "brain/skill_stats.hpp"
#include "memory/lifecycle.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "memory/team_outbox.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

MemoryTabState::MemoryTabState() = default;
MemoryTabState::~MemoryTabState() = default;
MemoryTabState::MemoryTabState(MemoryTabState&&) noexcept = default;

namespace {

// Returns a window into the caller's buffer, so the result lives only as long as that text does.
// Blank input gives an empty view.
std::string_view trim_view(std::string_view text) {
  const auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Folds only A to Z and leaves other bytes as they are, so accented letters still match only in
// the same case.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The needle must already be lowered by the caller; only the haystack is folded here.
bool contains_lowered(std::string_view haystack, const std::string& needle) {
  return ascii_lower(haystack).find(needle) != std::string::npos;
}

// Maps a kind to its index in kind_visible, which follows the display order. A kind absent from
// that order falls back to slot 0 and so shares the visibility of the first kind.
std::size_t kind_slot(MemoryKind kind) {
  for (std::size_t i = 0; i < kMemoryKindDisplayOrder.size(); ++i) {
    if (kMemoryKindDisplayOrder[i] == kind) return i;
  }
  return 0;
}

bool kind_shown(const MemoryTabState& state, MemoryKind kind) { return state.kind_visible[kind_slot(kind)]; }

// The two switches are independent: advanced admits records that are not active, history admits
// episodes. An episode that is not active therefore needs both.
bool passes_status(const MemoryTabState& state, const MemoryRecord& record) {
  if (!state.advanced && record.status != MemoryStatus::Active) return false;
  if (memory_lifecycle_tier(record) == MemoryLifecycleTier::Episode && !state.history) return false;
  return true;
}

bool in_list(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// With both filters on, a record passes when it is in either set, so the filters widen each other.
// With neither on, the sets are not consulted.
bool passes_health(const MemoryTabState& state, const MemoryHealthSets& health, const MemoryRecord& record) {
  if (!state.unproven_filter && !state.never_recalled_filter) return true;
  return (state.unproven_filter && in_list(health.unproven, record.id)) ||
         (state.never_recalled_filter && in_list(health.never_recalled, record.id));
}

// A summary made only of whitespace counts as missing, and the text stands in for it.
std::string label_of(const MemoryRecord& record) {
  std::string_view source = trim_view(record.summary);
  if (source.empty()) source = trim_view(record.text);
  return std::string(source.substr(0, 80));
}

// What a reload job brings back. The workspace and generation let apply_reload recognise a result
// that was overtaken, and the stamp is the one taken before the read began.
struct ReloadResult {
  std::filesystem::path workspace;
  std::uint64_t generation = 0;
  std::optional<FileStamp> stamp;
  std::uint64_t hash = 0;
  std::optional<MemoryLists> lists;  // none: the store's fingerprint had not moved
};

void apply_reload(MemoryTabState& state, ReloadResult result, const MemoryTabJobs& jobs);

// The scan runs as one of the tab's jobs (not a thread of its own), so the
// host's runtime owns it and a test's helper joins it.
void start_scan(MemoryTabState& state, const MemoryTabJobs& jobs, const std::filesystem::path& workspace) {
  // The generation, the pending workspace and the cancel flag change together here.
  // accept_scan_result checks the first two, so a scan that misses its cancellation is still
  // refused when it arrives.
  state.scan_generation += 1;
  // The old flag is raised before it is replaced, because the job still running holds that same
  // flag. Swapping first would leave the old scan with nothing to tell it to stop.
  state.scan_cancel->store(true);
  state.scan_cancel = make_job_cancel();
  state.scan_pending = workspace;
  const std::uint64_t generation = state.scan_generation;
  const bool started = jobs.start([workspace, generation, cancel = state.scan_cancel,
                                   sender = state.scan_results.sender, waker = jobs.waker]() mutable {
    // The tidy job enters the same gate. The pass stays a named local so that it is held until the
    // job returns, not just for this statement.
    const std::optional<QuietGatePass> pass = brain_job_gate().enter(cancel);
    if (!pass || cancel->load()) return;
    ConsolidationScan scan = drive_memory_consolidation(workspace);
    if (cancel->load()) return;
    (void)sender.send(ConsolidationScanResult{workspace, generation, std::move(scan)});
    waker->request_repaint();
  });
  if (!started) {
    log_line(LogPrefix::Mossvane, "memory tab: the consolidation scan could not start");
    state.scan_pending.reset();
    state.status_text = "The consolidation scan could not start.";
  }
}

// Puts a finished reload into the state. It clears the pending mark first, stores the new stamp in
// both outcomes, and replaces the lists only when the job brought some. Everything derived from
// the old lists is then dropped or marked stale before a new scan is started.
void apply_reload(MemoryTabState& state, ReloadResult result, const MemoryTabJobs& jobs) {
  if (result.generation != state.reload_generation || !state.reload_pending ||
      *state.reload_pending != result.workspace) {
    return;
  }
  state.reload_pending.reset();
  // Stored even when the lists did not change; otherwise the moved stamp would make
  // ensure_memories_loaded start the same reload again on its next call.
  state.memories_stamp = result.stamp;
  if (!result.lists) {
    // The file was touched but the store is the same: nothing to reload.
    state.corpus_hash = result.hash;
    return;
  }
  // Also true after invalidate_memory_tab, which empties loaded_workspace. On a plain reload of
  // the same workspace the old consolidation report stays up until the new scan replaces it.
  const bool switched = !state.loaded_workspace || *state.loaded_workspace != result.workspace;
  MemoryLists& lists = *result.lists;
  state.project_memories = std::move(lists.project);
  state.project_terms = std::move(lists.project_terms);
  state.team_memories = std::move(lists.team);
  state.personal_memories = std::move(lists.personal);
  state.outbox_count = lists.outbox_count;
  state.kind_counts = std::move(lists.kind_counts);
  state.most_recalled = std::move(lists.most_recalled);
  state.active_knowledge_count = lists.active_knowledge_count;
  state.personal_knowledge_count = lists.personal_knowledge_count;
  state.skill_count = lists.skill_count;
  if (switched) state.consolidation_report.reset();
  // A scorecard of another workspace would feed foreign ids to the health filters. Raising
  // scorecards_taken changes the key in memory_frame_figures, so the rows built from it are
  // rebuilt.
  if (state.scorecard && state.scorecard_of != result.workspace) {
    state.scorecard.reset();
    state.scorecard_workspace.reset();
    state.scorecards_taken += 1;
  }
  state.loaded_workspace = result.workspace;
  // A hash of 0 is not used as a fingerprint. Storing none in its place makes the next reload load
  // the lists without comparing.
  if (result.hash != 0) {
    state.corpus_hash = result.hash;
  } else {
    state.corpus_hash.reset();
  }
  // Two readers depend on this count: the row key in memory_frame_figures, and
  // refresh_memory_scorecard, which builds a new scorecard once the count differs from the one it
  // last used.
  state.lists_loaded += 1;
  state.centre.overview.reset();
  state.centre.brain_view.model_cache.invalidate();
  state.centre.graph_key.reset();
  state.centre.graph_pending.reset();
  state.centre.graph_cancel->store(true);
  // Only the project list is searched, so a selected id that is found only among team or personal
  // memories is cleared by a reload.
  if (state.selected_memory_id) {
    const bool present =
        std::any_of(state.project_memories.begin(), state.project_memories.end(),
                    [&](const MemoryRecord& m) { return m.id == *state.selected_memory_id; });
    if (!present) state.selected_memory_id.reset();
  }
  start_scan(state, jobs, result.workspace);
}

// Reads the store in a job and hands the result to apply_reload. A forced reload always loads the
// lists; an unforced one first compares fingerprints and skips the loading when the store is the
// same. A newer call raises the generation, so an older job may finish but its result is refused.
void start_reload(MemoryTabState& state, const MemoryTabJobs& jobs, const std::filesystem::path& workspace,
                  std::optional<FileStamp> stamp, bool forced) {
  state.reload_generation += 1;
  state.reload_pending = workspace;
  state.reloads_started += 1;
  const std::uint64_t generation = state.reload_generation;
  // A check of the fingerprint only makes sense against one stored for
  // the same workspace.
  const std::optional<std::uint64_t> known = forced ? std::nullopt : state.corpus_hash;
  // Resolved here, where a test's override of the personal brain holds.
  const std::optional<std::filesystem::path> personal_root = global_brain_root();
  const bool started = jobs.start([jobs, workspace, generation, stamp, known, personal_root] {
    ReloadResult result{workspace, generation, stamp, memory_store_fingerprint(workspace), std::nullopt};
    // With a known hash of 42, a store that still hashes to 42 leaves lists empty and apply_reload
    // only refreshes the stamp. A hash of 43, a hash of 0 or no known hash loads everything.
    if (!known || result.hash == 0 || *known != result.hash)
      result.lists = load_memory_lists(workspace, personal_root);
    // jobs is captured again because apply_reload needs it to start the scan, and that happens
    // after this job has returned.
    jobs.hand_back([jobs, result = std::move(result)](MemoryTabState& tab) mutable {
      apply_reload(tab, std::move(result), jobs);
    });
    jobs.waker->request_repaint();
  });
  if (!started) {
    log_line(LogPrefix::Mossvane, "memory tab: the memory reload could not start");
    state.reload_pending.reset();
    state.status_text = "The memories could not be reloaded.";
  }
}

// Reads the maintenance queue for the stamp the caller saw. jobs_pending lets one read run at a
// time and is cleared first when the result lands, so a result for another workspace cannot block
// later reads.
void start_jobs_read(MemoryTabState& state, const MemoryTabJobs& jobs, const std::filesystem::path& workspace,
                     std::optional<FileStamp> stamp) {
  state.jobs_pending = true;
  state.jobs_pending_stamp = stamp;
  const bool started = jobs.start([jobs, workspace, stamp] {
    std::vector<MaintenanceJob> recent = recent_maintenance_jobs(load_maintenance_queue(workspace).jobs);
    jobs.hand_back([workspace, stamp, recent = std::move(recent)](MemoryTabState& tab) mutable {
      tab.jobs_pending = false;
      if (!tab.loaded_workspace || *tab.loaded_workspace != workspace) {
        // Read for a workspace that is no longer open: read again.
        tab.jobs_stamp.reset();
        return;
      }
      tab.recent_jobs = std::move(recent);
      tab.jobs_stamp = stamp;
    });
    jobs.waker->request_repaint();
  });
  if (!started) {
    log_line(LogPrefix::Mossvane, "memory tab: the maintenance jobs could not be read");
    state.jobs_pending = false;
    state.status_text = "The maintenance jobs could not be read.";
  }
}

}  // namespace

std::optional<FileStamp> memories_file_mtime(const std::filesystem::path& workspace) {
  return read_file_stamp(brain_memories_path(workspace));
}

// Meant to be called repeatedly, since it does nothing while the stamps agree. A workspace that is
// not the loaded one gets a forced reload, and a moved stamp on the loaded one gets a reload that
// may stop at the fingerprint. The maintenance queue is looked at only once the memories of this
// workspace are in.
void ensure_memories_loaded(MemoryTabState& state, const MemoryTabJobs& jobs,
                            const std::filesystem::path& workspace) {
  const PerfSpan span("memory.ensure_loaded");
  const std::optional<FileStamp> stamp = memories_file_mtime(workspace);
  // A reload already running for this workspace is left to finish. Its stamp was taken before the
  // read, so a write made in the meantime leaves a differing stamp and causes another reload after
  // it lands.
  const bool pending_here = state.reload_pending && *state.reload_pending == workspace;
  if (!pending_here) {
    if (!state.loaded_workspace || *state.loaded_workspace != workspace) {
      if (state.scan_pending && *state.scan_pending != workspace) {
        // The old workspace's scan must not land on the new one's lists.
        state.scan_cancel->store(true);
        state.scan_pending.reset();
        state.scan_generation += 1;
      }
      start_reload(state, jobs, workspace, stamp, true);
    } else if (stamp != state.memories_stamp) {
      start_reload(state, jobs, workspace, stamp, false);
    }
  }
  if (!state.loaded_workspace || *state.loaded_workspace != workspace || state.jobs_pending) return;
  const std::optional<FileStamp> jobs_stamp = read_file_stamp(maintenance_queue_path(workspace));
  if (!jobs_stamp && !state.jobs_stamp && !state.recent_jobs.empty()) return;
  // An unchanged queue file needs no read. A file that has vanished since the last read passes
  // this line and the next, is read once more, and stores an empty stamp that ends the repetition.
  if (jobs_stamp && jobs_stamp == state.jobs_stamp) return;
  if (!jobs_stamp && !state.jobs_stamp) return;
  start_jobs_read(state, jobs, workspace, jobs_stamp);
}

// Finds out in a job whether the workspace is set up, and repeats that at most once per
// kProjectSetupRecheckSeconds while the facts are known. Time comes from the caller as now, in the
// same units as the interval.
void refresh_project_setup(MemoryTabState& state, const MemoryTabJobs& jobs,
                           const std::filesystem::path& workspace, double now) {
  if (state.project_setup_pending) {
    if (*state.project_setup_pending == workspace) return;
    // A read for the workspace left behind is dropped when it lands.
    state.project_setup_pending.reset();
  }
  // The interval holds back only a workspace whose facts are already here; a newly opened one is
  // read at once, however recent the last read was.
  const bool known = state.project_setup && state.project_setup->workspace == workspace;
  if (known && state.project_setup_read_at &&
      now - *state.project_setup_read_at < kProjectSetupRecheckSeconds)
    return;
  state.project_setup_pending = workspace;
  // Counted from the start of the read, so a slow read does not stretch the interval.
  state.project_setup_read_at = now;
  // The job works on a copy of the cache. The copy replaces the state's own only when the result
  // is accepted, so the two never share it across threads.
  const bool started = jobs.start([jobs, workspace, cache = state.new_project_cache]() mutable {
    ProjectSetupFacts facts{workspace, is_project_initialized(workspace), false};
    // Skipped for an initialized project, where looks_new simply stays false.
    if (!facts.initialized) facts.looks_new = project_looks_new_cached(cache, workspace);
    jobs.hand_back([facts = std::move(facts), cache = std::move(cache)](MemoryTabState& tab) mutable {
      if (!tab.project_setup_pending || *tab.project_setup_pending != facts.workspace) return;
      tab.project_setup_pending.reset();
      tab.new_project_cache = std::move(cache);
      tab.project_setup = std::move(facts);
    });
    jobs.waker->request_repaint();
  });
  if (!started) state.project_setup_pending.reset();
}

// Null means the facts for this workspace have not landed yet. The pointer leads into the state
// and must be fetched again after a new read is accepted.
const ProjectSetupFacts* project_setup_of(const MemoryTabState& state,
                                          const std::filesystem::path& workspace) {
  if (!state.project_setup || state.project_setup->workspace != workspace) return nullptr;
  return &*state.project_setup;
}

// Takes a scan only if its tag is the newest, a scan is still awaited and the workspace matches.
// If scan 4 is replaced by scan 5, a late result tagged 4 returns false and leaves the wait for 5
// untouched.
bool accept_scan_result(MemoryTabState& state, ConsolidationScanResult result) {
  if (result.tag != state.scan_generation || !state.scan_pending || *state.scan_pending != result.workspace) {
    return false;
  }
  state.consolidation_report = std::move(result.scan);
  state.scan_pending.reset();
  return true;
}

// Drains the channel in one call, so stale results queued ahead of the current one do not delay
// it. The verdict is ignored because a refused result needs no follow-up.
void take_scan_results(MemoryTabState& state) {
  for (;;) {
    auto received = state.scan_results.receiver.try_recv();
    if (!received.has_message()) return;
    accept_scan_result(state, std::move(*received.value));
  }
}

// Makes the next ensure_memories_loaded do a forced reload by forgetting the loaded workspace.
// Generations are raised as well as flags set, because a job past its last check can still
// deliver. The lists themselves stay, so the tab has rows to show until the new ones arrive.
void invalidate_memory_tab(MemoryTabState& state) {
  state.loaded_workspace.reset();
  state.reload_pending.reset();
  state.reload_generation += 1;
  state.centre.graph_key.reset();
  state.centre.graph_pending.reset();
  state.centre.overview.reset();
  state.centre.graph_cancel->store(true);
  state.centre.graph_generation += 1;
  state.scan_pending.reset();
  state.scan_cancel->store(true);
  state.scan_generation += 1;
  // Marks the scorecard as due without discarding it, so the health filters keep their ids until a
  // new one is built.
  state.scorecard_workspace.reset();
  // A running tidy is told to stop; one already past its last check still
  // lands, since its generation stays the newest.
  state.tidy_cancel->store(true);
  // Cleared here because a cancelled tidy sends no result that would clear it.
  state.tidy_running = false;
}

// Starts one tidy at a time and drops the line of the previous one, so an old outcome is not shown
// beside a running job.
void start_tidy(MemoryTabState& state, const MemoryTabJobs& jobs, const std::filesystem::path& workspace) {
  if (state.tidy_running) return;
  state.tidy_running = true;
  state.last_tidy_result.reset();
  state.tidy_generation += 1;
  // An invalidation clears tidy_running while the old job may still be working. Its flag is raised
  // again here and then replaced, so the new job does not inherit a flag that is already set.
  state.tidy_cancel->store(true);
  state.tidy_cancel = make_job_cancel();
  const bool started = jobs.start([workspace, sender = state.tidy_results.sender, waker = jobs.waker,
                                   generation = state.tidy_generation, cancel = state.tidy_cancel]() mutable {
    run_tidy_job(workspace, std::move(sender), waker, generation, cancel);
  });
  if (!started) {
    log_line(LogPrefix::Mossvane, "memory tab: the brain tidy could not start");
    state.tidy_running = false;
    state.status_text = "The brain tidy could not start.";
  }
}

// Runs inside the job and touches no tab state; the outcome travels only through the sender. The
// cancel flag is read after the gate, where the wait may have been long, and again before sending.
// At that second check the health pass has already run, and only its line is withheld.
void run_tidy_job(const std::filesystem::path& workspace, Sender<TidyResult> results,
                  const std::shared_ptr<Waker>& waker, std::uint64_t generation, const JobCancel& cancel) {
  const std::optional<QuietGatePass> pass = brain_job_gate().enter(cancel);
  if (!pass || cancel->load()) return;
  std::string line = brain_health_line(run_brain_health_pass(workspace));
  if (cancel->load()) return;
  (void)results.send(TidyResult{workspace, std::move(line), generation});
  if (waker) waker->request_repaint();
}

void take_tidy_results(MemoryTabState& state, const std::filesystem::path& workspace) {
  for (;;) {
    auto received = state.tidy_results.receiver.try_recv();
    if (!received.has_message()) return;
    TidyResult& result = *received.value;
    // Both must match. Skipping with continue rather than returning lets a current result behind a
    // stale one be taken in the same call.
    if (result.generation != state.tidy_generation || result.workspace != workspace) continue;
    state.tidy_running = false;
    state.last_tidy_result = std::move(result.line);
    // Forces the lists to be read again after the tidy. The result line set just above survives,
    // since invalidation does not touch it.
    invalidate_memory_tab(state);
    state.scorecard_workspace.reset();
  }
}

// Allows one share at a time. The job sends back a ready-made message, which take_share_results
// shows and uses as the sign that sharing has ended.
void start_team_share(MemoryTabState& state, const MemoryTabJobs& jobs,
                      const std::filesystem::path& workspace) {
  if (state.sharing) return;
  state.sharing = true;
  state.last_share_message.reset();
  const bool started =
      jobs.start([workspace, sender = state.share_results.sender, waker = jobs.waker]() mutable {
        (void)sender.send(team_publish_message(workspace));
        if (waker) waker->request_repaint();
      });
  if (!started) {
    log_line(LogPrefix::Mossvane, "memory tab: the team share could not start");
    state.sharing = false;
    state.status_text = "The team share could not start.";
  }
}

void take_share_results(MemoryTabState& state) {
  for (;;) {
    auto received = state.share_results.receiver.try_recv();
    if (!received.has_message()) return;
    state.last_share_message = std::move(*received.value);
    state.sharing = false;
    // The reload this causes also counts the team outbox again. It stops a running tidy too, as
    // any invalidation does.
    invalidate_memory_tab(state);
  }
}

// Builds the scorecard once for each set of loaded lists. It waits until the lists of this
// workspace are in, because the report is made from project_memories, and lists_loaded tells
// whether the last build is still current.
void refresh_memory_scorecard(MemoryTabState& state, const MemoryTabJobs& jobs,
                              const std::filesystem::path& workspace) {
  if (!state.loaded_workspace || *state.loaded_workspace != workspace) return;
  // A build that could not start counts as tried for these lists, so it is
  // not retried (and logged) every frame.
  const bool current = state.scorecard_workspace && *state.scorecard_workspace == workspace &&
                       state.scorecard_lists == state.lists_loaded;
  if (current || state.scorecard_pending) return;
  state.scorecard_generation += 1;
  state.scorecard_pending = true;
  const std::uint64_t generation = state.scorecard_generation;
  // Taken at the start, not at landing. If the build began at lists 7 and a reload made it 8, the
  // report is stored with 7 and the next call builds again.
  const std::uint64_t lists = state.lists_loaded;
  // The memories are copied into the job, so a reload may replace the tab's list while the report
  // is being built.
  const bool started = jobs.start([jobs, workspace, generation, lists, memories = state.project_memories] {
    MemoryScorecardReport report = [&] {
      const PerfSpan span("memory.scorecard");
      return build_memory_scorecard(workspace, memories);
    }();
    jobs.hand_back([workspace, generation, lists, report = std::move(report)](MemoryTabState& tab) mutable {
      if (generation != tab.scorecard_generation) return;
      // Cleared before the workspace check; a report for a workspace that has been left would
      // otherwise block later builds.
      tab.scorecard_pending = false;
      if (!tab.loaded_workspace || *tab.loaded_workspace != workspace) return;
      tab.scorecard = std::move(report);
      tab.scorecard_workspace = workspace;
      tab.scorecard_of = workspace;
      tab.scorecard_lists = lists;
      tab.scorecards_taken += 1;
    });
    jobs.waker->request_repaint();
  });
  if (!started) {
    log_line(LogPrefix::Mossvane, "memory tab: the scorecard could not be built");
    state.scorecard_pending = false;
    state.scorecard_workspace = workspace;
    state.scorecard_lists = state.lists_loaded;
    state.status_text = "The memory scorecard could not be built.";
  }
}

// Fills the knowledge figures from records the caller has already filtered, and takes the size of
// that input as the active count. Kinds with no record are left out of kind_counts.
void count_knowledge(const std::vector<MemoryRecord>& active, MemoryLists& lists) {
  constexpr MemoryKind kCounted[] = {MemoryKind::Fact,    MemoryKind::Lesson, MemoryKind::Handoff,
                                     MemoryKind::Warning, MemoryKind::Skill,  MemoryKind::OpenQuestion,
                                     MemoryKind::Deferred};
  lists.kind_counts.clear();
  for (const MemoryKind kind : kCounted) {
    const auto n = static_cast<std::size_t>(
        std::count_if(active.begin(), active.end(), [&](const MemoryRecord& m) { return m.kind == kind; }));
    if (n > 0) lists.kind_counts.emplace_back(kind, n);
  }
  // Largest count first, with equal counts ordered by name so the order does not depend on
  // kCounted. Counts of 4, 6 and 4 put the 6 first and let the names decide between the two fours.
  std::stable_sort(lists.kind_counts.begin(), lists.kind_counts.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return to_string(a.first) < to_string(b.first);
  });
  // These pointers lead into active and are used only within this call; the three entries kept
  // below are built from their values.
  std::vector<const MemoryRecord*> recalled;
  for (const MemoryRecord& m : active) {
    if (m.recall_count > 0) recalled.push_back(&m);
  }
  std::stable_sort(recalled.begin(), recalled.end(), [](const MemoryRecord* a, const MemoryRecord* b) {
    if (a->recall_count != b->recall_count) return a->recall_count > b->recall_count;
    return a->updated_at > b->updated_at;
  });
  lists.most_recalled.clear();
  for (std::size_t i = 0; i < recalled.size() && i < 3; ++i) {
    lists.most_recalled.push_back(
        {recalled[i]->id, recalled[i]->kind, label_of(*recalled[i]), recalled[i]->recall_count});
  }
  lists.active_knowledge_count = active.size();
}

// Gathers everything a reload replaces and takes no tab state, so it can run in a job. Without a
// root the personal list and its count stay empty, and an outbox that cannot be loaded leaves its
// count at the initial value.
MemoryLists load_memory_lists(const std::filesystem::path& workspace,
                              const std::optional<std::filesystem::path>& root) {
  MemoryLists lists;
  lists.project = load_project_memories_or_empty(workspace);
  // Derived from the project list and passed to the overlap search together with it, so the two
  // must always be replaced as a pair.
  lists.project_terms = memory_term_lists(lists.project);
  lists.team = load_memory_record_dir_or_empty(team_brain_dir(workspace));
  if (root) lists.personal = load_project_memories_or_empty(*root);
  if (auto outbox = load_team_outbox(workspace)) lists.outbox_count = outbox->proposals.size();
  std::vector<MemoryRecord> active;
  for (const MemoryRecord& m : lists.project) {
    if (m.status == MemoryStatus::Active && m.kind != MemoryKind::Event) active.push_back(m);
  }
  count_knowledge(active, lists);
  if (root) {
    lists.personal_knowledge_count = static_cast<std::size_t>(
        std::count_if(lists.personal.begin(), lists.personal.end(), [](const MemoryRecord& m) {
          return m.status == MemoryStatus::Active && m.kind != MemoryKind::Event;
        }));
  }
  lists.skill_count = load_skill_stats(workspace).size();
  return lists;
}

// Sorting comes before the cut, so the jobs dropped are the least recently updated ones.
std::vector<MaintenanceJob> recent_maintenance_jobs(std::vector<MaintenanceJob> jobs) {
  std::stable_sort(jobs.begin(), jobs.end(), [](const MaintenanceJob& a, const MaintenanceJob& b) {
    return a.updated_at > b.updated_at;
  });
  if (jobs.size() > kRecentMaintenanceJobs) jobs.resize(kRecentMaintenanceJobs);
  return jobs;
}

// The pointers lead into the state and go stale when the state is moved or destroyed; the switches
// are read only at the time of the call.
std::vector<const std::vector<MemoryRecord>*> enabled_memory_lists(const MemoryTabState& state) {
  std::vector<const std::vector<MemoryRecord>*> lists;
  if (state.project_on) lists.push_back(&state.project_memories);
  if (state.team_on) lists.push_back(&state.team_memories);
  if (state.personal_on) lists.push_back(&state.personal_memories);
  return lists;
}

// Plain substring search without regard to ASCII case, over summary, text, tags and related files.
// A query of "  Cache " becomes "cache" and matches "CacheMiss"; a blank query matches every
// record.
bool memory_matches_query(const MemoryRecord& record, std::string_view query) {
  const std::string_view trimmed = trim_view(query);
  if (trimmed.empty()) return true;
  const std::string needle = ascii_lower(trimmed);
  if (contains_lowered(record.summary, needle) || contains_lowered(record.text, needle)) return true;
  for (const std::string& tag : record.tags) {
    if (contains_lowered(tag, needle)) return true;
  }
  for (const std::string& file : record.related_files) {
    if (contains_lowered(file, needle)) return true;
  }
  return false;
}

// Splits at commas, trims each piece and drops the blank ones, so " ui, ,core," gives "ui" and
// "core". Repeated tags are kept.
std::vector<std::string> split_memory_tags(std::string_view text) {
  std::vector<std::string> tags;
  std::size_t start = 0;
  // Equality is allowed because a trailing comma leaves start at the very end, where substr still
  // gives a valid empty piece.
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
    const std::string_view piece = trim_view(text.substr(start, end - start));
    if (!piece.empty()) tags.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return tags;
}

// Builds the list in the order team, personal, project. A row without a record is a header; the
// others point into the state's lists, so rows must be rebuilt when those lists are replaced. The
// health filters apply to project records only.
std::vector<MemoryRow> build_memory_rows(const MemoryTabState& state, const MemoryHealthSets& health) {
  std::vector<MemoryRow> rows;
  const bool searching = !trim_view(state.search_text).empty();
  const auto section = [&](const std::vector<MemoryRecord>& list, MemoryScope scope, const char* header) {
    bool first = true;
    for (const MemoryRecord& record : list) {
      if (!kind_shown(state, record.kind) || !passes_status(state, record)) continue;
      if (searching && !memory_matches_query(record, state.search_text)) continue;
      // The header waits for the first record that passes, so a section with no matches leaves no
      // empty heading.
      if (first) rows.push_back({header, scope, nullptr});
      first = false;
      rows.push_back({{}, scope, &record});
    }
  };
  if (state.team_on) section(state.team_memories, MemoryScope::Team, "Team \u2014 shared");
  if (state.personal_on)
    section(state.personal_memories, MemoryScope::Personal, "Personal \u2014 cross-project");
  if (!state.project_on) return rows;
  // Depends on the switches, not on the rows: with the team list on but nothing in it matching,
  // the project rows still get their header.
  const bool with_header = state.team_on || state.personal_on;
  bool first = true;
  const auto add = [&](const MemoryRecord& record) {
    if (first && with_header) rows.push_back({"Project", MemoryScope::Project, nullptr});
    first = false;
    rows.push_back({{}, MemoryScope::Project, &record});
  };
  // The ranked search below serves only the plain view. With advanced or history on, a search goes
  // through the whole list by substring and keeps the list's own order.
  if (!searching || state.advanced || state.history) {
    for (const MemoryRecord& record : state.project_memories) {
      if (!kind_shown(state, record.kind) || !passes_status(state, record) ||
          !passes_health(state, health, record)) {
        continue;
      }
      if (searching && !memory_matches_query(record, state.search_text)) continue;
      add(record);
    }
    return rows;
  }
  // Rows keep the order of the hits. The filters run after the limit has been applied, so hidden
  // kinds or a health filter can leave fewer rows than kMemorySearchLimit.
  for (const MemoryOverlapHit& hit : search_memories_by_overlap(state.project_memories, state.project_terms,
                                                                state.search_text, kMemorySearchLimit)) {
    const MemoryRecord& record = *hit.memory;
    if (!kind_shown(state, record.kind) || record.status != MemoryStatus::Active ||
        memory_lifecycle_tier(record) == MemoryLifecycleTier::Episode ||
        !passes_health(state, health, record)) {
      continue;
    }
    add(record);
  }
  return rows;
}

std::size_t listed_row_count(const MemoryTabState& state, std::size_t total) {
  if (state.show_all_rows) return total;
  return std::min(total, kMemoryRowCap);
}

// Counts distinct ids over the enabled lists, so a memory present in both project and team counts
// once. The views in the set borrow the records' ids, which do not change during the call.
std::size_t memory_knowledge_count(const MemoryTabState& state) {
  std::set<std::string_view> ids;
  for (const std::vector<MemoryRecord>* list : enabled_memory_lists(state)) {
    for (const MemoryRecord& m : *list) {
      if (m.status == MemoryStatus::Active && memory_lifecycle_tier(m) != MemoryLifecycleTier::Episode)
        ids.insert(m.id);
    }
  }
  return ids.size();
}

// The slot order is working, durable, episode, dormant, archived, superseded, and readers of the
// array rely on it. Only project memories are counted, whatever the switches say.
std::array<std::size_t, 6> memory_tier_counts(const MemoryTabState& state) {
  std::array<std::size_t, 6> counts{};
  for (const MemoryRecord& m : state.project_memories) {
    switch (memory_lifecycle_tier(m)) {
      case MemoryLifecycleTier::Working:
        ++counts[0];
        break;
      case MemoryLifecycleTier::Durable:
        ++counts[1];
        break;
      case MemoryLifecycleTier::Episode:
        ++counts[2];
        break;
      case MemoryLifecycleTier::Dormant:
        ++counts[3];
        break;
      case MemoryLifecycleTier::Archived:
        ++counts[4];
        break;
      case MemoryLifecycleTier::Superseded:
        ++counts[5];
        break;
    }
  }
  return counts;
}

// Without a scorecard both sets are empty, so switching on a health filter then hides all project
// rows.
MemoryHealthSets memory_health_sets(const MemoryTabState& state) {
  MemoryHealthSets sets;
  if (!state.scorecard) return sets;
  for (const MemoryDigest& d : state.scorecard->frequently_recalled_unproven) sets.unproven.push_back(d.id);
  for (const MemoryDigest& d : state.scorecard->aged_never_recalled) sets.never_recalled.push_back(d.id);
  return sets;
}

// Returns cached figures while nothing they depend on has changed. The key holds list addresses
// and sizes as well as lists_loaded, because the rows point into those lists. Any new input to
// build_memory_rows must be added to the key, or stale rows would be returned.
const MemoryFrameFigures& memory_frame_figures(MemoryTabState& state) {
  MemoryRowsKey key;
  key.lists_loaded = state.lists_loaded;
  key.project = state.project_memories.data();
  key.project_size = state.project_memories.size();
  key.team = state.team_memories.data();
  key.team_size = state.team_memories.size();
  key.personal = state.personal_memories.data();
  key.personal_size = state.personal_memories.size();
  key.project_on = state.project_on;
  key.team_on = state.team_on;
  key.personal_on = state.personal_on;
  key.kind_visible = state.kind_visible;
  key.history = state.history;
  key.advanced = state.advanced;
  key.unproven_filter = state.unproven_filter;
  key.never_recalled_filter = state.never_recalled_filter;
  key.search_text = state.search_text;
  key.scorecards_taken = state.scorecards_taken;
  MemoryFrameFigures& figures = state.figures;
  if (figures.key && *figures.key == key) return figures;
  // A second, narrower key leaves the search text, kinds and filters at their defaults, since the
  // counts ignore them. Typing in the search field rebuilds the rows but not the counts.
  MemoryRowsKey counts_key;
  counts_key.lists_loaded = key.lists_loaded;
  counts_key.project = key.project;
  counts_key.project_size = key.project_size;
  counts_key.team = key.team;
  counts_key.team_size = key.team_size;
  counts_key.personal = key.personal;
  counts_key.personal_size = key.personal_size;
  counts_key.project_on = key.project_on;
  counts_key.team_on = key.team_on;
  counts_key.personal_on = key.personal_on;
  // The health sets come first because the row building filters by them.
  figures.health = memory_health_sets(state);
  figures.rows = build_memory_rows(state, figures.health);
  if (!figures.counts_key || *figures.counts_key != counts_key) {
    figures.knowledge_count = memory_knowledge_count(state);
    figures.tier_counts = memory_tier_counts(state);
    figures.counts_key = std::move(counts_key);
  }
  figures.key = std::move(key);
  figures.builds += 1;
  return figures;
}

// Gives no hint without a report or when the scan found too little to be worth showing.
std::optional<ConsolidationHint> consolidation_hint(const MemoryTabState& state) {
  if (!state.consolidation_report) return std::nullopt;
  const ConsolidationScan& scan = *state.consolidation_report;
  ConsolidationHint hint{scan.duplicate_clusters.size(), scan.supersede_pairs.size(),
                         scan.unused_skills.size()};
  // Three findings of one sort are enough by themselves. With 2, 2 and 2 the decision falls to
  // review_count, which has to reach 5.
  const bool shown = hint.duplicate_groups >= 3 || hint.to_supersede >= 3 || hint.unused_skills >= 3 ||
                     hint.review_count() >= 5;
  if (!shown) return std::nullopt;
  return hint;
}

// Joins the parts that are not zero: 1, 4 and 2 give "1 duplicate group · 4 to supersede · 2
// unused skills". All zeros give an empty line.
std::string consolidation_hint_line(const ConsolidationHint& hint) {
  std::vector<std::string> parts;
  const auto plural = [](std::size_t n) { return n == 1 ? "" : "s"; };
  if (hint.duplicate_groups > 0) {
    parts.push_back(std::to_string(hint.duplicate_groups) + " duplicate group" +
                    plural(hint.duplicate_groups));
  }
  if (hint.to_supersede > 0) parts.push_back(std::to_string(hint.to_supersede) + " to supersede");
  if (hint.unused_skills > 0) {
    parts.push_back(std::to_string(hint.unused_skills) + " unused skill" + plural(hint.unused_skills));
  }
  std::string line;
  for (const std::string& part : parts) {
    if (!line.empty()) line += " \u00b7 ";
    line += part;
  }
  return line;
}

// Counts departures from the default view. Team off, history on and two hidden kinds make 4. A
// switched-off personal list counts only if it has records to hide; the search text, advanced and
// the health filters are not counted.
std::size_t active_filter_count(const MemoryTabState& state) {
  std::size_t count = 0;
  if (!state.project_on) ++count;
  if (!state.team_on) ++count;
  if (!state.personal_memories.empty() && !state.personal_on) ++count;
  if (state.history) ++count;
  for (const bool visible : state.kind_visible) {
    if (!visible) ++count;
  }
  return count;
}

}  // namespace mossvane
