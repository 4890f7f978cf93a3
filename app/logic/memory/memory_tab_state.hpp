// The Memory tab's record: the workspace's project, team and personal
// memories as last loaded, the figures derived from them, the tab's
// switches and the bookkeeping of its background work (the reload, the
// consolidation scan, the recent maintenance jobs).
//
// Interface thread only. Everything that reads a store runs as a job whose
// result, tagged with the workspace and a generation, lands in the logic
// pass; the last lists stay shown meanwhile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "brain/consolidate.hpp"
#include "brain/jobs.hpp"
#include "brain/scheduler.hpp"
#include "brain/scorecard.hpp"
#include "brain/team_promotion.hpp"
#include "memory/memory_centre_state.hpp"
#include "memory/record.hpp"
#include "project_init/project_init.hpp"
#include "services/file_stamp.hpp"

namespace mossvane {

// Display order of the kind switches: LESSON, FACT, WARNING, HANDOFF,
// SKILL, OPEN-Q, DEFERRED, EVENT.
inline constexpr std::array<MemoryKind, 8> kMemoryKindDisplayOrder = {
    MemoryKind::Lesson, MemoryKind::Fact,         MemoryKind::Warning,  MemoryKind::Handoff,
    MemoryKind::Skill,  MemoryKind::OpenQuestion, MemoryKind::Deferred, MemoryKind::Event};

struct MostRecalledMemory {
  std::string id;
  MemoryKind kind = MemoryKind::Lesson;
  std::string label;
  std::uint32_t recall_count = 0;
};

// One reload's result, read by a job.
struct MemoryLists {
  std::vector<MemoryRecord> project;
  // The search's terms of each project memory, read with them.
  std::vector<std::vector<std::string>> project_terms;
  std::vector<MemoryRecord> team;
  std::vector<MemoryRecord> personal;
  std::size_t outbox_count = 0;
  std::vector<std::pair<MemoryKind, std::size_t>> kind_counts;
  std::vector<MostRecalledMemory> most_recalled;
  std::size_t active_knowledge_count = 0;
  std::size_t personal_knowledge_count = 0;
  std::size_t skill_count = 0;
};

// A finished tidy's report line, for the workspace and tidy it ran for.
struct TidyResult {
  std::filesystem::path workspace;
  std::string line;
  std::uint64_t generation = 0;
};

// The Remember dialog: what is typed survives closing unless a save
// succeeded.
struct RememberForm {
  MemoryKind kind = MemoryKind::Fact;
  std::string text;
  std::string tags;
  std::optional<std::string> error;
  bool close_requested = false;
  bool saving = false;
};

enum class MemoryScope : std::uint8_t { Project, Team, Personal };

// Whether a workspace was set up for the agents and, when not, whether it
// looks new (what the start offer says), as a job last read them.
struct ProjectSetupFacts {
  std::filesystem::path workspace;
  bool initialized = false;
  bool looks_new = false;
};

struct MemoryRow {
  std::string header;  // set for a section header
  MemoryScope scope = MemoryScope::Project;
  const MemoryRecord* record = nullptr;  // set for a card
  bool is_header() const { return record == nullptr; }
};

// Health cohorts the project rows may be filtered to (from the scorecard).
struct MemoryHealthSets {
  std::vector<std::string> unproven;
  std::vector<std::string> never_recalled;
};

// What the rows and counts of a frame were derived from: the lists (the
// reload that filled them, where they live and how long they are) and
// every switch, filter and text that chooses the rows.
struct MemoryRowsKey {
  std::uint64_t lists_loaded = 0;
  const MemoryRecord* project = nullptr;
  std::size_t project_size = 0;
  const MemoryRecord* team = nullptr;
  std::size_t team_size = 0;
  const MemoryRecord* personal = nullptr;
  std::size_t personal_size = 0;
  bool project_on = true;
  bool team_on = true;
  bool personal_on = true;
  std::array<bool, 8> kind_visible{};
  bool history = false;
  bool advanced = false;
  bool unproven_filter = false;
  bool never_recalled_filter = false;
  std::string search_text;
  std::uint64_t scorecards_taken = 0;
  bool operator==(const MemoryRowsKey&) const = default;
};

// The tab's derived figures, kept until their key moves, so a frame that
// changes nothing neither searches nor counts again.
struct MemoryFrameFigures {
  std::optional<MemoryRowsKey> key;
  // The counts depend on the lists and scopes only (not on the search).
  std::optional<MemoryRowsKey> counts_key;
  std::vector<MemoryRow> rows;
  MemoryHealthSets health;
  std::size_t knowledge_count = 0;
  // Working, Durable, Episode, Dormant, Archived, Superseded.
  std::array<std::size_t, 6> tier_counts{};
  std::uint64_t builds = 0;
};

struct MemoryTabState {
  // Defined in memory_tab.cpp, so the many members' construction and
  // destruction are compiled there once rather than in every file that
  // holds the tab.
  MemoryTabState();
  ~MemoryTabState();
  MemoryTabState(MemoryTabState&&) noexcept;

