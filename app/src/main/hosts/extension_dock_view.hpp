// Where the window draws the extension tools: the console dock's passes
// for the docked ones and the floating layer's for the detached ones, each
// first the panels (with the host's preparations, one snapshot and copies
// of the views) and then the handles and buttons; and the Extensions tab's
// view rows that open a tool.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include "extension_dockable/ext_dockable.hpp"
#include "main/app.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

void show_extension_dockables(App& app, const Rect& seam, ExtDockPlacement placement, bool second_pass,
                              bool compact);

// Sets the dock host's extension passes and the Extensions tab's opener.
void install_extension_dock_view(App& app);

}  // namespace mossvane
