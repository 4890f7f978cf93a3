// The window's host of the desktop-control HUD: each frame it lends the
// HUD whether any agent run is active, the agent panel's foreground
// conversation, the reduced-effects setting and the waker, and lets the
// HUD's window take its turn over the panels.
//
// Interface thread, inside the drawing pass. Never fails.
#pragma once

#include "main/app.hpp"
#include "widgets/texture_cache.hpp"

namespace mossvane {

// Once per frame from the drawing pass: the safety stop, then the HUD
// while a control period is active. `uploads` (null: no pictures) is the
// cache the agent's portrait is loaded into.
void draw_control_hud_host(App& app, TextureCache* uploads);

}  // namespace mossvane
