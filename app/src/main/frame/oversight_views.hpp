// Sets the title bar's oversight seams: the Agent Command Center's and the
// Review Queue's bodies and their launcher chips.
//
// Interface thread, once when the window's views are installed.
#pragma once

namespace mossvane {

struct App;

void install_oversight_views(App& app);

}  // namespace mossvane
