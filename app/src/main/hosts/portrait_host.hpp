// The drawing pass's portrait step: the portrait slots are read on the
// first pass and again whenever the settings' portrait revision changes,
// the roster icons the agent panel decoded become textures, and the
// window's avatar loader that the HUD and the agent panel choose the
// focused agent's picture through.
//
// Interface thread, GL context current. Never fails.
#pragma once

#include "main/app.hpp"
#include "portraits/avatar_uploads.hpp"

namespace mossvane {

// Once per frame, before anything draws a portrait.
void run_portrait_step(App& app, TextureCache& uploads);

// The loader of this frame over `uploads`.
WindowAvatarLoader window_avatar_loader(App& app, TextureCache& uploads);

// The window's texture cache for the frame being drawn (none in headless
// frames), for the hosts that are handed only the application.
void set_frame_uploads(TextureCache* uploads);
TextureCache* frame_uploads();

// The focused agent's picture for what it is doing now.
std::optional<TextureRef> focused_agent_picture(App& app, TextureCache& uploads);

}  // namespace mossvane
