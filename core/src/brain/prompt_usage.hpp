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

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

// Waits until every queued job is done, at most `limit`; true when none is
// left. A process that ends right after a run calls it so the run's use is
// not lost with the worker.
bool wait_prompt_usage_idle(std::chrono::milliseconds limit);

// What the worker does with one job, in this order: the related-to edges
// among the brief's memories, the use stamps of the used memories (project
// and global brains), the memory-use log entry (kind surfaced, source
// "prompt-brief"), the mission's recalled memories, the artifacts' use
// counts.
void run_prompt_usage_job(const PromptUsageJob& job);

// How many recalled memory ids a mission keeps (the newest).
inline constexpr std::size_t kRecalledMemoriesKept = 64;

// Appends the ids the mission has not recalled before, in order, keeping
// the newest 64, under the brain write lock. Best effort: failures are
// ignored.
void record_recalled_memories(const std::filesystem::path& root, std::string_view mission_id,
                              const std::vector<std::string>& memory_ids);

}  // namespace mossvane
