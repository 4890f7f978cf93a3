#include "agent/handoff.hpp"

#include <string>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "brain/recommend.hpp"
#include "roster/agent_classes.hpp"
#include "roster/roster.hpp"

namespace mossvane {

std::optional<Agent> pick_handoff_agent(const std::filesystem::path& brain_root, std::string_view requested,
                                        std::string_view reason) {
  const std::string_view wanted = trim_unicode(requested);
  if (!wanted.empty()) {
    const std::vector<Agent> roster = load_agent_roster(brain_root);
    for (const Agent& agent : roster) {
      if (ascii_iequal(agent.display_name, wanted)) return agent;
    }
    for (const Agent& agent : roster) {
      // The class's stored word, and the name the operator may have given
      // the class in the class settings.
      if (ascii_iequal(to_string(agent.agent_class), wanted)) return agent;
      const AgentClassConfig config = find_agent_class_config(brain_root, agent.agent_class);
      if (ascii_iequal(config.display_name, wanted)) return agent;
    }
  }
  return choose_handoff_agent_for_reason(brain_root, reason);
}

std::optional<Agent> choose_handoff_agent_for_reason(const std::filesystem::path& brain_root,
                                                     std::string_view reason) {
  std::optional<AgentRecommendation> best = rank_agents_for_mission(brain_root, reason);
  if (!best) return std::nullopt;
  if (best->confident) return best->agent;
  const MissionNeeds needs = classify_mission_needs(reason);
  for (const Agent& agent : load_agent_roster(brain_root)) {
    if (agent.id != kLeadAgentId) continue;
    const ToolPosture posture = effective_tool_posture(brain_root, agent.agent_class, agent.posture_override);
    if (posture_allows_bash_or_edit(needs.shell, needs.edit, posture)) return agent;
    break;
  }
  return best->agent;
}

}  // namespace mossvane
