// The window's side of the cloud account controller: its services bound to
// the application (the cloud service, job threads, the settings, the
// connection snapshot, the running phone companion and the connect-phone
// dialog), its per-frame results, and the seams of the phone upkeep and the
// connect-phone host that it fills (the device list load, the desktop
// ticket renewal, the sign-in's wait and cancel).
//
// Interface thread (install on the boot thread). Never fails.
#pragma once

#include "main/app.hpp"

namespace mossvane {

CompanionControl companion_control(App& app);
CloudAccountServices cloud_account_services(App& app);

// The logic pass's step: the controller's results, then the renewals that
// waited for a relay result.
void apply_cloud_results(App& app);

void install_cloud_account(App& app);

}  // namespace mossvane
