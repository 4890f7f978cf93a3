#include "main/install_services.hpp"

#include "main/commit_watcher.hpp"
#include "main/roster_reload.hpp"
#include "main/screenshots.hpp"

namespace mossvane {

void install_window_services(App& app) {
  LogicPassHooks& hooks = app.logic_hooks;
  hooks.commit_watcher = start_commit_check;
  hooks.roster_reload = reload_roster_if_changed;
  app.draw_hooks.request_screenshot = [](App& a) { request_operator_screenshot(a); };
}

}  // namespace mossvane
