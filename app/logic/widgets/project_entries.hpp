// Entries of the open projects list the project switcher shows: one per
// folder (the first time it is named), with its display name and whether
// an agent works in it. The agent state comes from the agent panel through
// a seam (`project_agent_state`), read as every project list reads it.
//
// Interface thread; pure apart from the seam. Never fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "widgets/project_list_state.hpp"

namespace mossvane {

struct OpenProjectEntry {
  std::string name;  // the folder's last component, or the whole path without one
  std::string root;
  bool is_current = false;
  ProjectListState state = ProjectListState::NotOpen;
};

using ProjectAgentStateFn = std::function<std::uint8_t(const std::filesystem::path&)>;

// Appends the entry of `path` unless it is already in `seen` (and records it).
void add_project_entry(std::set<std::filesystem::path>& seen, const ProjectAgentStateFn& project_agent_state,
                       std::vector<OpenProjectEntry>& entries, const std::filesystem::path& path,
                       bool is_current);

}  // namespace mossvane
