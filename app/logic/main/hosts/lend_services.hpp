// What the host lends a panel: `lend_panel_jobs` binds a panel's job
// services to the application's job runtime and message queue, and to the
// one member of `App` that holds the panel's state (`select`), so the
// panel never sees the rest of the application.
//
// Interface thread builds them; the services then run as `PanelJobs` says.
#pragma once

#include <functional>
#include <utility>

#include "main/app.hpp"
#include "services/panel_jobs.hpp"

namespace mossvane {

template <class State, class Select>
PanelJobs<State> lend_panel_jobs(App& app, Select select) {
  PanelJobs<State> jobs;
  jobs.spawn = [&app](typename PanelJobs<State>::Job job) { return spawn_app_job(app, std::move(job)); };
  jobs.post = [tx = app.message_tx, select](typename PanelJobs<State>::Result result) mutable {
    tx.send([result = std::move(result), select](App& a) mutable { result(select(a)); });
  };
  jobs.waker = app.waker;
  return jobs;
}

}  // namespace mossvane
