#include "hub/maintenance_job.hpp"

#include "brain/maintenance_runner.hpp"

namespace mossvane {

MaintenanceReport run_maintenance_report(const std::filesystem::path& root, bool tidy, bool model_available) {
  MaintenanceOptions options;
  options.enabled = tidy;
  options.model_available = model_available;
  const MaintenanceRunOutcome run = run_brain_maintenance(root, options);
  return MaintenanceReport{
      run.summary,           run.error, run.changed(), run.has_suggestions(), run.duplicate_candidates,
      run.unused_skill_count};
}

}  // namespace mossvane
