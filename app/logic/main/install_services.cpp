#include "main/install_services.hpp"

#include "main/commit_watcher.hpp"
#include "main/roster_reload.hpp"

namespace mossvane {

void install_window_services(App& app) {
  LogicPassHooks& hooks = app.logic_hooks;
  hooks.commit_watcher = start_commit_check;
  hooks.roster_reload = reload_roster_if_changed;
}

}  // namespace mossvane
