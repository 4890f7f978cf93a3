// The card of one mission as run events and phones show it: the `Mission`
// event (id, name, board column) and its `Todos`. The run's mission harness
// and the prompt build both announce missions with it, so the two never
// disagree on a column or a to-do status.
//
// Threads: any worker thread (`refresh_mission_card` reads the quest store).
// Failures: none reported; a mission that cannot be found sends nothing.
#pragma once

#include <filesystem>
#include <string>

#include "brain/quest.hpp"
#include "remote/event_sink.hpp"
#include "remote/remote_event.hpp"

namespace mossvane {

// The mission card of a session's claimed mission.
struct MissionCard {
  remote_event::Mission mission;
  remote_event::Todos todos;
};

// The card of one mission as the run events show it.
MissionCard mission_card(const Quest& quest);

// Emits the mission's card (`Mission`, then `Todos`) when it exists. The id
// may be a unique prefix, as the mission tools accept from the model. A null
// sink sends nothing.
void refresh_mission_card(RunEventSink* sink, const std::filesystem::path& root,
                          const std::string& mission_id);

}  // namespace mossvane
