// The composer's run settings popup (340 points wide), drawn with plain
// rows: the summary of model, effort and mode, and the open menu (the model
// menu with its sections, search and refreshes; the effort menu; the mode
// menu). Choices take effect at once; the footer only closes.
//
// Interface thread, inside the open popup. Never fails.
#pragma once

#include <string>

#include "agent_panel/agent_panel.hpp"

namespace mossvane {

inline constexpr float kRunSettingsPopupWidth = 340.0f;

// Returns true when the operator closed the popup (the footer, or a choice
// that asked the Account Manager to open).
bool run_settings_popup(AgentPanel& panel, const PanelGui& gui, std::string& grok_model, PermissionMode& mode,
                        float window_height);

}  // namespace mossvane
