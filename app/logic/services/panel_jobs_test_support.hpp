// For a panel's tests: the job services a host lends it, without a
// window. Each job runs on a thread of its own; the results it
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

namespace mossvane::testing {

template <class State>
class PanelTestJobs {
 public:
  using Jobs = PanelJobs<State>;

  explicit PanelTestJobs(std::shared_ptr<Waker> waker = std::make_shared<NullWaker>())
      : waker_(std::move(waker)) {}
  ~PanelTestJobs() { threads_.clear(); }
  PanelTestJobs(const PanelTestJobs&) = delete;
  PanelTestJobs& operator=(const PanelTestJobs&) = delete;

  Jobs jobs() {
    Jobs jobs;
    jobs.spawn = [this](typename Jobs::Job job) {
      threads_.emplace_back(std::move(job));
      return true;
    };
    jobs.post = [results = results_](typename Jobs::Result result) {
      const std::lock_guard lock(results->mutex);
      results->posted.push_back(std::move(result));
    };
    jobs.waker = waker_;
    return jobs;
  }

  // Applies every result posted so far; how many there were.
  std::size_t drain(State& state) {
    std::vector<typename Jobs::Result> batch;
    {
      const std::lock_guard lock(results_->mutex);
      batch.swap(results_->posted);
    }
    for (typename Jobs::Result& result : batch) {
      if (result) result(state);
    }
    return batch.size();
  }

  // The oldest result posted so far, taken without applying it, so a test
  // can apply results in the order a busy frame may meet them; empty when
  // none was posted.
  typename Jobs::Result take_oldest() {
    const std::lock_guard lock(results_->mutex);
    if (results_->posted.empty()) return {};
    typename Jobs::Result result = std::move(results_->posted.front());
    results_->posted.erase(results_->posted.begin());
    return result;
  }

 private:
  struct Results {
    std::mutex mutex;
    std::vector<typename Jobs::Result> posted;
  };
  std::shared_ptr<Waker> waker_;
  std::shared_ptr<Results> results_ = std::make_shared<Results>();
  std::vector<std::jthread> threads_;
};

}  // namespace mossvane::testing
