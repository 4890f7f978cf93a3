// The Extensions tab's host half without drawing: the tab's job services,
// whose answers are applied in the logic pass whether or not the tab is
// shown, and the window's side of the tab's effects (the extension list,
// the stored disabled list, the sidebar's view, the dockables, the status
// line).
//
// Interface thread. Never fails.
#pragma once

#include "hub/extensions_tab.hpp"
#include "main/app.hpp"

namespace mossvane {

// The tab's jobs: a result lands in `App::extensions_tab` and is applied at
// once.
ExtensionsTabJobs extensions_tab_jobs(App& app);

// Where extensions live for the open workspace.
ExtensionPlaces extension_places(const App& app);

// The disabled ids of the current settings (empty without a store).
std::vector<std::string> disabled_extension_ids(const App& app);

// The effects' targets in `app`.
ExtensionsTabHost extensions_tab_host(App& app);

// Carries out one frame's requests of the tab (and what its jobs answered).
void carry_out_extensions_tab(App& app, ExtensionManagerRequests requests);

}  // namespace mossvane
