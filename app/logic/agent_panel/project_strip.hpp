// The project strip at the top of the tab rail: the open projects with the
// state of their agents, ranked so that work in flight and questions come
// first (running, waiting on the operator, the current project, idle, not
// open; by name within a rank), and what a click on one asks (the
// workspace switch opens it).
//
// Interface thread; pure apart from `open_strip_project`. Nothing fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"

namespace mossvane {

enum class StripAgentState : std::uint8_t { Idle, Working, NeedsInput };

struct ProjectStripEntry {
  std::string name;
  std::string path;
  bool current = false;
  // None: the project is not open in the panel.
  std::optional<StripAgentState> agent_state;
  bool operator==(const ProjectStripEntry&) const = default;
};

// 0 running, 1 waiting on the operator, 2 current, 3 idle, 4 not open.
int project_strip_rank(const ProjectStripEntry& entry);

// The strip's entries from the panel's project list, ranked when there are
// two or more.
std::vector<ProjectStripEntry> project_strip_entries(const AgentPanel& panel);

// The strip's height: at most 3 rows, each a 30-point tile and a 4-point
// gap with the item spacing `spacing` after each, so every row shown is
// whole and none reaches under what follows the strip.
float project_strip_height(std::size_t entries, float spacing);

// A click on a project: the workspace switch opens it (never the current
// one).
void open_strip_project(AgentPanel& panel, const std::string& path);

}  // namespace mossvane
