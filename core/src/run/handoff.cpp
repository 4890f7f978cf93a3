#include "run/handoff.hpp"

#include <array>
#include <string>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "roster/agent_classes.hpp"
#include "roster/roster.hpp"
#include "run/delegation.hpp"

namespace mossvane {

std::optional<Agent> pick_handoff_agent(const std::filesystem::path& brain_root, std::string_view requested,
                                        std::string_view reason) {
  const std::string_view wanted = trim_unicode(requested);
  if (!wanted.empty()) {
    const std::vector<Agent> roster = load_agent_roster(brain_root);
    for (const Agent& agent : roster) {
      if (ascii_iequal(agent.display_name, wanted)) return agent;
    }
    // The class settings are read once for the whole roster.
    const std::array<AgentClassConfig, 5> classes = load_agent_classes(brain_root);
    const auto class_display_name = [&classes](AgentClass agent_class) {
      for (const AgentClassConfig& config : classes) {
        if (config.slug == to_string(agent_class)) return config.display_name;
      }
      return builtin_agent_class_config(agent_class).display_name;
    };
    for (const Agent& agent : roster) {
      // The class's stored word, and the name the operator may have given
      // the class in the class settings.
      if (ascii_iequal(to_string(agent.agent_class), wanted)) return agent;
      if (ascii_iequal(class_display_name(agent.agent_class), wanted)) return agent;
    }
  }
  return choose_agent_for_reason(brain_root, reason);
}

}  // namespace mossvane
