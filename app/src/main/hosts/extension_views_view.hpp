// The window's places of the extension views: the sidebar's extension view
// (its bound blocks loaded, drawn, its clicks run), the status bar's
// extension chips, and the consent dialog before an extension's command
// runs.
//
// Interface thread, inside an ImGui frame. Never fails: refusals go to the
// sidebar's notice line.
#pragma once

#include <string>

#include "main/app.hpp"
#include "main/frame/frame_parts.hpp"

namespace mossvane {

// Sets the sidebar's extension-view body.
void install_extension_views_view(App& app);

void draw_sidebar_extension_view(App& app, const std::string& extension_id, const std::string& view_id);
// The chips from `x` on the status bar's row centred at `centre_y`; the x
// after the last one.
float draw_extension_status_chips(App& app, const FrameContext& ctx, float x, float centre_y);
void draw_run_command_confirmation(App& app);

}  // namespace mossvane
