// The HUD's header row and steering field: Stop, expand or collapse, the
// pulsing dot, the focused agent's portrait, "Controlling" and the agent's
// name with the current action; below, when expanded, the steering field.
//
// Interface thread, inside the HUD's window. Nothing fails; a missing
// portrait leaves the row's spacing as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "computer_control_hud/hud.hpp"
#include "theme/colour.hpp"
#include "widgets/texture_cache.hpp"

namespace mossvane {

// One icon-font glyph at 13 points, at least 22 × 22, in `colour` or the
// text colour; a pointing hand and `hover` while hovered. True on a click.
bool hud_icon_button(std::string_view glyph, std::string_view hover,
                     std::optional<Rgba> colour = std::nullopt);

// What the header shows of the focused agent.
struct HudAgentView {
  std::string short_name;                 // `short_agent_name`
  std::optional<CachedTexture> portrait;  // the expression for its activity
};

// The header row; flips `hud.expanded` itself. True when Stop was clicked.
bool draw_hud_header(HudState& hud, const std::string& label, Rgba glow, const HudAgentView& agent);

// The steering field and its button; true when the operator submitted
// (Enter in the field or the button).
bool draw_hud_steer_box(HudState& hud);

}  // namespace mossvane
