/*
 * The settings window fills a local request struct while it draws, and the requests are carried
 * out only after that.
 */
#include "main/dialogs/settings_modal.hpp"

#include "main/dialogs/backup_dialogs.hpp"
#include "main/hosts/settings_host.hpp"
#include "settings/settings_view.hpp"

namespace mossvane {

void show_settings_modal(App& app) {
  SettingsRequests requests;
  show_settings_modal(settings_view_context(app, requests));
  carry_out_settings_requests(app, requests);
  take_backup_requests(app);
}

}  // namespace mossvane
