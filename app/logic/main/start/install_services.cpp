#include "main/start/install_services.hpp"

#include "main/workspace/commit_watcher.hpp"
#include "main/hosts/editor_snapshot.hpp"
#include "main/hosts/phone_upkeep.hpp"
#include "main/workspace/roster_reload.hpp"
#include "main/frame/screenshots.hpp"

namespace mossvane {

void install_window_services(App& app) {
  LogicPassHooks& hooks = app.logic_hooks;
  hooks.commit_watcher = start_commit_check;
  hooks.roster_reload = reload_roster_if_changed;
  hooks.phone_server_upkeep = phone_server_upkeep;
  hooks.relay_upkeep = relay_upkeep;
  hooks.phone_grok_sign_in = phone_grok_sign_in;
  hooks.editor_snapshot = [](App& a) { publish_editor_snapshot(a); };
  app.draw_hooks.request_screenshot = [](App& a) { request_operator_screenshot(a.window_services.screenshots); };
}

}  // namespace mossvane
