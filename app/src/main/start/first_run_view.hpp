// The first-run set-up: a modal over the window from the first start until
// "Start working", with the git card, the model and folder checklist, the
// autonomy choice and the button that ends it.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <string>

#include "main/app.hpp"
#include "main/frame/frame_parts.hpp"
#include "widgets/chrome_colours.hpp"

namespace mossvane {

// A checklist line: a filled check when done, an empty circle when not.
void checklist_step_row(bool done, const std::string& label, const ChromeColours& colours);

// One frame of the body (470 wide); acts through the set-up's controller.
void show_first_run_setup(App& app, bool model_connected, bool folder_open, const ChromeColours& colours);

// The host: while `show_first_run`, the body as a modal that neither
// Escape nor an outside click closes, repainting each second while no
// model is usable so a sign-in made elsewhere shows.
void draw_first_run_setup(App& app, const FrameContext& ctx);

}  // namespace mossvane
