// For the editor's tests: the tabs' file work runs inline on the test's
// thread, and the results it hands back wait until `drain` applies them, as
// the next frame would. Unlike the panels' threaded helper, a test can read
// the outcome right after `drain` without waiting. For tests only.
#pragma once

#include <deque>
#include <memory>
#include <utility>

#include "editor/editor_tabs.hpp"

namespace mossvane::testing {

class InlineTabJobs {
 public:
  explicit InlineTabJobs(EditorTabs& tabs) : tabs_(tabs) {
    tabs.jobs.spawn = [](EditorTabJobs::Job job) {
      job();
      return true;
    };
    tabs.jobs.post = [results = results_](EditorTabJobs::Result r) { results->push_back(std::move(r)); };
  }
  InlineTabJobs(const InlineTabJobs&) = delete;
  InlineTabJobs& operator=(const InlineTabJobs&) = delete;

  // Applies the results in the order posted, and any they post in turn.
  void drain() {
    while (!results_->empty()) {
      auto r = std::move(results_->front());
      results_->pop_front();
      r(tabs_);
    }
  }

 private:
  EditorTabs& tabs_;
  std::shared_ptr<std::deque<EditorTabJobs::Result>> results_ =
      std::make_shared<std::deque<EditorTabJobs::Result>>();
};

}  // namespace mossvane::testing
