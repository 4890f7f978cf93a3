/*
 * Finds the agent to hand work to, first by the requested name and then by the reason. A blank
 * request, or one that matches nobody, is no error: it falls through to the choice by reason,
 * which may itself give none.
 */
#include "agent/handoff.hpp"

#include <string>

#include "agent/delegation.hpp"
#include "base/ascii.hpp"
#include "base/utf8.hpp"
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
    // A separate pass, so a display name anywhere in the roster beats a class match that stands
    // earlier in it.
    for (const Agent& agent : roster) {
      // The class's stored word, and the name the operator may have given
      // the class in the class settings.
      if (ascii_iequal(to_string(agent.agent_class), wanted)) return agent;
      const AgentClassConfig config = find_agent_class_config(brain_root, agent.agent_class);
      if (ascii_iequal(config.display_name, wanted)) return agent;
    }
  }
  return choose_agent_for_reason(brain_root, reason);
}

}  // namespace mossvane
