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

}  // namespace mossvane
