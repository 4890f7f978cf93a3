// The dashboards' numbers, layout maths and snapshot caches: formats at
// their edges, a run's estimated cost, tile and card columns at their
// breakpoints, the chart's measure and bars, and caches that recompute on
// a job only when the files behind them change.
#include "main/dialogs/dashboards.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "providers/model_catalog.hpp"
#include "sessions/change_log.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

TEST(DashboardFormats, CountsDurationsCostsAndDays) {
  // 999,999 still reads as thousands, "1000.0K": the unit follows the count itself and changes
  // only at a full million, not when the rounded text reaches 1000.
  const std::pair<std::uint64_t, const char*> counts[] = {
      {0, "0"},           {999, "999"},         {1000, "1.0K"},
      {12'345, "12.3K"},  {999'999, "1000.0K"}, {1'000'000, "1.0M"},
      {2'500'000, "2.5M"}};
  for (const auto& [n, text] : counts) EXPECT_EQ(usage_count_text(n), text) << n;
  // The wide form keeps plain digits up to 9,999, so its first K value is 10.0K, where the short
  // form already switches at 1,000.
  const std::pair<std::uint64_t, const char*> wide[] = {
      {9'999, "9999"}, {10'000, "10.0K"}, {1'000'000, "1.0M"}};
  for (const auto& [n, text] : wide) EXPECT_EQ(usage_count_text_wide(n), text) << n;
  // Durations are cut, never rounded: 59,999 ms is 59s. A zero second part is left out, and from
  // one hour on the seconds go too, so 3,659,000 ms (1h 0m 59s) reads "1h".
  const std::pair<std::uint64_t, const char*> durations[] = {
      {0, "0s"},         {59'999, "59s"},   {60'000, "1m"},      {61'000, "1m 1s"}, {3'599'999, "59m 59s"},
      {3'600'000, "1h"}, {3'659'000, "1h"}, {3'660'000, "1h 1m"}};
  for (const auto& [ms, text] : durations) EXPECT_EQ(usage_duration_text(ms), text) << ms;
  // The decimals grow as the amount shrinks: two from $10, three from $1, and four below that,
  // zero and negative amounts included.
  const std::pair<double, const char*> costs[] = {{10, "$10.00"},   {9.99, "$9.990"}, {1, "$1.000"},
                                                  {0.5, "$0.5000"}, {0, "$0.0000"},   {-1, "$-1.0000"}};
  for (const auto& [d, text] : costs) EXPECT_EQ(usage_cost_text(d), text) << d;
  EXPECT_EQ(short_day_label("2025-03-04"), "03-04");
  // A day without its padded zeros is not in the form the label cuts, so it comes back whole.
  EXPECT_EQ(short_day_label("2025-3-4"), "2025-3-4");
  EXPECT_EQ(day_streak_text(0), "-");
  EXPECT_EQ(day_streak_text(1), "1 day");
  EXPECT_EQ(day_streak_text(5), "5 days");
  EXPECT_EQ(peak_reliability_text(0.874f), "87%");
  EXPECT_EQ(peak_reliability_text(0.996f), "100%");
  EXPECT_EQ(peak_reliability_text(0.0f), "0%");
}

TEST(DashboardFormats, ARunsEstimatedCost) {
  // 1,000 in (400 of them cached) and 100 out at $3 / $15 per million.
  const std::optional<ModelPrices> prices = model_token_prices("claude-sonnet-4");
  // The catalogue's prices are pinned first, so a price change stops the test here instead of
  // showing up as a wrong sum below.
  ASSERT_TRUE(prices);
  ASSERT_EQ(prices->input, 3.0);
  ASSERT_EQ(prices->output, 15.0);
  RunTelemetry r;
  r.ts = "2026-03-10T10:00:00Z";
  r.model = "claude-sonnet-4";
  r.tokens_in = 1000;
  r.cache_read = 400;
  r.tokens_out = 100;
  r.tokens_total = 1100;
  const RunTelemetryReport report =
      build_run_telemetry_report({r}, std::chrono::sys_days(std::chrono::year(2026) / 3 / 10));
  // The 600 uncached tokens cost 0.0018 at $3 per million, the 400 cached ones 0.00012 at a tenth
  // of that, and the 100 out 0.0015 at $15: together 0.00342.
  EXPECT_NEAR(report.cost_usd, 0.00342, 1e-12);
  EXPECT_EQ(usage_cost_text(report.cost_usd), "$0.0034");
  // The cache share is cached over input tokens, 400 of 1,000. The escaped bytes are the UTF-8
  // middle dot.
  EXPECT_EQ(usage_secondary_line(report),
            "1 active days \xC2\xB7 1.1K tokens \xC2\xB7 cache 40% \xC2\xB7 est. $0.0034");
  EXPECT_EQ(usage_model_hover(report.models[0]),
            "claude-sonnet-4\n1 runs \xC2\xB7 0 tool moves\n0s focus\n1.1K tokens \xC2\xB7 $0.0034 est.");
  // The report's last day is the date handed to the builder, so the run of 10 March is found at
  // the back.
  EXPECT_EQ(usage_day_hover(report.days.back()),
            "2026-03-10\n1 runs \xC2\xB7 0 tool moves\n0s focus\n1.1K tokens");
}

TEST(DashboardLayout, ColumnsAndSizes) {
  // A tile column needs its full 136 points: 135 would give none and is raised to one, 272 gives
  // two, and 1088 is exactly eight, the cap for wider dialogs.
  EXPECT_EQ(progress_tile_columns(135), 1);
  EXPECT_EQ(progress_tile_columns(136), 1);
  EXPECT_EQ(progress_tile_columns(272), 2);
  EXPECT_EQ(progress_tile_columns(1088), 8);
  EXPECT_EQ(progress_tile_columns(1089), 8);
  EXPECT_EQ(progress_tile_columns(5000), 8);
  EXPECT_EQ(progress_tile_columns(10), 1);
  EXPECT_EQ(achievement_card_columns(440, 10), 2);
  // 5000 points have room for 22 columns of 220, but there are never more columns than cards.
  EXPECT_EQ(achievement_card_columns(5000, 10), 10);
  EXPECT_EQ(achievement_card_columns(100, 10), 1);
  EXPECT_EQ(progress_dialog_width(600), 560);
  // Between its limits the width is the window's less 160; the cases around it hit the lower and
  // upper limits.
  EXPECT_EQ(progress_dialog_width(900), 740);
  EXPECT_EQ(progress_dialog_width(2000), 900);
  EXPECT_EQ(usage_dialog_width(2000), 860);
  EXPECT_EQ(progress_scroll_height(400), 320);
  EXPECT_EQ(progress_scroll_height(2000), 680);
  EXPECT_EQ(usage_scroll_height(2000), 640);
}

// Builds day rows from tuples in the order runs, tokens, tool moves. That is not the order in
// which the chart prefers its measures, so take care when adding rows.
std::vector<TelemetryDayRow> days_with(
    std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> v) {
  std::vector<TelemetryDayRow> days;
  for (const auto& [runs, tokens, moves] : v) {
    TelemetryDayRow d;
    d.runs = runs;
    d.tokens_total = tokens;
    d.tool_calls = moves;
    days.push_back(d);
  }
  return days;
}

TEST(DashboardChart, MeasureChoice) {
  struct Row {
    std::vector<TelemetryDayRow> days;
    ChartMeasure measure;
    double scale;
  };
  // The first row has all three measures above zero: tool moves win with their largest value, 7,
  // although the token counts are higher. Each later row removes the preferred measure, and
  // all-zero days and an empty list both end with a scale of 1.
  const Row rows[] = {
      {days_with({{1, 10, 3}, {2, 5, 7}}), ChartMeasure::ToolMoves, 7},
      {days_with({{1, 10, 0}, {4, 5, 0}}), ChartMeasure::Runs, 4},
      {days_with({{0, 10, 0}, {0, 50, 0}}), ChartMeasure::Tokens, 50},
      {days_with({{0, 0, 0}}), ChartMeasure::None, 1},
      {{}, ChartMeasure::None, 1},
  };
  for (const Row& r : rows) {
    const ChartBasis b = choose_chart_measure(r.days);
    EXPECT_EQ(b.measure, r.measure);
    EXPECT_EQ(b.scale, r.scale);
    EXPECT_EQ(b.no_activity, r.measure == ChartMeasure::None);
  }
  EXPECT_EQ(chart_caption(ChartMeasure::Runs), "by runs");
  EXPECT_EQ(chart_caption(ChartMeasure::None), "no activity");
}

TEST(DashboardChart, BarsStandOnTheBandAndKeepTheirGaps) {
  std::vector<TelemetryDayRow> days(14);
  days[0].tool_calls = 10;
  days[13].tool_calls = 1;
  const Rect area{0, 0, 620, 150};
  const ChartBars bars = daily_chart_bars(area, days, choose_chart_measure(days));
  ASSERT_EQ(bars.bars.size(), 14u);
  ASSERT_EQ(bars.slots.size(), 14u);
  // Fourteen bars have fifteen gaps of 4 points, outer edges included: (620 - 60) / 14 = 40 points
  // a bar.
  const float w = (620.0f - 15 * 4) / 14;
  ASSERT_TRUE(bars.bars[0]);
  EXPECT_FLOAT_EQ(bars.bars[0]->x0, 4);
  EXPECT_FLOAT_EQ(bars.bars[0]->width(), w);
  EXPECT_FLOAT_EQ(bars.bars[0]->y1, 128);  // 22 above the bottom
  EXPECT_FLOAT_EQ(bars.bars[0]->y0, 10);   // the busiest day fills the band
  ASSERT_TRUE(bars.bars[13]);
  // The band is 118 points high, from 10 to 128, and a value of 1 against a scale of 10 takes a
  // tenth of it: 11.8, well above the 4-point minimum.
  EXPECT_FLOAT_EQ(bars.bars[13]->height(), 11.8f);
  // The last bar should end one gap before the right edge, 4 + 13 * 44 + 40 = 616; the tolerance
  // absorbs float rounding in the sums.
  EXPECT_LE(bars.bars[13]->x1, 616.0f + 1e-3f);
  // A day without activity has no bar, yet it still counts among the fourteen slots checked above.
  EXPECT_FALSE(bars.bars[5]);
  EXPECT_FLOAT_EQ(bars.slots[0].x0, 1);  // the bar grown by 3
}

TEST(DashboardTiles, TilesTitlesAndTierColours) {
  ProgressMetrics m;
  m.brain_level = 4;
  m.peak_reliability = 0.874f;
  const auto tiles = progress_tiles(m, kDefaultSignals);
  ASSERT_EQ(tiles.size(), 8u);
  EXPECT_EQ(tiles[0].label, "Changes shipped");
  EXPECT_EQ(tiles[5].value, "Lv 4");
  EXPECT_EQ(tiles[7].value, "87%");
  EXPECT_EQ(tiles[4].colour, rgb(157, 140, 255));
  // A colour unlike the tier colours, so the first check can only pass if the argument itself is
  // returned.
  const Rgba weak = rgb(1, 2, 3);
  EXPECT_EQ(achievement_tier_colour(0, weak, kDefaultSignals), weak);
  EXPECT_EQ(achievement_tier_colour(1, weak, kDefaultSignals), rgb(205, 127, 50));
  EXPECT_EQ(achievement_tier_colour(2, weak, kDefaultSignals), rgb(192, 199, 208));
  EXPECT_EQ(achievement_tier_colour(3, weak, kDefaultSignals), rgb(230, 192, 74));
  AchievementProgress row;
  row.title = "Shipwright";
  row.tier_label = "II";
  row.tiers_reached = 2;
  EXPECT_EQ(achievement_card_title(row), "Shipwright II");
  // tiers_reached stays at 2 here: an empty label alone is enough to drop the suffix.
  row.tier_label.clear();
  EXPECT_EQ(achievement_card_title(row), "Shipwright");
}

// Jobs counted when started and run, each on a thread of its own, only at
// `wait`: a job that finished at once on a fast thread would otherwise make
// "nothing until the job is back" a race.
struct CountingJobs {
  int started = 0;
  std::vector<std::function<void()>> pending;
  // The returned function holds a pointer to this object, so the object must outlive it and stay
  // in place. It reports each job as started although none runs before wait, which is how the
  // tests hold a cache in its pending state.
  DashboardJobs fn() {
    return [this](std::function<void()> job) {
      ++started;
      pending.push_back(std::move(job));
      return true;
    };
  }
  // Starts all the queued jobs, then joins them, so their results are in place before the next
  // refresh. The list is cleared because its functions have been moved from and must not be run by
  // a later wait.
  void wait() {
    std::vector<std::thread> threads;
    for (std::function<void()>& job : pending) threads.emplace_back(std::move(job));
    pending.clear();
    for (std::thread& t : threads) t.join();
  }
};

TEST(DashboardCaches, ProgressRecomputesOnlyWhenItsFilesChange) {
  testing::TempDir tmp;
  CountingJobs jobs;
  ProgressCache cache;
  EXPECT_EQ(refresh_progress(cache, tmp.path(), jobs.fn()), nullptr) << "nothing until the job is back";
  EXPECT_EQ(refresh_progress(cache, tmp.path(), jobs.fn()), nullptr);
  EXPECT_EQ(jobs.started, 1) << "one job for one stamp";
  jobs.wait();
  // This refresh collects the finished result; a cache does not change merely because its job has
  // ended.
  const ProgressSnapshot* first = refresh_progress(cache, tmp.path(), jobs.fn());
  ASSERT_NE(first, nullptr);
  // A folder without any progress files gives an empty snapshot, which differs from the null
  // returned before the first job is back.
  EXPECT_EQ(first->stats.changes_total, 0u);
  EXPECT_EQ(jobs.started, 1);

  ChangeRecord r;
  r.id = new_change_record_id();
  r.type = ChangeType::Feat;
  r.outcome = std::string(kChangeOutcomeCommitted);
  r.at = "2025-03-01T00:00:00.000Z";
  // The folder held no progress file until now, so the stamp goes from missing to present and the
  // test does not depend on the resolution of file times.
  append_change_record(tmp.path(), r);
  // The last snapshot shows while the new one is computed.
  EXPECT_EQ(refresh_progress(cache, tmp.path(), jobs.fn())->stats.changes_total, 0u);
  EXPECT_EQ(jobs.started, 2);
  jobs.wait();
  EXPECT_EQ(refresh_progress(cache, tmp.path(), jobs.fn())->stats.changes_total, 1u);

  // An unrelated brain file changes nothing.
  tmp.write(".mossvane/brain/other.json", "{}");
  (void)refresh_progress(cache, tmp.path(), jobs.fn());
  EXPECT_EQ(jobs.started, 2);

  // Another workspace shows nothing of this one.
  testing::TempDir other;
  EXPECT_EQ(refresh_progress(cache, other.path(), jobs.fn()), nullptr);
}

TEST(DashboardCaches, UsageReadsTheFileOnceAndAMissingFileGivesAnEmptySummary) {
  testing::TempDir tmp;
  CountingJobs jobs;
  UsageCache cache;
  (void)refresh_usage(cache, tmp.path(), jobs.fn());
  jobs.wait();
  const RunTelemetryReport* empty = refresh_usage(cache, tmp.path(), jobs.fn());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->runs, 0u);
  // The summary has its fourteen days even without a single run.
  EXPECT_EQ(empty->days.size(), 14u);
  (void)refresh_usage(cache, tmp.path(), jobs.fn());
  EXPECT_EQ(jobs.started, 1) << "both stamps missing: the summary is kept";

  RunTelemetry run;
  run.model = "m";
  run.tokens_total = 5;
  // Creates the telemetry file, which turns the missing stamp into a real one; the next refresh
  // therefore starts the second job.
  append_run_telemetry(tmp.path(), run);
  (void)refresh_usage(cache, tmp.path(), jobs.fn());
  jobs.wait();
  EXPECT_EQ(refresh_usage(cache, tmp.path(), jobs.fn())->runs, 1u);
  EXPECT_EQ(jobs.started, 2);
}

TEST(Dashboards, ShortDayLabel) {
  EXPECT_EQ(short_day_label("2026-09-14"), "09-14");
  EXPECT_EQ(short_day_label("2026-9-14"), "2026-9-14");
}

}  // namespace
}  // namespace mossvane
