/*
 * Files away what a prompt brief used, on one detached background thread. Callers hand jobs to a
 * channel under a mutex, which also makes the first call start the worker and later calls reuse
 * it. A separate counter rises before each send and falls after each job, and the idle wait
 * watches it for zero. The worker runs a job's steps one by one, each shielded from the others'
 * failures, and the recalled-memories step rewrites the quest store under the brain write lock.
 */
#include "brain/prompt_usage.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/best_effort.hpp"
#include "base/channel.hpp"
#include "base/log.hpp"
#include "base/thread_name.hpp"
#include "brain/memory_accounting.hpp"
#include "brain/memory_use.hpp"
#include "brain/quest_store.hpp"
#include "store/brain_lock.hpp"

namespace mossvane {

namespace {

// The worker's queue. The sender sits behind a mutex held only while
// queuing; the worker is detached and lives until the process ends.
struct PromptUsageQueue {
  std::mutex mutex;
  // Empty until the first job. A default-made sender stored here means the worker could not be
  // started, and later calls do not try again.
  std::optional<Sender<PromptUsageJob>> sender;
  // Jobs queued and not yet done, for a process that drains before it exits.
  std::mutex pending_mutex;
  std::condition_variable idle;
  std::uint64_t pending = 0;
};

PromptUsageQueue& queue() {
  static PromptUsageQueue* q = new PromptUsageQueue();  // outlives the detached worker at exit
  return *q;
}

void change_pending(bool add) {
  PromptUsageQueue& q = queue();
  {
    std::lock_guard lock(q.pending_mutex);
    if (add) {
      ++q.pending;
    } else if (q.pending > 0) {
      --q.pending;
    }
  }
  if (!add) q.idle.notify_all();
}

void worker_loop(Receiver<PromptUsageJob> receiver) {
  set_current_thread_name("mossvane-prompt-usage");
  for (;;) {
    auto received = receiver.recv();
    if (!received.has_message()) return;  // the queue was closed
    try {
      run_prompt_usage_job(*received.value);
    } catch (...) {
      // A failed job must not end the worker; the next one still runs.
    }
    // Runs after failed jobs too; a job left uncounted would make wait_prompt_usage_idle sit out
    // its whole limit.
    change_pending(false);
  }
}

}  // namespace

void send_prompt_usage(PromptUsageJob job) {
  PromptUsageQueue& q = queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  if (!q.sender) {
    auto channel = make_channel<PromptUsageJob>();
    try {
      std::thread(worker_loop, std::move(channel.receiver)).detach();
    } catch (...) {
      // No worker: the sender stays detached and every job is dropped.
      log_line(LogPrefix::Mossvane,
               "the prompt-usage worker could not be started; brief use is not recorded");
      q.sender.emplace();
      return;
    }
    q.sender.emplace(std::move(channel.sender));
  }
  // Counted before sending: a fast worker could otherwise finish first, its decrement would stop
  // at 0, and the late increment would leave pending at 1 for good.
  change_pending(true);
  if (!q.sender->send(std::move(job))) change_pending(false);
}

bool wait_prompt_usage_idle(std::chrono::milliseconds limit) {
  PromptUsageQueue& q = queue();
  std::unique_lock lock(q.pending_mutex);
  return q.idle.wait_for(lock, limit, [&] { return q.pending == 0; });
}

void run_prompt_usage_job(const PromptUsageJob& job) {
  const std::filesystem::path root(job.workspace);
  best_effort([&] {
    std::vector<MemoryLinkEntry> links;
    links.reserve(job.co_use_groups.size());
    for (const auto& [id, linked] : job.co_use_groups) links.push_back(MemoryLinkEntry{id, linked});
    reinforce_memory_edges(root, job.memory_ids, links);
  });
  best_effort([&] { mark_memories_used(root, job.used_memories); });
  best_effort([&] {
    const std::optional<std::string> query =
        job.query.empty() ? std::nullopt : std::optional<std::string>(job.query);
    record_memory_use(root, MemoryUseKind::Surfaced, job.memory_ids, job.mission_id, query,
                      std::string("prompt-brief"));
  });
  best_effort([&] {
    if (job.mission_id && !job.memory_ids.empty())
      record_recalled_memories(root, *job.mission_id, job.memory_ids);
  });
  best_effort([&] { bump_artifact_usage(root, job.artifact_ids); });
}

void record_recalled_memories(const std::filesystem::path& root, std::string_view mission_id,
                              const std::vector<std::string>& memory_ids) {
  // Held from load to save, so another holder of this lock cannot change the store in between and
  // have its change overwritten.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return;
  QuestStoreFile store = load_quest_store(root);
  auto it = std::find_if(store.quests.begin(), store.quests.end(),
                         [&](const Quest& q) { return q.id == mission_id; });
  if (it == store.quests.end()) return;
  std::vector<std::string>& recalled = it->recalled_memories;
  const std::size_t before = recalled.size();
  for (const std::string& id : memory_ids) {
    // Ids pushed earlier in this loop are searched too, so a repeat within memory_ids is added
    // once. A known id keeps its old place.
    if (!id.empty() && std::find(recalled.begin(), recalled.end(), id) == recalled.end())
      recalled.push_back(id);
  }
  if (recalled.size() == before) return;
  if (recalled.size() > kRecalledMemoriesKept) {
    // The oldest ids stand at the front: 65 entries with a limit of 64 erase one.
    recalled.erase(recalled.begin(), recalled.end() - static_cast<std::ptrdiff_t>(kRecalledMemoriesKept));
  }
  (void)save_quest_store(root, store);
}

}  // namespace mossvane
