// Automatic brain upkeep, run by the event pump every frame: a finished
// memory maintenance report and a finished build cache prune are told to
// the operator (a note in the foreground conversation, mirrored to phones
// as a notice), and two timers decide when the next maintenance and prune
// run start on workers. A timer moves forward whenever its check runs (60
// or 300 s after an idle check, 120 or 900 s after a start), so a run is
// never started twice in that time even when its report is late.
//
// Interface thread. The checks read small files (the maintenance queue,
// the tidy state, the prune markers); the runs themselves are jobs.
// Nothing fails: a missing file counts as empty, an unreadable marker as
// due.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hub/hub_state.hpp"

namespace mossvane {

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
