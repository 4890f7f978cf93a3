// The Skills tab's frame in the sidebar: the heading "CAPABILITIES", the
// section switch with its counts, the filter, "+ Add capability", the MCP
// explanation and running summary, then the current section's rows, whose
// click selects the item the skills page shows.
//
// Interface thread, inside the sidebar's window. Never fails.
#pragma once

#include <filesystem>
#include <optional>

#include "hub/skills_tab.hpp"

namespace mossvane {

void show_skills_tab(SkillsTabState& state, const SkillsTabJobs& jobs,
                     const std::optional<std::filesystem::path>& root, const Settings& settings);

}  // namespace mossvane
