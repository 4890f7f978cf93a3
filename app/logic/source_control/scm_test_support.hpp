// For the source control panel's tests: the panel's state with the test
// job runner, a count of the jobs it started, and the result channel read
// as the frame would apply it. Real git everywhere.
//
// The test's thread only (the jobs run on their own threads).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "services/panel_jobs_test_support.hpp"
#include "source_control/scm_jobs.hpp"
#include "source_control/source_control.hpp"

namespace mossvane::testing {

class ScmPanel {
 public:
  ScmPanel() {
    auto jobs = runner_.jobs();
    auto inner = jobs.spawn;
    jobs.spawn = [inner, started = started_](PanelJobs<SourceControlState>::Job job) {
      ++*started;
      return inner(std::move(job));
    };
    services.jobs = std::move(jobs);
  }

  int started() const { return started_->load(); }

  // The next message on the channel; none after a minute without one.
  std::optional<ScmMessage> next(std::chrono::milliseconds wait = std::chrono::seconds(60)) {
    auto got = state.messages.receiver.recv(wait);
    if (!got.has_message()) return std::nullopt;
    return std::move(*got.value);
  }

  // Applies messages as they come until `done` holds; false when the
  // channel stayed quiet for a minute first.
  bool apply_until(const std::function<bool()>& done) {
    while (!done()) {
      std::optional<ScmMessage> m = next();
      if (!m) return false;
      run_scm_worker_ops(state, services, std::move(*m));
    }
    return true;
  }

  // Applies messages until one of kind `T` has been applied.
  template <class T>
  bool apply_through() {
    for (;;) {
      std::optional<ScmMessage> m = next();
      if (!m) return false;
      const ScmWorkerMessage* payload = scm_payload(*m);
      const bool hit = payload && std::holds_alternative<T>(*payload);
      run_scm_worker_ops(state, services, std::move(*m));
      if (hit) return true;
    }
  }

 private:
  PanelTestJobs<SourceControlState> runner_;
  std::shared_ptr<std::atomic<int>> started_ = std::make_shared<std::atomic<int>>(0);

 public:
  SourceControlState state;
  ScmServices services;
};

// The messages a job body sent, in order.
struct SentMessages {
  std::vector<ScmWorkerMessage> sent;
  ScmSend send() {
    return [this](ScmWorkerMessage m) { sent.push_back(std::move(m)); };
  }
  template <class T>
  const T* first() const {
    for (const ScmWorkerMessage& m : sent) {
      if (const T* hit = std::get_if<T>(&m)) return hit;
    }
    return nullptr;
  }
  std::vector<std::size_t> kinds() const {
    std::vector<std::size_t> out;
    for (const ScmWorkerMessage& m : sent) out.push_back(m.index());
    return out;
  }
};

}  // namespace mossvane::testing
