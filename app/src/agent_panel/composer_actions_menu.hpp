// The body of the composer's attach popup: seven icon entries (attach
// image, attach file, paste screenshot; then Remember..., Review changes,
// Rewind..., Plan a campaign...), each with its hover text, in a popup
// held at the menu's width.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <optional>

#include "agent_panel/composer_menu.hpp"

namespace mossvane {

// Draws the popup `popup_id` when the caller's button opened it. The entry
// clicked this frame, when any; the popup then closes in the same frame.
// "Plan a campaign..." is disabled unless `planner_available`.
std::optional<ComposerMenuEntry> composer_actions_popup(const char* popup_id, bool planner_available = true);

}  // namespace mossvane
