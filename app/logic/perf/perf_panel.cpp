/*
 * Builds the panel's dock state from the settings, keeps its readings fresh, computes its docked
 * and floating geometry and formats what it prints. The snapshot and the memory reading are
 * refreshed into their holders at limited rates, and build_perf_panel_model combines them with the
 * window's inputs. A change between docked and floating takes two steps: request_perf_attach or
 * drop_perf_fab sets pending_attach, then apply_perf_attach_request takes it and switches.
 * write_perf_layout carries the resulting layout back to the settings.
 */
#include "perf/perf_panel.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "dockable_overlay/dock_geometry.hpp"

namespace mossvane {

namespace {

const char* yes_no(bool v) { return v ? "yes" : "no"; }

}  // namespace

PerfDock build_perf_dock(const Settings& settings) {
  PerfDock dock;
  dock.attached = settings.performance_attached;
  dock.attach_fraction = bounded_perf_fraction(settings.performance_dock_anchor_y);
  // One coordinate that is not finite discards the whole position; fab_pos then stays empty and
  // perf_fab_origin falls back to the screen corner.
  if (const auto& pos = settings.performance_fab_pos;
      pos && std::isfinite((*pos)[0]) && std::isfinite((*pos)[1])) {
    dock.fab_pos = Point{(*pos)[0], (*pos)[1]};
  }
  // A tool the operator switched on keeps its handle out across restarts.
  dock.shown = settings.performance_dockable_enabled;
  return dock;
}

// Takes the recorder and the time as arguments, so the rate limit can be driven without the global
// recorder. With tracing off the last snapshot stays as it was.
void refresh_perf_snapshot(PerfSnapshot& snapshot, const PerfRecorder& recorder,
                           std::chrono::steady_clock::time_point now) {
  if (!perf_tracing_on()) return;
  // A snapshot never refreshed has no time and is taken at once; after that a new one waits until
  // kPerfSnapshotEvery has passed.
  if (snapshot.refreshed_at && now - *snapshot.refreshed_at < kPerfSnapshotEvery) return;
  // True only when the open panel is the reason for tracing; the Always mode wins over it.
  const bool panel_only = perf_trace_mode() != PerfTraceMode::Always && perf_panel_enabled();
  snapshot = recorder.snapshot(panel_only);
  // Must follow the assignment above, which replaces the whole snapshot including its time.
  snapshot.refreshed_at = now;
}

void refresh_perf_snapshot(PerfSnapshot& snapshot) {
  if (!perf_tracing_on()) return;  // no clock read while nothing is traced
  // The time comes from the recorder's own clock, so the snapshot's age is measured on the same
  // clock from one call to the next.
  const PerfRecorder& recorder = perf_recorder();
  refresh_perf_snapshot(snapshot, recorder, recorder.now());
}

// Units are powers of 1024 and the limits are compared as integers: exactly 1048576 bytes gives "1
// MB", one byte less gives "1024 KB" after rounding. Only the GB form keeps a decimal.
std::string format_bytes(const std::optional<std::uint64_t>& bytes) {
  if (!bytes) return "n/a";
  const auto b = static_cast<double>(*bytes);
  constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
  constexpr double kMiB = 1024.0 * 1024.0;
  if (*bytes >= (std::uint64_t{1} << 30)) return fmt::format("{:.1f} GB", b / kGiB);
  if (*bytes >= (std::uint64_t{1} << 20)) return fmt::format("{:.0f} MB", b / kMiB);
  return fmt::format("{:.0f} KB", b / 1024.0);
}

// The first two numbers of the text are page counts, and the second is the resident one. With
// "5000 1200 300" and 4096-byte pages the result is 1200 * 4096 = 4915200 bytes. Text without two
// readable numbers gives none.
std::optional<std::uint64_t> resident_bytes_from_statm(const std::string& text, std::uint64_t page_size) {
  std::istringstream in(text);
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  if (!(in >> size >> resident)) return std::nullopt;
  // A product that would overflow is held at the maximum instead of wrapping to a small figure.
  // The zero test keeps the division valid.
  if (page_size != 0 && resident > UINT64_MAX / page_size) return UINT64_MAX;
  return resident * page_size;
}

std::optional<std::uint64_t> read_resident_memory() {
  std::ifstream in("/proc/self/statm");
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const long page = ::sysconf(_SC_PAGESIZE);
  // sysconf returns -1 on failure, so a page size that is not positive is replaced by 4096.
  return resident_bytes_from_statm(text, page > 0 ? static_cast<std::uint64_t>(page) : 4096u);
}

// The reader is passed in, so a caller can supply its own source; an empty function counts as a
// failed read.
void refresh_memory_reading(PerfDock& dock, std::chrono::steady_clock::time_point now,
                            const std::function<std::optional<std::uint64_t>()>& read) {
  if (dock.memory && now - dock.memory->at < kPerfMemoryEvery) return;
  // A failed read is stored with its time too, so it replaces the old figure and is not retried
  // before kPerfMemoryEvery has passed.
  dock.memory = MemoryReading{read ? read() : std::nullopt, now};
}

// Each line is pushed whatever its counts, so a line keeps its index between calls. The
// placeholders take their arguments by position: reordering a label means reordering its arguments
// as well.
std::vector<std::string> retained_state_lines(const RetainedStateCounts& c) {
  std::vector<std::string> lines;
  lines.push_back(fmt::format("agent turns {} fleet {} parked {}/{} runs {} queues {}/{}/{}", c.agent_turns,
                              c.fleet, c.parked, c.parked_runs, c.runs, c.queues_prompts, c.queues_steering,
                              c.queues_events));
  lines.push_back(fmt::format("focused turns/history/heights {}/{}/{}", c.focused_turns, c.focused_history,
                              c.focused_heights));
  lines.push_back(
      fmt::format("SCM status rev {} coalesced {} stale {}", c.scm_status_rev, c.scm_coalesced, c.scm_stale));
  lines.push_back(fmt::format("SCM cache {} diff rows {} change rows {}/+{} stats {} avatars {}", c.scm_cache,
                              c.scm_diff_rows, c.scm_change_rows, c.scm_change_rows_more, c.scm_stats,
                              c.scm_avatars));
  lines.push_back(fmt::format("SCM review findings/files/hunks {}/{}/{}", c.scm_findings, c.scm_finding_files,
                              c.scm_finding_hunks));
  lines.push_back(fmt::format("editor docs {} recent {} mermaid {} md blocks {}", c.editor_docs,
                              c.editor_recent, c.editor_mermaid, c.editor_md_blocks));
  lines.push_back(fmt::format("board campaigns {} quests {}/{} pos {} containers {} avatars {} wts {}",
                              c.board_campaigns, c.board_quests, c.board_quests_shown, c.board_positions,
                              c.board_containers, c.board_avatars, c.board_worktrees));
  lines.push_back(fmt::format("board live/flashes {}/{}", c.board_live, c.board_flashes));
  lines.push_back(fmt::format("tree cache/open {}/{} rows {}/{} all={} selected {} flatten hit/rebuild {}/{}",
                              c.tree_cache, c.tree_open, c.tree_rows, c.tree_rows_shown, yes_no(c.tree_all),
                              yes_no(c.tree_selected), c.tree_flatten_hits, c.tree_flatten_rebuilds));
  lines.push_back(fmt::format(
      "memory records p/t/g {}/{}/{} rows {}/+{} graph raw {}/{} filtered {}/{} loading={} maintenance={} "
      "query={} chars",
      c.memory_project, c.memory_team, c.memory_global, c.memory_rows, c.memory_rows_more,
      c.memory_graph_nodes, c.memory_graph_edges, c.memory_filtered_nodes, c.memory_filtered_edges,
      yes_no(c.memory_loading), yes_no(c.memory_maintenance), c.memory_query_chars));
  lines.push_back(fmt::format(
      "graph nodes/edge-budget {}/{} paint n/e {}/{} cull n/e {}/{} mode={} layout={} settled={} zoom {:.2f} "
      "filter hit/rebuild {}/{} memory-all={}",
      c.graph_nodes, c.graph_edge_budget, c.graph_paint_nodes, c.graph_paint_edges, c.graph_cull_nodes,
      c.graph_cull_edges, c.graph_explore ? "explore" : "ambient",
      c.graph_layout_running ? "running" : "idle", yes_no(c.graph_settled), c.graph_zoom, c.graph_filter_hits,
      c.graph_filter_rebuilds, yes_no(c.graph_memory_all)));
  lines.push_back(
      fmt::format("memory activity live/drain {}/{} travelers {} drops {} coalesced {} expired-queued {}",
                  c.activity_live, c.activity_drain, c.activity_travelers, c.activity_drops,
                  c.activity_coalesced, c.activity_expired));
  lines.push_back(fmt::format("terminal slots/live {}/{} raw {}B jobs {}", c.terminal_slots, c.terminal_live,
                              c.terminal_raw_bytes, c.terminal_jobs));
  return lines;
}

// Two sets of percentiles stay apart here: the trace ones come from the recorder's snapshot, the
// frame ones are computed from the window's frame times.
PerfPanelModel build_perf_panel_model(const PerfDock& dock, const PerfPanelInputs& in) {
  PerfPanelModel m;
  const PerfSnapshot& s = dock.snapshot;
  m.spans = s.spans;
  m.counters = s.counters;
  m.trace_enabled = s.trace_enabled;
  m.panel_only = s.panel_only;
  m.trace_frames = s.frame_samples;
  m.trace_p50_ms = s.frame_p50_ms;
  m.trace_p95_ms = s.frame_p95_ms;
  m.trace_p99_ms = s.frame_p99_ms;
  m.slow_frames = s.slow_frames;
  m.very_slow_frames = s.very_slow_frames;
  if (dock.memory) m.memory_bytes = dock.memory->bytes;
  // With no frame times the three percentiles keep the model's initial values.
  if (in.frame_times && !in.frame_times->empty()) {
    std::vector<float> ms;
    ms.reserve(in.frame_times->size());
    // Frame times arrive in seconds: 0.016 becomes 16 ms.
    for (const float t : *in.frame_times) ms.push_back(t * 1000.0f);
    m.frame_p50_ms = sample_percentile(ms, 0.5f);
    m.frame_p95_ms = sample_percentile(ms, 0.95f);
    m.frame_p99_ms = sample_percentile(ms, 0.99f);
  }
  m.fps = in.fps;
  m.mean_frame_ms = in.mean_frame_ms;
  m.worst_frame_ms = in.worst_frame_ms;
  m.ui_build_ms = in.ui_build_ms;
  m.repaint_causes = format_repaint_causes(dock.facts.causes);
  m.repaint_pending = dock.facts.repaint_pending;
  m.frame = dock.facts.frame;
  m.pass = dock.facts.pass;
  m.focused = dock.facts.focused;
  m.minimized = dock.facts.minimized;
  m.occluded = dock.facts.occluded;
  m.active_run = in.active_run;
  m.retained_lines = retained_state_lines(in.retained);
  // Has to come last, because the report is formatted from the fields filled above.
  m.compact_report = compact_perf_report(m);
  return m;
}

// Works from the model alone, so its figures match the panel's. Long lists are cut to the first 8
// counters and first 10 spans, in the order the model holds them.
std::string compact_perf_report(const PerfPanelModel& m) {
  std::string wakes;
  for (std::size_t i = 0; i < m.counters.size() && i < 8; ++i) {
    if (i > 0) wakes += ", ";
    wakes += fmt::format("{}={}", m.counters[i].name, m.counters[i].value);
  }
  if (wakes.empty()) wakes = "none";
  std::string hot;
  for (std::size_t i = 0; i < m.spans.size() && i < 10; ++i) {
    const PerfSpanStat& s = m.spans[i];
    if (i > 0) hot += "\n";
    hot += fmt::format("{} p50 {:.1f} p95 {:.1f} max {:.1f} ms n={}", s.name, s.p50_ms, s.p95_ms, s.max_ms,
                       s.count);
  }
  // An empty span list has two meanings, told apart by whether tracing was on when the snapshot
  // was taken.
  if (hot.empty()) {
    hot = m.trace_enabled ? "(waiting for samples \xE2\x80\x94 keep the panel open a second)"
                          : "(sampling off)";
  }
#ifdef NDEBUG
  constexpr const char* kBuild = "optimized";
#else
  constexpr const char* kBuild = "debug";
#endif
  return fmt::format(
      "Mossvane performance\nbuild {}\nactive run {}\nFPS {:.1f}\nframe {:.2f} ms (worst {:.1f})\n"
      "p50/p95/p99 {:.1f}/{:.1f}/{:.1f} ms\nUI build {:.2f} ms\nmemory {}\nrepaint causes: [{}]\n"
      "wake events: {}\nviewport focused={} minimized={} occluded={}\n"
      "trace enabled={} debug_always={} session_only={} frames={} slow16={} slow33={}\nhot spans:\n{}",
      kBuild, yes_no(m.active_run), m.fps, m.mean_frame_ms, m.worst_frame_ms, m.frame_p50_ms, m.frame_p95_ms,
      m.frame_p99_ms, m.ui_build_ms, format_bytes(m.memory_bytes), m.repaint_causes, wakes, m.focused,
      m.minimized, m.occluded, m.trace_enabled, false, m.panel_only, m.trace_frames, m.slow_frames,
      m.very_slow_frames, hot);
}

std::string perf_mode_badge(const PerfSnapshot& snapshot) {
  if (!snapshot.trace_enabled) return "sampling off";
  return snapshot.panel_only ? "sampling (panel)" : "trace env";
}

std::vector<std::string> perf_wake_lines(const std::vector<PerfCounterStat>& counters) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < counters.size() && i < 10; ++i) {
    // Names are padded to 20 columns so the values line up; a longer name is not cut and pushes
    // its value right.
    out.push_back(fmt::format("{:<20} {}", counters[i].name, counters[i].value));
  }
  return out;
}

