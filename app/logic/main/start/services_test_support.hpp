// For the window services' tests: applies the frame queue's messages until
// `done` holds (jobs post their results there), and ends the app's job
// runtime.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "main/app.hpp"

namespace mossvane::testing {

inline bool drain_until(App& app, const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    for (auto got = app.message_rx.try_recv(); got.has_message(); got = app.message_rx.try_recv()) {
      (*got.value)(app);
    }
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

inline void stop_jobs(App& app) {
  if (app.agent_panel.runtime) app.agent_panel.runtime->shutdown();
}

}  // namespace mossvane::testing
