// The agent state the project lists show (the switcher's rows, the projects
// page's cards), and the one reading of the agent panel's
// `project_agent_state` every list shares: 255 → not open, 0 → idle, any
// other value (a run, or a question waiting on the operator) → running.
//
// Any thread; pure.
#pragma once

#include <cstdint>

namespace mossvane {

// An entry's agent state: idle 0, running 1, not open 2.
enum class ProjectListState : std::uint8_t { Idle = 0, Running = 1, NotOpen = 2 };

constexpr ProjectListState project_list_state(std::uint8_t agent_state) {
  if (agent_state == 255) return ProjectListState::NotOpen;
  if (agent_state == 0) return ProjectListState::Idle;
  return ProjectListState::Running;
}

}  // namespace mossvane
