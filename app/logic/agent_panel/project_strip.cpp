/*
 * Turns the panel's project list into sorted strip rows, gives their height and answers a click,
 * keeping no state of its own. The rows are rebuilt from the panel on every call, so a change
 * there shows in the next one.
 */
#include "agent_panel/project_strip.hpp"

#include <algorithm>

namespace mossvane {

namespace {

std::optional<StripAgentState> strip_state(std::uint8_t state) {
  switch (state) {
    case 0:
      return StripAgentState::Idle;
    case 1:
      return StripAgentState::Working;
    case 2:
      return StripAgentState::NeedsInput;
    default:
      return std::nullopt;
  }
}

}  // namespace

int project_strip_rank(const ProjectStripEntry& e) {
  if (e.agent_state == StripAgentState::Working) return 0;
  if (e.agent_state == StripAgentState::NeedsInput) return 1;
  // The agent's state is tested first, so a current project whose agent is working ranks 0, not 2.
  if (e.current) return 2;
  return e.agent_state ? 3 : 4;
}

std::vector<ProjectStripEntry> project_strip_entries(const AgentPanel& panel) {
  std::vector<ProjectStripEntry> out;
  for (const OpenProjectEntry& p : panel.open_projects) {
    ProjectStripEntry e;
    e.name = p.name;
    e.path = p.root;
    e.current = p.is_current;
    e.agent_state = strip_state(project_agent_state(panel, p.root));
    out.push_back(std::move(e));
  }
  if (out.size() >= 2) {
    std::stable_sort(out.begin(), out.end(), [](const ProjectStripEntry& a, const ProjectStripEntry& b) {
      const int ra = project_strip_rank(a);
      const int rb = project_strip_rank(b);
      if (ra != rb) return ra < rb;
      return a.name < b.name;
    });
  }
  return out;
}

float project_strip_height(std::size_t entries, float spacing) {
  // Five entries at spacing 4 give 3 * (34 + 8) - 4 = 122: the last row drops its trailing
  // spacing. Zero rows return early, or the result would be negative.
  const auto rows = static_cast<float>(std::min<std::size_t>(entries, 3));
  if (rows == 0) return 0;
  return rows * (34.0f + 2.0f * spacing) - spacing;
}

void open_strip_project(AgentPanel& panel, const std::string& path) {
  for (const OpenProjectEntry& p : panel.open_projects) {
    if (p.root == path && p.is_current) return;
  }
  panel.open_workspace_request = std::filesystem::path(path);
}

}  // namespace mossvane
