// Agent runs and levels: `record_agent_run` counts one run of a roster agent
// under the brain write lock and reports the level and the run-based progress
// before and after, so the caller can announce a level-up.
//
// When a run is counted: once, when the run ends, on the run's own thread
// (the interactive run, its routed run and every delegated sub-agent run,
// whatever the outcome: finished, failed or stopped), never at launch. A run
// that was refused before it started is not counted. Counting at the end
// keeps the brain lock's waits off the interface thread, where launches
// happen, and makes "runs" mean runs that actually happened.
//
// The level rule (the larger of the best loadout skill level from the
// workspace's "skills.json" and the run level floor(sqrt(runs × 0.5)) + 1)
// and the run curve are the skill store's (brain/skill_stats.hpp);
// `roster_agent_level` and `run_level_progress` give them in the roster's
// shapes, reading "skills.json" leniently (a missing or broken file counts
// every skill at level 1).
//
// Threads: any worker thread, never the interface thread (the lock may wait).
// Failures: `record_agent_run` never fails; an all-zero result means nothing
// was recorded (lock not had, roster unreadable, agent unknown, save failed).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/time.hpp"
#include "roster/agent.hpp"

namespace mossvane {

struct AgentRunProgress {
  std::uint32_t level = 0;  // the agent's level after the run
  float bar = 0;            // run-based progress within the level after the run, 0..1
  float bar_before = 0;     // the same before the run
  std::uint32_t runs = 0;   // the run count after the run
  bool leveled_up = false;  // level after > level before
  bool operator==(const AgentRunProgress&) const = default;
};

// The run-based level curve: with L = floor(sqrt(n × 0.5)), level L + 1
// starts at 2·L² runs and the next at 2·(L+1)² (saturating, at least one
// more than the start); levels begin at 0, 2, 8, 18, 32, 50 … runs.
struct RunLevelProgress {
  std::uint32_t level = 1;
  std::uint32_t level_start = 0;
  std::uint32_t next_level_at = 2;
  float fraction = 0;  // (n - start) / (next - start), 0..1
};
RunLevelProgress run_level_progress(std::uint32_t runs);

// The agent's level: the larger of the highest "skills.json" level among its
// loadout skills (a skill without a record counts as level 1) and the run
// level; at least 1. Reads the file on every call.
std::uint32_t roster_agent_level(const std::filesystem::path& brain_root, const Agent& agent);

// Counts one run of the first roster agent whose id equals `agent_id`
// (saturating at 4294967295) and saves the roster. `sleeper` paces the brain
// lock's retries.
AgentRunProgress record_agent_run(const std::filesystem::path& brain_root, std::string_view agent_id,
                                  const Sleeper& sleeper = real_sleeper());

}  // namespace mossvane
