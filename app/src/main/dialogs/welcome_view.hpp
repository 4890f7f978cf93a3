// The welcome screen of a window with no project open: the logo, a
// greeting, the "Get started" card, the "Connect a model" card while no
// model can be used, and the recent projects. It draws and reports clicks;
// its host carries them out.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <imgui.h>

#include <filesystem>
#include <vector>

#include "main/app.hpp"
#include "main/frame/frame_parts.hpp"
#include "main/dialogs/welcome.hpp"
#include "widgets/chrome_colours.hpp"

namespace mossvane {

struct WelcomeLook {
  ChromeColours colours;
  ImTextureID logo = nullptr;  // none: no logo
  bool model_usable = false;
};

// One frame of the screen into the current window.
void show_welcome_screen(WelcomeRequests& requests, const WelcomeLook& look,
                         const std::vector<std::filesystem::path>& recents);

// The main area's step while no workspace is open: the screen in a
// vertical scroll area over `area`, then its requests in order.
void run_welcome_step(App& app, const FrameContext& ctx, const Rect& area);

}  // namespace mossvane
