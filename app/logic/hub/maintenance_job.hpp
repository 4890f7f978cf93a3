// The event pump's maintenance job: it decides on its own thread whether a
// run is wanted (a live job in the queue, or a tidy due), runs it, and
// answers once in the slot: the run's report, or none when none was wanted.
//
// Any thread starts it; the work runs on the job's thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "base/waker.hpp"
#include "hub/hub_state.hpp"

namespace mossvane {

using MaintenanceAnswerSlot = ResultSlot<std::optional<MaintenanceReport>>;

// False, with nothing put in the slot, when the thread could not start.
bool start_maintenance_job(const std::filesystem::path& root, bool tidy,
                           std::shared_ptr<MaintenanceAnswerSlot> slot, std::shared_ptr<Waker> waker);

}  // namespace mossvane