  // Loaded data.
  std::optional<std::filesystem::path> loaded_workspace;
  std::optional<std::uint64_t> corpus_hash;
  std::optional<FileStamp> memories_stamp;
  std::vector<MemoryRecord> project_memories;
  // The search's terms of each project memory (built by the reload's job).
  std::vector<std::vector<std::string>> project_terms;
  std::vector<MemoryRecord> team_memories;
  std::vector<MemoryRecord> personal_memories;
  std::size_t outbox_count = 0;
  std::optional<std::vector<std::pair<MemoryKind, std::size_t>>> kind_counts;
  std::vector<MostRecalledMemory> most_recalled;
  std::size_t active_knowledge_count = 0;
  std::size_t personal_knowledge_count = 0;
  std::size_t skill_count = 0;
  std::optional<std::string> selected_memory_id;

  // Scopes, filters and switches.
  bool project_on = true;
  bool team_on = true;
  bool personal_on = true;
  std::array<bool, 8> kind_visible = {true, true, true, true, true, true, true, true};
  bool history = false;
  bool advanced = false;
  bool filter_panel_open = false;
  bool unproven_filter = false;
  bool never_recalled_filter = false;
  std::string search_text;
  bool show_all_rows = false;
  bool review_requested = false;
  bool project_start_requested = false;
  std::optional<std::string> status_text;
  // The start offer's facts, read by a job and drawn from here; the folder
  // listing's cache travels with the job and comes back with its result.
  std::optional<ProjectSetupFacts> project_setup;
  std::optional<std::filesystem::path> project_setup_pending;
  std::optional<double> project_setup_read_at;  // interface clock, when asked
  LooksNewCache new_project_cache;

  // The reload job in flight: its workspace and generation (a result of
  // another generation or workspace is dropped).
  std::uint64_t reload_generation = 0;
  std::optional<std::filesystem::path> reload_pending;
  // Reloads that replaced the lists, and checks that found them current.
  std::uint64_t lists_loaded = 0;
  std::uint64_t reloads_started = 0;

  // Consolidation scan.
  std::uint64_t scan_generation = 0;
  JobCancel scan_cancel = make_job_cancel();
  std::optional<std::filesystem::path> scan_pending;
  std::optional<ConsolidationScan> consolidation_report;
  Channel<ConsolidationScanResult> scan_results = make_channel<ConsolidationScanResult>();

  // Recent maintenance jobs, newest first.
  std::vector<MaintenanceJob> recent_jobs;
  std::optional<FileStamp> jobs_stamp;
  std::optional<FileStamp> jobs_pending_stamp;
  bool jobs_pending = false;

  // A frame's actions being carried out by their job.
  bool actions_running = false;
  std::optional<TeamPromotionPlan> team_promotion_preview;
  std::optional<std::string> last_undo_line;

  // The tidy (started by the Consolidate button).
  bool tidy_running = false;
  std::optional<std::string> last_tidy_result;
  std::uint64_t tidy_generation = 0;
  JobCancel tidy_cancel = make_job_cancel();
  Channel<TidyResult> tidy_results = make_channel<TidyResult>();

  // The team share (publishing the outbox).
  bool sharing = false;
  std::optional<std::string> last_share_message;
  Channel<std::string> share_results = make_channel<std::string>();

  // The scorecard, built by a job from the lists of one reload
  // (`lists_loaded`); none for the workspace forces a rebuild.
  std::optional<MemoryScorecardReport> scorecard;
  std::optional<std::filesystem::path> scorecard_workspace;
  // The workspace the kept scorecard describes (it stays shown while the
  // next one is built).
  std::optional<std::filesystem::path> scorecard_of;
  std::uint64_t scorecard_lists = 0;
  std::uint64_t scorecard_generation = 0;
  bool scorecard_pending = false;
  std::uint64_t scorecards_taken = 0;

  // A memory some panel asked to open in the detail window; the window's
  // host takes it.
  std::optional<std::string> detail_request;

  RememberForm remember;
  MemoryFrameFigures figures;

  MemoryCentreState centre;
};

}  // namespace mossvane
