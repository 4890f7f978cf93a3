// The host's half of the extension tools on the agent seam: what a panels'
// pass needs before it draws (the workspace-bound panels caught up, the
// bound blocks of the open tools' views queued, a copy of every dockable
// view and one data snapshot), running the actions the tools' contents
// were clicked for, and the Extensions tab's request to open a tool.
//
// Interface thread only. Refusals and failures go to the sidebar's notice
// line; nothing here fails.
#pragma once

#include <string>
#include <vector>

#include "extension_dockable/ext_dockable.hpp"
#include "main/app.hpp"

namespace mossvane {

// While any tool is open: the board, memories and skills catch up, and the
// bound blocks of the sidebar's extension view and of every open tool's
// view are queued (unforced) and the next call started.
void prepare_extension_dockables(App& app);

// A copy of every enabled dockable view, in extension then view order.
std::vector<ExtDockableView> extension_dockable_views(const App& app);

// Runs each taken action with its tool's view id, in order, then starts
// the next bound call when one ran.
void run_extension_dockable_actions(App& app, const std::vector<ExtTakenAction>& actions);

// Opens the tool of (extension, view), closing the open tools that are not
// locked open as a click on its handle would; false when there is none.
bool open_extension_dockable(App& app, const std::string& extension_id, const std::string& view_id);

}  // namespace mossvane
