// The Memory tab's controller: when the lists are stale and the reload job
// that refreshes them, the consolidation scan started after each reload,
// the recent maintenance jobs, and the rows the tab lists (scopes, kinds,
// status, history, search and the row cap).
//
// Interface thread, except `load_memory_lists` and the job bodies, which
// run on the jobs' threads. A frame only compares file stamps; the stores
// are read by jobs whose results land in the logic pass.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/memory_tab_state.hpp"
#include "services/panel_jobs.hpp"

namespace mossvane {

using MemoryTabJobs = PanelJobs<MemoryTabState>;

inline constexpr std::size_t kMemoryRowCap = 500;
inline constexpr std::size_t kMemorySearchLimit = 50;
inline constexpr std::size_t kRecentMaintenanceJobs = 5;

// The workspace's "memories.json" (in .mossvane/brain), none when missing.
std::optional<FileStamp> memories_file_mtime(const std::filesystem::path& workspace);

// Compares the stamps and starts the reload (or the jobs read) when they
// moved; never reads a store itself.
void ensure_memories_loaded(MemoryTabState& state, const MemoryTabJobs& jobs,
                            const std::filesystem::path& workspace);

// How long the start offer's facts stand before a frame asks again.
inline constexpr double kProjectSetupRecheckSeconds = 2.0;

// Starts the job that reads whether `workspace` is set up and looks new,
// when no read is in flight and the kept facts are of another workspace or
// were asked for at least `kProjectSetupRecheckSeconds` before `now` (the
// interface clock). Never touches the disk itself.
void refresh_project_setup(MemoryTabState& state, const MemoryTabJobs& jobs,
                           const std::filesystem::path& workspace, double now);
// The kept facts when they are of `workspace`; none before its first read.
const ProjectSetupFacts* project_setup_of(const MemoryTabState& state,
                                          const std::filesystem::path& workspace);

// Drains the scan channel; a report is kept only when it is of the newest
// scan and the workspace it was started for.
void take_scan_results(MemoryTabState& state);
bool accept_scan_result(MemoryTabState& state, ConsolidationScanResult result);

// Forces a reload and a fresh scan on the next `ensure_memories_loaded`;
// results of the work already running are then dropped.
void invalidate_memory_tab(MemoryTabState& state);

// The reload's reading (a job's thread); `personal_root` is the personal
// brain's folder, none without one.
MemoryLists load_memory_lists(const std::filesystem::path& workspace,
                              const std::optional<std::filesystem::path>& personal_root);
// The knowledge figures over the active, non-event project memories.
void count_knowledge(const std::vector<MemoryRecord>& active, MemoryLists& lists);
// The newest `kRecentMaintenanceJobs` jobs by `updatedAt`, later first.
std::vector<MaintenanceJob> recent_maintenance_jobs(std::vector<MaintenanceJob> jobs);

// The lists of the scopes switched on, project, team, personal.
std::vector<const std::vector<MemoryRecord>*> enabled_memory_lists(const MemoryTabState& state);

// Substring match of the trimmed, ASCII-lower-cased query in the summary,
// text, tags or related files.
bool memory_matches_query(const MemoryRecord& record, std::string_view query);

// The tags of a comma-separated text, trimmed, empty pieces dropped.
std::vector<std::string> split_memory_tags(std::string_view text);

// Every row the tab's switches let through, headers before their cards.
std::vector<MemoryRow> build_memory_rows(const MemoryTabState& state, const MemoryHealthSets& health = {});
// How many of `total` rows are listed (the cap until the operator lifts it).
std::size_t listed_row_count(const MemoryTabState& state, std::size_t total);

// Distinct active, non-episode memory ids of the enabled lists.
std::size_t memory_knowledge_count(const MemoryTabState& state);
// Project memories per tier: Working, Durable, Episode, Dormant, Archived,
// Superseded.
std::array<std::size_t, 6> memory_tier_counts(const MemoryTabState& state);
// The scorecard's unproven and never-recalled ids (empty without one).
MemoryHealthSets memory_health_sets(const MemoryTabState& state);

// The rows, counts and health sets of this frame: rebuilt only when the
// lists, a switch, a filter or the search text moved since the last frame.
const MemoryFrameFigures& memory_frame_figures(MemoryTabState& state);

// The tidy: starts it (only from idle), its body on a job's thread, and
// the intake of its result (kept only for the newest tidy of `workspace`).
void start_tidy(MemoryTabState& state, const MemoryTabJobs& jobs, const std::filesystem::path& workspace);
void run_tidy_job(const std::filesystem::path& workspace, Sender<TidyResult> results,
                  const std::shared_ptr<Waker>& waker, std::uint64_t generation, const JobCancel& cancel);
void take_tidy_results(MemoryTabState& state, const std::filesystem::path& workspace);

// The team share: publishes the outbox on a job; every message that comes
// back is kept and reloads the tab.
void start_team_share(MemoryTabState& state, const MemoryTabJobs& jobs,
                      const std::filesystem::path& workspace);
void take_share_results(MemoryTabState& state);

// Rebuilds the scorecard on a job when the lists it was built from are not
// the ones loaded for `workspace`; the last one stays shown meanwhile.
void refresh_memory_scorecard(MemoryTabState& state, const MemoryTabJobs& jobs,
                              const std::filesystem::path& workspace);

struct ConsolidationHint {
  std::size_t duplicate_groups = 0;
  std::size_t to_supersede = 0;
  std::size_t unused_skills = 0;
  std::size_t review_count() const { return duplicate_groups + to_supersede + unused_skills; }
};
// Shown only when one count reaches 3 or they sum to 5.
std::optional<ConsolidationHint> consolidation_hint(const MemoryTabState& state);
std::string consolidation_hint_line(const ConsolidationHint& hint);

// Scope chips switched off, History on, kinds switched off.
std::size_t active_filter_count(const MemoryTabState& state);

}  // namespace mossvane
