// What the Progress and Activity dialogs draw from, without drawing: the
// caches of their snapshots (computed on a job whenever the files behind
// them change, the last one shown meanwhile), the number formats, the
// layout maths (dialog sizes, tile and card columns, the daily chart's
// measure and bars) and the tier colours.
//
// Threads: the interface thread; the snapshots are computed on workers.
// Nothing fails: unreadable files give empty snapshots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/achievements.hpp"
#include "main/frame/frame_layout.hpp"
#include "main/frame/frame_state.hpp"
#include "sessions/run_telemetry.hpp"
#include "theme/colour.hpp"
#include "theme/theme.hpp"

namespace mossvane {

// ---- cached snapshots ---------------------------------------------------------------

// Runs a job on a worker (and wakes the window when it is done); false
// when it could not start.
using DashboardJobs = std::function<bool(std::function<void()> job)>;

struct App;
// The application's job runtime, with a repaint when a job is done.
DashboardJobs dashboard_jobs(App& app);

// A value computed from the files of a workspace, kept with the stamp of
// those files; a new stamp or root starts one job, whose result replaces
// the value once it is back.
template <class T>
struct StampedCache {
  struct Slot {
    std::mutex mutex;
    std::optional<T> value;
  };
  std::optional<std::filesystem::path> root;
  std::optional<T> value;
  std::optional<FileStamp> stamp;
  // The job on its way: what it was started for, and where it leaves its
  // result.
  std::optional<std::filesystem::path> pending_root;
  std::optional<FileStamp> pending_stamp;
  std::shared_ptr<Slot> pending;
};

// The last snapshot of the workspace's achievements (changes.jsonl,
// quests.json, skills.json and achievements.json).
using ProgressCache = StampedCache<ProgressSnapshot>;
// The last summary of run-telemetry.jsonl.
using UsageCache = StampedCache<RunTelemetryReport>;

// The newest modification time among the four progress files; none when
// none can be read.
std::optional<FileStamp> progress_stamp(const std::filesystem::path& root);
std::optional<FileStamp> usage_stamp(const std::filesystem::path& root);

// The snapshot to show for `root` (none before the first one is back), a
// job started when the files changed. The usage summary keeps its cache
// when both the old and the new stamp are missing.
const ProgressSnapshot* refresh_progress(ProgressCache& cache, const std::filesystem::path& root,
                                         const DashboardJobs& jobs);
const RunTelemetryReport* refresh_usage(UsageCache& cache, const std::filesystem::path& root,
                                        const DashboardJobs& jobs);

// The dashboards' one-shot open requests (the window's own and the agent
// panel's menu) become open dialogs, once per frame after the dialogs are
// drawn.
void apply_dashboard_requests(App& app);

// ---- number formats -----------------------------------------------------------------

std::string usage_count_text(std::uint64_t count);       // 999, 1.0K, 2.5M
std::string usage_count_text_wide(std::uint64_t count);  // 9999, 10.0K
std::string usage_duration_text(std::uint64_t ms);       // 59s, 1m 1s, 1h 1m
std::string usage_cost_text(double dollars);             // $10.00, $1.000, $0.5000
std::string short_day_label(std::string_view day);       // 2025-03-04 -> 03-04
// "-", "1 day", "5 days".
std::string day_streak_text(std::uint64_t days);
// "5 active days · 12.3K tokens · cache 41% · est. $0.1234"
std::string usage_secondary_line(const RunTelemetryReport& report);
// A model row's hover text (four lines).
std::string usage_model_hover(const TelemetryModelRow& row);
// A day's hover text (four lines).
std::string usage_day_hover(const TelemetryDayRow& day);
// "87%" of a reliability in 0..1.
std::string peak_reliability_text(float reliability);

// ---- layout -------------------------------------------------------------------------

// Dialog widths from the window's, and the scroll areas' maximum heights.
float progress_dialog_width(float window_width);                 // 560..900
float progress_scroll_height(float window_height);               // 320..680
float usage_dialog_width(float window_width);                    // 560..860
float usage_scroll_height(float window_height);                  // 320..640
int progress_tile_columns(float available_width);                // 1..8, 136 points each
int achievement_card_columns(float available_width, int cards);  // 1..cards, 220 points each

// What the daily chart plots: the first of tool moves, runs and tokens that
// is above 0 on some day, scaled to its largest value; none: "no activity"
// with scale 1.
enum class ChartMeasure : std::uint8_t { ToolMoves, Runs, Tokens, None };
struct ChartBasis {
  ChartMeasure measure = ChartMeasure::None;
  double scale = 1.0;
  bool no_activity = true;
};
ChartBasis choose_chart_measure(const std::vector<TelemetryDayRow>& days);
std::string_view chart_caption(ChartMeasure measure);  // "by tool moves", ..., "no activity"
std::uint64_t chart_value(const TelemetryDayRow& day, ChartMeasure measure);

// The bars of the chart in `area`: one slot per day, a bar only for a
// value above 0 (at least 4 points high) standing on the plot band's
// bottom. `slots` has one rectangle per day (the hover area: the bar grown
// by 3 points, or its empty column).
struct ChartBars {
  std::vector<std::optional<Rect>> bars;
  std::vector<Rect> slots;
};
ChartBars daily_chart_bars(const Rect& area, const std::vector<TelemetryDayRow>& days,
                           const ChartBasis& basis);

// The tier colour of an achievement card: `weak` for none, then the
// theme's bronze, silver and gold.
Rgba achievement_tier_colour(std::uint64_t tiers_reached, Rgba weak, const SignalColours& signals);

// The eight stat tiles of the Progress dialog: label, value and colour.
struct ProgressTile {
  std::string_view label;
  std::string value;
  Rgba colour;
};
std::vector<ProgressTile> progress_tiles(const ProgressMetrics& stats, const SignalColours& signals);

// "Shipwright II", or the title alone without a tier (or without a label).
std::string achievement_card_title(const AchievementProgress& row);

}  // namespace mossvane
