// The prompt-usage worker: after every prompt brief the system-prompt
// builder queues one `PromptUsageJob` saying which memories, artifacts and
// mission the brief used; one long-lived thread ("mossvane-prompt-usage")
// takes the jobs in the order sent and files that use away in the brain
// (edge reinforcement, use stamps, the memory-use log, the mission's
// recalled memories, artifact use counts).
//
// Threads: `send_prompt_usage` from any thread; it never waits for the
// work (the queue is unbounded). The steps run on the worker only.
//
// Failures: none are reported. A worker thread that cannot be started drops
// the queued jobs; each step's failure is ignored and the next still runs.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "memory/record.hpp"

namespace mossvane {

struct PromptUsageJob {
  std::string workspace;
  std::vector<std::string> memory_ids;
  // Which store (project or team) each used memory came from.
  std::vector<std::pair<MemoryStoreScope, std::string>> used_memories;
  // A memory id and the ids used together with it.
  std::vector<std::pair<std::string, std::vector<std::string>>> co_use_groups;
  std::vector<std::string> artifact_ids;
  std::optional<std::string> mission_id;
  std::string query;
};

// Queues the job for the worker, starting the worker on first use.
void send_prompt_usage(PromptUsageJob job);

// What the worker does with one job. The brain operations it needs are not
// built yet, so it records nothing for now.
void run_prompt_usage_job(const PromptUsageJob& job);

}  // namespace mossvane
