/*
 * Keeps one process-wide counter under a mutex and lets threads sleep on a condition variable
 * until it falls to zero. Adding, removing and reading hold the lock briefly, while a waiter gives
 * it up as it sleeps.
 */
#include "brain/open_jobs.hpp"

#include <condition_variable>
#include <limits>
#include <mutex>

namespace mossvane {
namespace {

struct OpenJobs {
  std::mutex mutex;
  std::condition_variable idle;
  std::uint32_t count = 0;
};

OpenJobs& open_jobs() {
  static OpenJobs* jobs = new OpenJobs();  // outlives detached job threads at exit
  return *jobs;
}

}  // namespace

void open_jobs_add() {
  OpenJobs& jobs = open_jobs();
  std::lock_guard lock(jobs.mutex);
  if (jobs.count < std::numeric_limits<std::uint32_t>::max()) ++jobs.count;
}

void open_jobs_done() {
  OpenJobs& jobs = open_jobs();
  {
    std::lock_guard lock(jobs.mutex);
    if (jobs.count > 0) --jobs.count;
  }
  jobs.idle.notify_all();
}

std::uint32_t open_jobs_count() {
  OpenJobs& jobs = open_jobs();
  std::lock_guard lock(jobs.mutex);
  return jobs.count;
}

bool wait_open_jobs_idle(std::optional<std::chrono::milliseconds> limit) {
  OpenJobs& jobs = open_jobs();
  std::unique_lock lock(jobs.mutex);
  // Tested before sleeping and again after each wake-up, so a count already at zero returns at
  // once and a spurious wake-up goes back to sleep.
  const auto idle = [&] { return jobs.count == 0; };
  if (!limit) {
    jobs.idle.wait(lock, idle);
    return true;
  }
  return jobs.idle.wait_for(lock, *limit, idle);
}

}  // namespace mossvane