std::vector<std::string> perf_span_lines(const std::vector<PerfSpanStat>& spans) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < spans.size() && i < 10; ++i) {
    const PerfSpanStat& s = spans[i];
    out.push_back(fmt::format("{:<22} p50 {:>5.1f} p95 {:>5.1f} max {:>5.1f} n={}", s.name, s.p50_ms,
                              s.p95_ms, s.max_ms, s.count));
  }
  return out;
}

// Each side is a share of the space held between a minimum and a maximum, then capped by the room
// available. With a 1600 by 1000 screen starting at 0 and a 900 high seam at x 1200, the width is
// 1312 cut to 500 and the height is 522. With the seam at x 400 the cap of 380 sets the width; the
// caps themselves never fall below 280 and 260.
PerfPanelSize perf_docked_size(const Rect& screen, const Rect& seam) {
  const float w = std::min(std::min(std::max(0.82f * screen.width(), 360.0f), 500.0f),
                           std::max(seam.x0 - screen.x0 - 20.0f, 280.0f));
  const float h = std::min(std::min(std::max(0.58f * seam.height(), 260.0f), 600.0f),
                           std::max(0.72f * screen.height(), 260.0f));
  return PerfPanelSize{w, h};
}

// Grows the panel with eased, from 0 closed to 1 full. For a full size of 500 by 522, eased 0
// gives 48 by about 287, 0.5 gives 250 by about 405, and 1 gives the full size.
PerfDockedPlace perf_docked_place(const Rect& screen, const Rect& seam, float fraction, float eased) {
  const float f = bounded_perf_fraction(fraction);
  const PerfPanelSize full = perf_docked_size(screen, seam);
  const float e = std::clamp(eased, 0.0f, 1.0f);
  // The 48 floor keeps a strip visible at the start, and its inner min stops the floor from
  // exceeding the full width.
  const float w = std::max(e * full.width, std::min(full.width, 48.0f));
  const float h = std::max((0.45f * e + 0.55f) * full.height, 80.0f);
  const DockTop top = dock_top_at_anchor(seam.y0, seam.y1, f, h);
  // The right edge sits kDockSeamGap left of the seam, unless that would put the left edge within
  // 8 of the screen's; then the panel shifts right.
  const float left = std::max(seam.x0 - w - kDockSeamGap, screen.x0 + 8.0f);
  PerfDockedPlace place;
  place.rect = Rect{left, top.top, left + w, top.top + h};
  // The anchor depends on the seam and fraction alone, so it holds still while the panel grows. A
  // seam from 50 to 950 with fraction 0.72 gives 698.
  place.anchor_y = seam.y0 + std::min(f, 1.0f) * (seam.y1 - seam.y0);
  return place;
}

