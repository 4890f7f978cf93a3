// The two circular badges an agent is shown by: the sigil badge (editor
// header, agents tab, mission board, transcript) and the smaller marker of
// tool cards and timeline rows that says which agent did something.
//
// Interface thread, inside an ImGui frame. Both allocate exactly one
// `size` × `size` item at the cursor; nothing fails (an unparsable colour
// draws on grey).
#pragma once

#include <cstdint>
#include <optional>

#include "roster/agent.hpp"
#include "widgets/texture_cache.hpp"

namespace mossvane {

// What a marker shows: the agent, its uploaded icon if any, its level.
struct AgentMarker {
  const Agent& agent;
  std::optional<CachedTexture> icon;
  std::uint32_t level = 1;
};

// The icon with rounded corners, else a disc in the agent's colour with its
// sigil glyph; senses hover only.
void draw_agent_sigil(const Agent& agent, const std::optional<CachedTexture>& icon, float size);
// The icon, else a disc with the class glyph; hovering shows
// "Name · class · Lv N".
void draw_agent_marker(const AgentMarker& marker, float size);
// A marker of the roster agent without an icon, at its run level.
void draw_agent_marker(const Agent& agent, float size);

// An agent's level and reliability (0..1) as its record of runs gives them.
struct AgentFigures {
  std::uint32_t level = 1;
  float strength = 0;
};
// The compact agent card (`agent_hover_card_lines`), drawn inside a
// tooltip the caller opened; noted for view tests as
// "agent hover card:{name}" and one "hover line:{text}" per line.
void show_agent_hover_card(const Agent& agent, std::uint32_t level, float strength);
// The card as the tooltip of the last item while it is hovered.
void agent_hover_card_tooltip(const Agent& agent, const AgentFigures& figures);

}  // namespace mossvane
