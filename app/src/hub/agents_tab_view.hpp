// The Agents tab's body: the roster header (count, Reload, New agent,
// Reset team) and the reset confirmation, the error line, the class
// defaults card, one card per agent with its buttons or its delete
// confirmation, the premade specialists and the global personas, and the
// three dialogs ("agent_editor", "agent_editor_discard_confirm",
// "agent_class_manager"). The widgets only report one action per frame,
// which the tab carries out at the end of the frame.
//
// Interface thread, inside the sidebar's window. Never fails.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agents_tab/agents_tab.hpp"

namespace mossvane {

void show_agents_tab(AgentsTabState& state, const AgentsTabJobs& jobs,
                     const std::optional<std::filesystem::path>& root,
                     const std::vector<std::string>& model_choices);

}  // namespace mossvane
