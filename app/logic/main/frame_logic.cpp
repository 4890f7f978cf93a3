#include "main/frame_logic.hpp"

#include <cstdio>
#include <thread>
#include <vector>

namespace mossvane {

void app_logic(App& app, double now, const FrameLogicHooks& hooks) {
  if (app.idle_trace.enabled) {
    ++app.idle_trace.logic_ticks;
    if (auto line = idle_trace_tick(app.idle_trace, now, IdleTraceWindow{}))
      std::fputs(line->c_str(), stderr);
  }

  // Background results: swap the batch out, then apply (a message may post
  // another, which waits for the next frame).
  std::vector<AppMessage> batch;
  for (auto got = app.message_rx.try_recv(); got.has_message(); got = app.message_rx.try_recv()) {
    batch.push_back(std::move(*got.value));
  }
  for (AppMessage& message : batch) {
    if (message) message(app);
  }

  for (auto got = app.update_rx.try_recv(); got.has_message(); got = app.update_rx.try_recv()) {
    app.update_status = std::move(*got.value);
  }
  if (!app.startup_update_check_started) {
    app.startup_update_check_started = true;
    if (hooks.start_update_check) {
      hooks.start_update_check(app);
    } else {
      std::thread([tx = app.update_tx, waker = app.waker] { run_startup_update_check(tx, *waker); }).detach();
    }
  }

  if (app.themes_changed->exchange(false)) {
    // Only the built-in theme exists so far; re-resolve the chosen one.
    app.active_theme = resolve_theme(app.themes, app.settings->snapshot()->theme);
  }
  (void)app.extensions_changed->exchange(false);
}

}  // namespace mossvane
