// The window's host of the extension list: the load the logic pass, the
// Extensions tab and start-up run, which rebuilds the list from the per-user
// folder and the open workspace's, then lets the views that depend on it
// catch up (the open sidebar view, the dockable panels) through the logic
// pass's hooks.
//
// Threads: the interface thread (and the boot thread while the application
// object is built). Never fails: what a folder holds wrongly is listed in
// the list's errors.
#pragma once

#include "main/app.hpp"

namespace mossvane {

// Rebuilds `app.extension_list` for the open workspace, then calls the
// set hooks `clear_stale_extension_view` and `collect_extension_dockables`.
void load_extensions(App& app);

}  // namespace mossvane
