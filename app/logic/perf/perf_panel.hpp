// The performance panel's rules: the trace snapshot it and the status bar
// read (rebuilt at most every 500 ms, only while tracing), the process's
// resident memory (read at most every 750 ms), the model the panel draws
// from above 55 % open and its compact report, the sizes of the panel
// docked and floating and of its button, and what its handle, button,
// attach grip and header do to the dock state.
//
// Interface thread only. Reading the memory is one small read of the
// kernel's own table for this process (no disk); nothing here fails: an
// unreadable reading shows "n/a".
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "perf/perf_dock.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

inline constexpr std::chrono::milliseconds kPerfSnapshotEvery{500};
inline constexpr std::chrono::milliseconds kPerfMemoryEvery{750};
// Above this eased open progress the panel has a model and samples; at or
// below it shows only "PERF".
inline constexpr float kPerfModelProgress = 0.55f;

// Rebuilds `snapshot` from `recorder` while tracing is on and 500 ms or
// more have passed since it was last rebuilt; otherwise it keeps what it
// has.
void refresh_perf_snapshot(PerfSnapshot& snapshot, const PerfRecorder& recorder,
                           std::chrono::steady_clock::time_point now);
// The same over the process's recorder and clock.
void refresh_perf_snapshot(PerfSnapshot& snapshot);

// "n/a" for none; from 2^30 bytes "{:.1} GB", from 2^20 "{:.0} MB", else
// "{:.0} KB".
std::string format_bytes(const std::optional<std::uint64_t>& bytes);

// Resident pages × page size from the text of /proc/self/statm; none when
// the text does not hold two numbers.
std::optional<std::uint64_t> resident_bytes_from_statm(const std::string& text, std::uint64_t page_size);
// The process's resident memory now.
std::optional<std::uint64_t> read_resident_memory();
// Reads it again when never read or 750 ms or more ago.
void refresh_memory_reading(PerfDock& dock, std::chrono::steady_clock::time_point now,
                            const std::function<std::optional<std::uint64_t>()>& read = read_resident_memory);

// The sizes other panels keep in memory, one entry per number the Retained
// state lines show (0 for panels that keep none of that kind).
struct RetainedStateCounts {
  std::uint64_t agent_turns = 0, fleet = 0, parked = 0, parked_runs = 0, runs = 0;
  std::uint64_t queues_prompts = 0, queues_steering = 0, queues_events = 0;
  std::uint64_t focused_turns = 0, focused_history = 0, focused_heights = 0;
  std::uint64_t scm_status_rev = 0, scm_coalesced = 0, scm_stale = 0;
  std::uint64_t scm_cache = 0, scm_diff_rows = 0, scm_change_rows = 0, scm_change_rows_more = 0;
  std::uint64_t scm_stats = 0, scm_avatars = 0;
  std::uint64_t scm_findings = 0, scm_finding_files = 0, scm_finding_hunks = 0;
  std::uint64_t editor_docs = 0, editor_recent = 0, editor_mermaid = 0, editor_md_blocks = 0;
  std::uint64_t board_campaigns = 0, board_quests = 0, board_quests_shown = 0, board_positions = 0;
  std::uint64_t board_containers = 0, board_avatars = 0, board_worktrees = 0;
  std::uint64_t board_live = 0, board_flashes = 0;
  std::uint64_t tree_cache = 0, tree_open = 0, tree_rows = 0, tree_rows_shown = 0;
  bool tree_all = false, tree_selected = false;
  std::uint64_t tree_flatten_hits = 0, tree_flatten_rebuilds = 0;
  std::uint64_t memory_project = 0, memory_team = 0, memory_global = 0, memory_rows = 0, memory_rows_more = 0;
  std::uint64_t memory_graph_nodes = 0, memory_graph_edges = 0, memory_filtered_nodes = 0,
                memory_filtered_edges = 0;
  bool memory_loading = false, memory_maintenance = false;
  std::uint64_t memory_query_chars = 0;
  std::uint64_t graph_nodes = 0, graph_edge_budget = 0, graph_paint_nodes = 0, graph_paint_edges = 0;
  std::uint64_t graph_cull_nodes = 0, graph_cull_edges = 0;
  bool graph_explore = false, graph_layout_running = false, graph_settled = false;
  float graph_zoom = 1.0f;
  std::uint64_t graph_filter_hits = 0, graph_filter_rebuilds = 0;
  bool graph_memory_all = false;
  std::uint64_t activity_live = 0, activity_drain = 0, activity_travelers = 0, activity_drops = 0;
  std::uint64_t activity_coalesced = 0, activity_expired = 0;
  std::uint64_t terminal_slots = 0, terminal_live = 0, terminal_raw_bytes = 0, terminal_jobs = 0;
};
// The thirteen lines of the Retained state section.
std::vector<std::string> retained_state_lines(const RetainedStateCounts& counts);