// Uses the docked panel's width limits but no seam, and takes its height from the screen.
PerfPanelSize perf_popper_size(const Rect& screen) {
  return PerfPanelSize{std::min(std::max(0.82f * screen.width(), 360.0f), 500.0f),
                       std::min(std::max(0.72f * screen.height(), 330.0f), 600.0f)};
}

Point perf_fab_origin(const PerfDock& dock, const Rect& screen) {
  if (dock.fab_pos) return *dock.fab_pos;
  // On a 1600 by 1000 screen starting at 0 this is (1516, 936): the button's size plus margins of
  // 16 and 34, measured from the bottom right corner.
  return Point{screen.x1 - kPerfFabWidth - 16.0f, screen.y1 - kPerfFabHeight - 34.0f};
}

float bounded_perf_fraction(float fraction) {
  return bounded_attach_fraction(fraction, kPerfDefaultFraction);
}

// Raises shown even when the click closes the panel, so the button or handle remains to reopen it.
void toggle_performance_panel(PerfDock& dock) {
  dock.shown = true;
  dock.open = !dock.open;
}

void perf_handle_clicked(PerfDock& dock) {
  if (dock.open) {
    dock.open = false;
    return;
  }
  dock.open = true;
  dock.shown = true;
}

bool drag_perf_attach_point(PerfDock& dock, const Rect& seam, float y) {
  const float f = attach_fraction_at(seam, y, kPerfDefaultFraction);
  // Moves of 0.002 or less are ignored, so a return of true marks a change worth keeping. Written
  // as a negated greater-than, the test also rejects NaN.
  if (!(std::fabs(f - bounded_perf_fraction(dock.attach_fraction)) > 0.002f)) return false;
  dock.attach_fraction = f;
  return true;
}

