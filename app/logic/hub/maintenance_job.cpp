/*
 * Starts a maintenance run and, when it answers, turns the outcome into the report put in the
 * slot.
 */
#include "hub/maintenance_job.hpp"

#include <utility>

#include "brain/jobs.hpp"

namespace mossvane {

bool start_maintenance_job(const std::filesystem::path& root, bool tidy,
                           std::shared_ptr<MaintenanceAnswerSlot> slot, std::shared_ptr<Waker> waker) {
  return run_maintenance_job(
      root, tidy,
      [slot = std::move(slot)](std::optional<MaintenanceRunOutcome> run) {
        // An empty report still fills the slot, so a finished job differs from a pending one.
        if (!run) {
          slot->put(std::nullopt);
          return;
        }
        slot->put(MaintenanceReport{run->summary, run->error, run->changed(), run->has_suggestions(),
                                    run->duplicate_candidates, run->unused_skill_count});
      },
      std::move(waker));
}

}  // namespace mossvane
