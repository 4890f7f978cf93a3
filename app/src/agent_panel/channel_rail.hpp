// The tab rail on the right edge of the agent panel (48 points wide): the
// project strip with each project's agent state (a click opens that
// project through the workspace switch), the "+" button for a new chat,
// and one tile per open conversation (a click switches to it, its badge
// closes it, asking first while it works). Beside it, above the
// conversation, the card of the mission the conversation in front has
// claimed.
//
// Interface thread, inside the agent column's window. Nothing fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/mission_card.hpp"
#include "agent_panel/project_strip.hpp"
#include "theme/colour.hpp"
#include "widgets/geometry.hpp"
#include "widgets/texture_ref.hpp"

namespace mossvane {

inline constexpr float kChannelRailWidth = 48.0f;

struct ChatTile {
  std::optional<std::uint64_t> chat_id;  // none: the conversation shown
  std::optional<TextureRef> avatar;
  std::string initials;
  std::string name;
  Rgba status_colour{};
  std::uint32_t unread = 0;
  bool selected = false;
  bool console = false;
  std::uint64_t key = 0;
  // The hover text (the name when empty) and whether the tile's chat holds
  // an agent, whose avatar it then shows even as the console.
  std::string tooltip;
  bool has_agent = false;
};

// The tiles, in order; a click sets `switch_request` (-1 for the shown
// tile), a badge click on another tile sets `close_request`.
void show_chat_tiles(const std::vector<ChatTile>& tiles, std::optional<std::uint64_t>& close_request,
                     std::optional<std::int64_t>& switch_request);
// One button per project; a click on any but the current one sets
// `open_request` to its path.
void show_project_avatars(const std::vector<ProjectStripEntry>& projects, Rgba accent,
                          std::optional<std::string>& open_request);

// The column inside the rail: the strip (two or more projects), "+" and
// the tiles. Returns whether "+" was clicked.
struct ProjectColumnOutput {
  bool new_chat = false;
  std::optional<std::uint64_t> close_request;
  std::optional<std::int64_t> switch_request;
  std::optional<std::string> open_request;
};
ProjectColumnOutput show_agent_project_column(const AgentPanel& panel, float height);

// Draws the rail in `rect` and applies what the operator did (at most one
// of a new chat, a close, a switch; and a project to open).
void draw_channel_rail(AgentPanel& panel, const Rect& rect);

// The mission card at the cursor, `width` wide; returns its height (0 when
// hidden).
float draw_mission_card(AgentPanel& panel, const PanelGui& gui,
                        const std::optional<std::filesystem::path>& root, float width);

}  // namespace mossvane