void request_perf_attach(PerfDock& dock, bool attached, const Rect& screen,
                         const std::optional<Rect>& handle_rect, float anchor_y) {
  // The first time the panel floats, its button needs a place, so one is derived from the handle;
  // a position already held is left alone.
  if (!attached && !dock.fab_pos) {
    const float handle_left = handle_rect ? handle_rect->x0 : screen.x1 - kSeamHandleWidth;
    // The 78 is the button's width of 68 plus a gap of 10, and 15 is half its height. A handle at
    // x 1580 with anchor 698 asks for (1502, 683) before clamping.
    dock.fab_pos = clamp_fab_position(screen, handle_left - 78.0f, anchor_y - 15.0f);
  }
  // The switch itself is left to apply_perf_attach_request, so the presentation does not change
  // midway through a frame.
  if (attached != dock.attached) dock.pending_attach = attached;
}

bool drop_perf_fab(PerfDock& dock, const Rect& fab, const Rect& seam, bool near_seam) {
  if (!near_seam || seam.empty()) return false;
  // The button's vertical centre picks the point: a button from 600 to 630 attaches at 615.
  dock.attach_fraction = attach_fraction_at(seam, (fab.y0 + fab.y1) * 0.5f, kPerfDefaultFraction);
  dock.pending_attach = true;
  dock.open = true;
  return true;
}

bool apply_perf_attach_request(PerfDock& dock) {
  // Taking the request also clears it, so it acts once even when it asks for the presentation
  // already in force.
  const std::optional<bool> wanted = std::exchange(dock.pending_attach, std::nullopt);
  if (!wanted || *wanted == dock.attached) return false;
  dock.attached = *wanted;
  // A switched panel is opened and shown, so it cannot vanish in the move. The return value tells
  // the caller that the presentation changed.
  dock.open = true;
  dock.shown = true;
  return true;
}

void write_perf_layout(const PerfDock& dock, Settings& settings) {
  settings.performance_attached = dock.attached;
  settings.performance_dock_anchor_y = bounded_perf_fraction(dock.attach_fraction);
  // Without a position the setting keeps its former value rather than being erased.
  if (dock.fab_pos) settings.performance_fab_pos = FabPos{dock.fab_pos->x, dock.fab_pos->y};
}

}  // namespace mossvane
