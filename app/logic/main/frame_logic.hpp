// The application's logic pass, run at the start of every frame before the
// drawing pass: background results are applied, the update status is
// drained, and the watchers' changed-flags are taken. The steps of the
// panels join it as they land.
//
// Interface thread only; never blocks (channels are polled, never waited
// on). Never fails.
#pragma once

#include <functional>

#include "main/app.hpp"
#include "update/update.hpp"

namespace mossvane {

struct FrameLogicHooks {
  // Starts the start-up update check on a job thread (null: a detached
  // std::thread running `run_startup_update_check`).
  std::function<void(App&)> start_update_check;
};

// `now` is the interface clock in seconds.
void app_logic(App& app, double now, const FrameLogicHooks& hooks = {});

}  // namespace mossvane
