// For the settings window's tests: the job services a host lends it,
// without a window. Each job runs on a thread of its own; the results it
// hands back wait until `drain` applies them to the state, in the order
// they were posted, as the logic pass would. The threads are joined when
// the helper goes.
//
// `jobs()` and `drain` on the test's thread; the results are posted from
// the job threads.
#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/waker.hpp"
#include "services/panel_jobs.hpp"
#include "settings/settings_window.hpp"

namespace mossvane::testing {

class SettingsTestJobs {
 public:
  using Jobs = PanelJobs<SettingsWindowState>;

  explicit SettingsTestJobs(std::shared_ptr<Waker> waker = std::make_shared<NullWaker>())
      : waker_(std::move(waker)) {}
  ~SettingsTestJobs() { threads_.clear(); }
  SettingsTestJobs(const SettingsTestJobs&) = delete;
  SettingsTestJobs& operator=(const SettingsTestJobs&) = delete;

  Jobs jobs() {
    Jobs jobs;
    jobs.spawn = [this](Jobs::Job job) {
      threads_.emplace_back(std::move(job));
      return true;
    };
    jobs.post = [results = results_](Jobs::Result result) {
      const std::lock_guard lock(results->mutex);
      results->posted.push_back(std::move(result));
    };
    jobs.waker = waker_;
    return jobs;
  }

  // Applies every result posted so far; how many there were.
  std::size_t drain(SettingsWindowState& state) {
    std::vector<Jobs::Result> batch;
    {
      const std::lock_guard lock(results_->mutex);
      batch.swap(results_->posted);
    }
    for (Jobs::Result& result : batch) {
      if (result) result(state);
    }
    return batch.size();
  }

 private:
  struct Results {
    std::mutex mutex;
    std::vector<Jobs::Result> posted;
  };
  std::shared_ptr<Waker> waker_;
  std::shared_ptr<Results> results_ = std::make_shared<Results>();
  std::vector<std::jthread> threads_;
};

}  // namespace mossvane::testing
