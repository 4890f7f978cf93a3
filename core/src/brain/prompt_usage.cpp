#include "brain/prompt_usage.hpp"

#include <mutex>
#include <thread>

#include "base/channel.hpp"
#include "base/thread_name.hpp"

namespace mossvane {

namespace {

// The worker's queue. The sender sits behind a mutex held only while
// queuing; the worker is detached and lives until the process ends.
struct PromptUsageQueue {
  std::mutex mutex;
  std::optional<Sender<PromptUsageJob>> sender;
};

PromptUsageQueue& queue() {
  static PromptUsageQueue q;
  return q;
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
      q.sender.emplace();
      return;
    }
    q.sender.emplace(std::move(channel.sender));
  }
  q.sender->send(std::move(job));
}

void run_prompt_usage_job(const PromptUsageJob& /*job*/) {
  // Edge reinforcement, use stamps, the memory-use log, the mission's
  // recalled memories and artifact use counts land here with the brain
  // operations that perform them.
}

}  // namespace mossvane
