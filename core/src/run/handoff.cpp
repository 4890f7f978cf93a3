#include "run/handoff.hpp"

#include "run/delegation.hpp"

namespace mossvane {

std::optional<Agent> pick_handoff_agent(const std::filesystem::path& brain_root, std::string_view requested,
                                        std::string_view reason) {
  // A hand-off also knows the classes by the names the operator gave them.
  return pick_roster_agent(brain_root, requested, reason, /*class_display_names=*/true);
}

}  // namespace mossvane
