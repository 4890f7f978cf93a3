// The Agents tab's drawing: the tab (toolbar, reset confirmation, error
// line, the roster list), the agent editor modal with its discard
// confirmation, portraits and model route block, the class defaults
// window, the roster list's cards and libraries, the agent hover card and
// the agents page header of the main area. The widgets only record one
// action per frame, which the tab carries out at the end of the frame.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <optional>
#include <vector>

#include "agents_tab/agents_rules.hpp"
#include "agents_tab/agents_tab.hpp"
#include "portraits/avatar_textures.hpp"

namespace mossvane {

// What the tab is handed each frame besides its state.
struct AgentsTabFrame {
  std::vector<RouteOption> routes;            // the connected routes, in the order to show
  AvatarTextureLoader* loader = nullptr;  // none: no pictures (tests)
  // The texture the window's cache holds under a name now: another panel
  // may have uploaded the same name again since the tab asked for it.
  std::function<std::optional<TextureRef>(const std::string&)> find_texture;
};

void show_agents_tab(AgentsTabState& state, const AgentsTabJobs& jobs, const AgentsTabServices& services,
                     const std::optional<std::filesystem::path>& root, AgentsTabFrame& frame);

// The pieces, each recording into `action`.
void show_agent_roster_list(AgentsTabState& state, const std::filesystem::path& root, AgentsTabFrame& frame,
                            std::optional<AgentsTabAction>& action);
void show_agent_editor(AgentsTabState& state, const std::filesystem::path& root, AgentsTabFrame& frame,
                       std::optional<AgentsTabAction>& action);
void show_class_manager(AgentsTabState& state, std::optional<AgentsTabAction>& action);
// The "Default model route" block of the editor's identity section.
void show_model_route_block(std::string& route, const std::vector<RouteOption>& options);
// The main area's header card of the agents view.
// `stored` as the cache holds it under `name` now (see `find_texture`).
std::optional<TextureRef> current_texture(const AgentsTabFrame& frame, const std::optional<TextureRef>& stored,
                                          const std::string& name);
void show_agents_page_header(AgentsTabState& state, const AgentsTabJobs& jobs,
                             const std::optional<std::filesystem::path>& root);

}  // namespace mossvane
