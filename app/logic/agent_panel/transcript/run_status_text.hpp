// The texts of a finished run's details and of the background-wait card.
//
// Run details: the one-line run summary of a `RunRecord`, the labelled rows
// of a run status line's "·"-separated parts (agent, provider, model,
// effort, figures), the finish time test, and the run record's rows.
//
// Background wait: a notice that begins "Waiting on a background job" is
// replaced by a live card; from a snapshot of the job table it derives
// which of the conversation's jobs run, are ready or failed, and the
// card's title, pill, sentence and colour.
//
// Any thread; pure functions. Nothing fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/session_records.hpp"
#include "theme/colour.hpp"
#include "tools/shell/background_jobs.hpp"

namespace mossvane {

// ---- run details ---------------------------------------------------------------------

std::string run_stats_chips(const RunRecord& record);

struct DetailRow {
  std::string label;
  std::string value;
  bool operator==(const DetailRow&) const = default;
};
// A character in U+E000..U+F8FF (the icon font's range).
bool has_icon_glyph(std::string_view text);
std::vector<DetailRow> label_status_parts(const std::vector<std::string>& parts);
// The rows of the status line from its third part on: a "10:42 PM" style
// third part becomes "Finished", the rest are labelled.
std::vector<DetailRow> status_detail_rows(const std::vector<std::string>& parts);
std::vector<DetailRow> run_record_rows(const RunRecord& record);
// The bar width and filled fraction of one context section.
float context_bar_width(float available);
float context_bar_fraction(std::uint32_t tokens, std::uint32_t total);

// ---- background wait -----------------------------------------------------------------

inline constexpr std::string_view kBackgroundWaitPrefix = "Waiting on a background job";
bool is_background_wait_notice(std::string_view text);

inline constexpr Rgba kWaitGreen = rgb(57, 217, 138);
inline constexpr Rgba kWaitRed = rgb(255, 107, 107);
inline constexpr Rgba kWaitAmber = rgb(255, 180, 84);

enum class WaitPhase : std::uint8_t { Finished, Ready, Waiting };

struct WaitState {
  std::vector<BackgroundJobSummary> running;  // in snapshot order
  std::size_t finished = 0;
  std::size_t ready = 0;
  bool any_failed = false;
  WaitPhase phase = WaitPhase::Finished;
  Rgba accent = kWaitGreen;
  std::string title;
  std::string pill;
  std::string sentence;
};
// The jobs of the conversation (working folder or project folder naming
// the same file as `root`; none without a root), classified.
WaitState background_wait_state(const std::vector<BackgroundJobSummary>& snapshot,
                                const std::optional<std::filesystem::path>& root);
// The conversation's line about its running background task: the first
// job still running in `root` whose owner is `session_id`, as
// "Background task · {command}" (trimmed, cut at 96 characters) or
// "Background task running…" for a blank command; none without a root,
// without a session id or without such a job.
std::optional<std::string> background_task_line(const std::vector<BackgroundJobSummary>& snapshot,
                                                const std::optional<std::filesystem::path>& root,
                                                std::string_view session_id);
// The stroke strength: 0.7 settled; pulsing with time while waiting.
float wait_stroke_strength(WaitPhase phase, double t);

}  // namespace mossvane
