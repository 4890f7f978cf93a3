// The window's host of the agent panel's view: each frame it lends the view
// the window's model text, permission mode, dropped files, focus,
// workspace, settings and waker, draws the panel, and then carries out what
// the panel asked of the window (a file to open, the Remember dialog) into
// the slots the event pump and the window act on later in the frame.
//
// Interface thread, inside the agent column's window. Nothing fails.
#pragma once

#include "commands/agent_panel_requests.hpp"
#include "main/app.hpp"

namespace mossvane {

// Draws the app's agent panel into the current window; true when a prompt
// was sent or a run started (the send chime).
bool draw_agent_panel_host(App& app);

// Puts what the panel asked for into the window's slots: the file into the
// hub's open-file request, the Remember dialog into the session's flag.
void apply_agent_panel_requests(App& app, AgentPanelRequests requests);

// Plugs `draw_agent_panel_host` into the event pump.
void install_agent_panel_view(App& app);

}  // namespace mossvane
