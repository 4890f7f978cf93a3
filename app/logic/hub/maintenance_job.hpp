// The worker body of automatic memory maintenance: one run of the brain's
// maintenance runner over the workspace, reported as the pump reads it.
//
// Threads: a worker (it reads and writes the brain under its lock).
// Failures are part of the report (`error`).
#pragma once

#include <filesystem>

#include "hub/hub_state.hpp"

namespace mossvane {

MaintenanceReport run_maintenance_report(const std::filesystem::path& root, bool tidy, bool model_available);

}  // namespace mossvane