// What the window hands the panel each frame.
struct PerfPanelInputs {
  // The frame intervals in seconds, newest last (at most 120).
  const std::deque<float>* frame_times = nullptr;
  float fps = 0;
  float mean_frame_ms = 0;
  float worst_frame_ms = 0;
  float ui_build_ms = 0;
  bool active_run = false;
  RetainedStateCounts retained;
};

struct PerfPanelModel {
  std::vector<PerfSpanStat> spans;
  std::vector<PerfCounterStat> counters;
  bool trace_enabled = false;
  bool panel_only = false;
  std::uint64_t trace_frames = 0;
  float trace_p50_ms = 0, trace_p95_ms = 0, trace_p99_ms = 0;
  std::uint32_t slow_frames = 0, very_slow_frames = 0;
  std::optional<std::uint64_t> memory_bytes;
  float frame_p50_ms = 0, frame_p95_ms = 0, frame_p99_ms = 0;
  float fps = 0, mean_frame_ms = 0, worst_frame_ms = 0;
  float ui_build_ms = 0;
  std::string repaint_causes;
  bool repaint_pending = false;
  std::uint64_t frame = 0, pass = 0;
  bool focused = false, minimized = false, occluded = false;
  bool active_run = false;
  std::vector<std::string> retained_lines;
  std::string compact_report;
};

// The model from the dock's snapshot, memory reading and frame facts and
// the window's inputs (the history's percentiles in milliseconds, 0 when it
// is empty), with its compact report.
PerfPanelModel build_perf_panel_model(const PerfDock& dock, const PerfPanelInputs& inputs);
// The compact report copied by "Copy report".
std::string compact_perf_report(const PerfPanelModel& model);

// The mode badge's text: "sampling off", "sampling (panel)" or "trace env".
std::string perf_mode_badge(const PerfSnapshot& snapshot);

// The Why waking section's wake lines: the first 10 counters, the name
// padded to 20; none when there are none.
std::vector<std::string> perf_wake_lines(const std::vector<PerfCounterStat>& counters);
// The Hot spans section's span lines: the first 10 spans.
std::vector<std::string> perf_span_lines(const std::vector<PerfSpanStat>& spans);

// ---- sizes and places --------------------------------------------------

struct PerfPanelSize {
  float width = 0;
  float height = 0;
};
// Docked on `seam`, fully open.
PerfPanelSize perf_docked_size(const Rect& screen, const Rect& seam);
// The docked panel at eased progress `eased` and attach fraction: its
// rectangle and the attach point's height.
struct PerfDockedPlace {
  Rect rect;
  float anchor_y = 0;
};
PerfDockedPlace perf_docked_place(const Rect& screen, const Rect& seam, float fraction, float eased);
// Floating: the wanted popper size.
PerfPanelSize perf_popper_size(const Rect& screen);
// The button's corner: the stored one, else 84 from the right and 64 from
// the bottom of the screen.
Point perf_fab_origin(const PerfDock& dock, const Rect& screen);

// ---- what the controls do ----------------------------------------------

// The fraction as used and written: 0.72 when not finite, else 0.05..0.95.
float bounded_perf_fraction(float fraction);
// The status bar's chip: the handle stays shown, the panel opens or closes.
void toggle_performance_panel(PerfDock& dock);
// The handle or the seam button clicked without a drag.
void perf_handle_clicked(PerfDock& dock);
// The attach point dragged to a pointer at `y`: changes it (and returns
// true) only when it moves by more than 0.002.
bool drag_perf_attach_point(PerfDock& dock, const Rect& seam, float y);
// The header's Dock button: undocking a panel whose button was never placed
// puts the button 78 left of the handle and 15 above the attach point; the
// change is queued only when it differs from the current presentation.
void request_perf_attach(PerfDock& dock, bool attached, const Rect& screen,
                         const std::optional<Rect>& handle_rect, float anchor_y);
// The button released: near the seam it attaches at the drop height and
// opens (true: docked); elsewhere nothing changes here (false: the caller
// stores the button's place).
bool drop_perf_fab(PerfDock& dock, const Rect& fab, const Rect& seam, bool near_seam);
// At the start of the next frame: a queued change that differs is applied
// (attached takes it, open and shown become true); true when the layout is
// to be written into the settings.
bool apply_perf_attach_request(PerfDock& dock);
// The dock's layout written into the settings record.
void write_perf_layout(const PerfDock& dock, Settings& settings);

}  // namespace mossvane
