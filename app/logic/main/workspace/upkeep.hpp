// Automatic brain upkeep, run by the event pump every frame: a finished
// memory maintenance report and a finished build cache prune are told to
// the operator (a note in the foreground conversation, mirrored to phones
// as a notice), and two timers decide when the next maintenance and prune
// jobs start on workers. Every 60 s the maintenance job is started (one at
// a time); it decides itself, off the interface thread, whether a run is
// wanted, and after a run the next waits 120 s. Likewise every 300 s, while
// no agent runs, the prune job is started (one at a time); it reads the
// prune markers itself, and after a prune the next waits 900 s.
//
// Interface thread; the checks and the runs are jobs. Nothing fails: an
// unreadable marker counts as due.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hub/hub_state.hpp"

namespace mossvane {

struct App;

inline constexpr double kMaintenanceIdleDelay = 60;
inline constexpr double kMaintenanceStartDelay = 120;
inline constexpr double kPruneIdleDelay = 300;
inline constexpr double kPruneStartDelay = 900;

// The notes of a maintenance report: the error (a note only) and the
// summary with its suggestions (a note also sent to the phones).
struct MaintenanceNotes {
  std::optional<std::string> error;
  std::optional<std::string> summary;
};
MaintenanceNotes maintenance_report_notes(const MaintenanceReport& report);
// Suggestions waiting in the Memory tab's review.
std::uint32_t memory_review_count_of(const MaintenanceReport& report);

// The one notice of a finished prune; none when it reclaimed nothing.
std::optional<std::string> prune_notice(const std::vector<PruneOutcome>& outcomes);

// The four sub-steps in order: maintenance report, maintenance schedule,
// prune report, prune schedule. `now` is the interface clock in seconds.
void apply_upkeep(App& app, double now);

}  // namespace mossvane
