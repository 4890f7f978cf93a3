/*
 * Supplies the progress and usage dashboards with data, texts and geometry. Each snapshot is
 * computed by a background job and kept in a cache with the folder and file stamp it was made for;
 * every refresh first collects a finished job, then starts another if folder or stamp differ.
 * Callers get the last value for the same folder while a newer one is being computed. The
 * remaining functions turn report values into labels, column counts and chart rectangles and keep
 * no state.
 */
#include "main/dialogs/dashboards.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "brain/quest_store.hpp"
#include "brain/skill_stats.hpp"
#include "main/app.hpp"
#include "sessions/change_log.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Takes a finished job's result into the cache.
template <class T>
void take_result(StampedCache<T>& cache) {
  // The lock is held only for the move, so the interface thread never waits for a computation.
  // Root and stamp are those recorded when the job was started, not the current ones, so a file
  // changed meanwhile still counts as stale.
  if (!cache.pending) return;
  std::optional<T> done;
  {
    std::lock_guard lock(cache.pending->mutex);
    done = std::move(cache.pending->value);
  }
  if (!done) return;
  cache.root = cache.pending_root;
  cache.stamp = cache.pending_stamp;
  cache.value = std::move(done);
  cache.pending.reset();
}

// Returns null until a value for `root` exists. The pointer leads into the cache and is good only
// until a later refresh replaces the value.
template <class T>
const T* refresh(StampedCache<T>& cache, const fs::path& root, const std::optional<FileStamp>& stamp,
                 bool keep_without_stamps, const std::function<T(const fs::path&)>& compute,
                 const DashboardJobs& jobs) {
  take_result(cache);
  const bool same_root = cache.root == root;
  const bool fresh =
      same_root && cache.value && (cache.stamp == stamp || (keep_without_stamps && !cache.stamp && !stamp));
  // Without this test every frame would start another job while the first is running. A pending
  // job for another folder or stamp does not count and gets replaced; its slot lives on in the
  // job, and its result is dropped.
  const bool asked = cache.pending && cache.pending_root == root && cache.pending_stamp == stamp;
  if (!fresh && !asked) {
    auto slot = std::make_shared<typename StampedCache<T>::Slot>();
    // The job owns copies of all it uses and touches the slot, never the cache, so it may outlast
    // both this call and the cache's interest in it. The computation runs outside the lock.
    const bool started = jobs([slot, root, compute] {
      T value = compute(root);
      std::lock_guard lock(slot->mutex);
      slot->value = std::move(value);
    });
    // When no job could be started, `pending` stays as it was and the next refresh tries again.
    if (started) {
      cache.pending = std::move(slot);
      cache.pending_root = root;
      cache.pending_stamp = stamp;
    }
  }
  return same_root && cache.value ? &*cache.value : nullptr;
}

std::string one_decimal(double v, const char* suffix) { return fmt::format("{:.1f}{}", v, suffix); }

}  // namespace

// ---- cached snapshots ---------------------------------------------------------------------

std::optional<FileStamp> progress_stamp(const fs::path& root) {
  const fs::path brain = brain_dir(root);
  std::optional<FileStamp> newest;
  for (const fs::path& file : {change_log_path(root), quests_file_path(root), skill_stats_path(root),
                               brain / kAchievementsFileName}) {
    // A missing file is skipped, so the result is empty only when none of the four can be stamped.
    // A write to any of them makes it the newest and changes the combined stamp.
    if (auto s = read_file_stamp(file); s && (!newest || *s > *newest)) newest = s;
  }
  return newest;
}

// The returned function refers to `app` and must not outlive it. The job itself holds its own copy
// of the waker and asks for a repaint after finishing, because a result is only picked up by the
// next refresh.
DashboardJobs dashboard_jobs(App& app) {
  return [&app](std::function<void()> job) {
    return spawn_app_job(app, [job = std::move(job), waker = app.waker] {
      job();
      if (waker) waker->request_repaint();
    });
  };
}

std::optional<FileStamp> usage_stamp(const fs::path& root) {
  return read_file_stamp(run_telemetry_path(root));
}

const ProgressSnapshot* refresh_progress(ProgressCache& cache, const fs::path& root,
                                         const DashboardJobs& jobs) {
  return refresh<ProgressSnapshot>(cache, root, progress_stamp(root), false, achievement_progress, jobs);
}

const RunTelemetryReport* refresh_usage(UsageCache& cache, const fs::path& root, const DashboardJobs& jobs) {
  return refresh<RunTelemetryReport>(cache, root, usage_stamp(root), true, load_run_telemetry_report, jobs);
}

void apply_dashboard_requests(App& app) {
  DashboardHosts& hosts = app.window_services.dashboards;
  AgentPanel& panel = app.agent_panel;
  // The single `|` is deliberate: `||` would skip the second exchange when the first flag is set,
  // leaving that request to reopen the window on a later frame.
  if (std::exchange(hosts.open_usage_request, false) | std::exchange(panel.activity_request, false))
    hosts.usage_open = true;
  if (std::exchange(hosts.open_progress_request, false) | std::exchange(panel.progress_request, false))
    hosts.progress_open = true;
}

