// The agent panel in the window's agent column: `agent_ui` with the
// composer region laid out at the bottom of the column and the transcript
// area filling the rest above it. It draws from the panel's own state and
// what the window lends it for the frame (`AgentPanelFrame`), and leaves
// what it asks of the window in `AgentPanelRequests` for the host.
//
// Interface thread, inside the agent column's window. Nothing fails.
#pragma once

#include <functional>

#include "agent_panel/agent_panel_frame.hpp"
#include "agent_panel/agent_ui.hpp"
#include "agent_panel/composer_view.hpp"
#include "commands/agent_panel_requests.hpp"

namespace mossvane {

// Draws the panel into the current window; true when a prompt was sent or
// a run started (the send chime). `change_painters`: Source Control's painters
// the Git changes drawer draws with (none: plain text).
bool draw_agent_panel(AgentPanel& panel, const AgentPanelFrame& frame, AgentPanelRequests& requests,
                      const ChangeRowPainters* change_painters = nullptr);

// The panel's passes for a region of `width` × `height` points starting at
// the current cursor: the composer at the bottom, `transcript_body` drawn
// in the scrolling region above it. `header_of`: the panel whose
// communicator strip the host draws at the top (none: no strip), so the
// strip folds or shrinks when the conversation would lose its band.
AgentUiPasses agent_panel_passes(const PanelGui& gui, const ComposerEnv& env, float width, float height,
                                 std::function<void()> transcript_body,
                                 const AgentPanel* header_of = nullptr);

}  // namespace mossvane