// ---- number formats -----------------------------------------------------------------------

std::string usage_count_text(std::uint64_t count) {
  if (count > 999'999) return one_decimal(static_cast<double>(count) / 1'000'000.0, "M");
  if (count > 999) return one_decimal(static_cast<double>(count) / 1'000.0, "K");
  return std::to_string(count);
}

// Keeps four-digit counts exact where the shorter form abbreviates: 9,999 stays "9999" here, and
// 10,000 becomes "10.0K".
std::string usage_count_text_wide(std::uint64_t count) {
  if (count > 999'999) return one_decimal(static_cast<double>(count) / 1'000'000.0, "M");
  if (count > 9'999) return one_decimal(static_cast<double>(count) / 1'000.0, "K");
  return std::to_string(count);
}

// Shows at most two units and cuts off the rest. 125,000 ms gives "2m 5s"; 3,725,000 ms leaves 125
// s after the hour and gives "1h 2m"; 3,659,000 ms leaves only 59 s and gives "1h".
std::string usage_duration_text(std::uint64_t ms) {
  const std::uint64_t s = ms / 1000;
  if (ms < 60'000) return fmt::format("{}s", s);
  if (ms < 3'600'000) {
    const std::uint64_t r = s % 60;
    return r == 0 ? fmt::format("{}m", ms / 60'000) : fmt::format("{}m {}s", ms / 60'000, r);
  }
  const std::uint64_t r = s % 3600;
  return r >= 60 ? fmt::format("{}h {}m", ms / 3'600'000, r / 60) : fmt::format("{}h", ms / 3'600'000);
}

// Smaller amounts get more decimals so that they do not vanish: 12.5 gives "$12.50", 1.5 gives
// "$1.500" and 0.0123 gives "$0.0123".
std::string usage_cost_text(double dollars) {
  if (dollars >= 10.0) return fmt::format("${:.2f}", dollars);
  if (dollars >= 1.0) return fmt::format("${:.3f}", dollars);
  return fmt::format("${:.4f}", dollars);
}

// Drops the year from a full date, so "2031-05-17" becomes "05-17"; shorter text is passed through
// as it is.
std::string short_day_label(std::string_view day) {
  if (day.size() >= 10) return std::string(day.substr(5));
  return std::string(day);
}

std::string day_streak_text(std::uint64_t days) {
  if (days == 0) return "-";
  if (days == 1) return "1 day";
  return fmt::format("{} days", days);
}

std::string usage_secondary_line(const RunTelemetryReport& r) {
  // The cache rate is already a percentage. Rounding it first sends halves away from zero, so 62.5
  // shows as 63 where formatting alone could choose the even 62.
  return fmt::format("{} active days \xC2\xB7 {} tokens \xC2\xB7 cache {:.0f}% \xC2\xB7 est. {}",
                     r.active_days, usage_count_text(r.tokens_total), std::round(r.cache_hit_pct),
                     usage_cost_text(r.cost_usd));
}

std::string usage_model_hover(const TelemetryModelRow& row) {
  return fmt::format("{}\n{} runs \xC2\xB7 {} tool moves\n{} focus\n{} tokens \xC2\xB7 {} est.", row.model,
                     row.runs, row.tool_calls, usage_duration_text(row.duration_ms),
                     usage_count_text(row.tokens_total), usage_cost_text(row.cost_usd));
}

std::string usage_day_hover(const TelemetryDayRow& day) {
  return fmt::format("{}\n{} runs \xC2\xB7 {} tool moves\n{} focus\n{} tokens", day.date, day.runs,
                     day.tool_calls, usage_duration_text(day.duration_ms),
                     usage_count_text(day.tokens_total));
}

std::string peak_reliability_text(float reliability) {
  // Reliability is a fraction, unlike the cache rate, so it is scaled by 100 first: 0.625 shows as
  // "63%".
  return fmt::format("{:.0f}%", std::round(static_cast<double>(reliability) * 100.0));
}

// ---- layout ---------------------------------------------------------------------------------

float progress_dialog_width(float w) { return std::clamp(w - 160.0f, 560.0f, 900.0f); }
// Leaves 220 for the rest of the window: a height of 800 gives 580, while anything under 540 stays
// at 320 and anything over 900 at 680.
float progress_scroll_height(float h) { return std::clamp(h - 220.0f, 320.0f, 680.0f); }
float usage_dialog_width(float w) { return std::clamp(w - 160.0f, 560.0f, 860.0f); }
float usage_scroll_height(float h) { return std::clamp(h - 220.0f, 320.0f, 640.0f); }

int progress_tile_columns(float available) {
  return std::clamp(static_cast<int>(std::floor(available / 136.0f)), 1, 8);
}

int achievement_card_columns(float available, int cards) {
  // The upper bound is kept at 1 or more because `std::clamp` needs its bounds in order, even with
  // no cards. A width of 700 has room for 3 columns, but two cards use only 2.
  return std::clamp(static_cast<int>(std::floor(available / 220.0f)), 1, std::max(cards, 1));
}

std::uint64_t chart_value(const TelemetryDayRow& day, ChartMeasure measure) {
  switch (measure) {
    case ChartMeasure::ToolMoves:
      return day.tool_calls;
    case ChartMeasure::Runs:
      return day.runs;
    case ChartMeasure::Tokens:
      return day.tokens_total;
    case ChartMeasure::None:
      break;
  }
  return 0;
}

// Takes the first measure, in this order, that is non-zero on some day, so runs are charted only
// when there were no tool moves at all. The largest day becomes the scale and its bar fills the
// band.
ChartBasis choose_chart_measure(const std::vector<TelemetryDayRow>& days) {
  for (ChartMeasure m : {ChartMeasure::ToolMoves, ChartMeasure::Runs, ChartMeasure::Tokens}) {
    std::uint64_t top = 0;
    for (const TelemetryDayRow& d : days) top = std::max(top, chart_value(d, m));
    if (top > 0) return ChartBasis{m, static_cast<double>(top), false};
  }
  return {};
}

std::string_view chart_caption(ChartMeasure measure) {
  switch (measure) {
    case ChartMeasure::ToolMoves:
      return "by tool moves";
    case ChartMeasure::Runs:
      return "by runs";
    case ChartMeasure::Tokens:
      return "by tokens";
    case ChartMeasure::None:
      break;
  }
  return "no activity";
}

ChartBars daily_chart_bars(const Rect& area, const std::vector<TelemetryDayRow>& days,
                           const ChartBasis& basis) {
  ChartBars out;
  const std::size_t n = days.size();
  // Also guards the division by `n` below.
  if (n == 0) return out;
  const float gap = 4.0f;
  // Gaps surround every bar, hence `n + 1` of them: 4 days in a width of 100 leave 80, so each bar
  // is 20 wide and they start at 4, 28, 52 and 76.
  const float w = std::max((area.width() - static_cast<float>(n + 1) * gap) / static_cast<float>(n), 3.0f);
  const float band_top = area.y0 + 10.0f;
  const float band_bottom = area.y1 - 22.0f;
  const float band = std::max(band_bottom - band_top, 0.0f);
  for (std::size_t k = 0; k < n; ++k) {
    const float x0 = area.x0 + gap + static_cast<float>(k) * (w + gap);
    const float x1 = std::min(x0 + w, area.x1 - gap);
    const std::uint64_t v = basis.no_activity ? 0 : chart_value(days[k], basis.measure);
    if (v > 0) {
      // Height is the day's share of the scale, with 4 as the least so that a tiny value stays
      // visible: 1 out of 1,000 in a band of 100 would be 0.1 high.
      const float h = std::max(static_cast<float>(static_cast<double>(v) * band / basis.scale), 4.0f);
      const Rect bar{x0, band_bottom - h, x1, band_bottom};
      out.bars.emplace_back(bar);
      out.slots.push_back(Rect{bar.x0 - 3, bar.y0 - 3, bar.x1 + 3, bar.y1 + 3});
    } else {
      // Both lists get one entry per day so that their indexes match `days`. A day without a value
      // has no bar, but its slot covers the full band.
      out.bars.emplace_back(std::nullopt);
      out.slots.push_back(Rect{x0, band_top, x1, band_bottom});
    }
  }
  return out;
}

Rgba achievement_tier_colour(std::uint64_t tiers_reached, Rgba weak, const SignalColours& signals) {
  switch (tiers_reached) {
    case 0:
      return weak;
    case 1:
      return signals.bronze;
    case 2:
      return signals.silver;
    default:
      return signals.gold;
  }
}

std::vector<ProgressTile> progress_tiles(const ProgressMetrics& s, const SignalColours& signals) {
  // Unpacked by position, so the order of the colours in `signals.tiles` decides which tile gets
  // which.
  const auto [work, growth, effort, memory] = signals.tiles;
  return {
      {"Changes shipped", std::to_string(s.changes_total), work},
      {"Features", std::to_string(s.features), growth},
      {"Fixes", std::to_string(s.fixes), effort},
      {"Missions done", std::to_string(s.missions_completed), work},
      {"Memories learned", std::to_string(s.memories), memory},
      {"Brain level", fmt::format("Lv {}", s.brain_level), growth},
      {"Day streak", std::to_string(s.day_streak), effort},
      {"Peak reliability", peak_reliability_text(s.peak_reliability), growth},
  };
}

std::string achievement_card_title(const AchievementProgress& row) {
  // The label is added only once a tier has been reached, so an untouched achievement shows its
  // bare title even if a label is set.
  if (row.tiers_reached >= 1 && !row.tier_label.empty()) return row.title + " " + row.tier_label;
  return row.title;
}

}  // namespace mossvane
