// Panel actions: panels drawn during a frame never act on other panels;
// they leave a request in `App::hub.actions` (a file to open, a campaign to
// start, a mission to show) and the drawing pass applies the requests
// right after the panels that produce them, in a fixed order: the first
// group after the sidebar and the agent column, the second after the main
// area. Each slot holds one request and is emptied when applied.
//
// Interface thread. Opening with the desktop's application runs on a job;
// campaign, memory and board work goes through their subsystems' seams.
// Failures become the sidebar's notice line or a note.
#pragma once

#include <filesystem>

#include "editor/editor_files.hpp"
#include "hub/hub_state.hpp"

namespace mossvane {

struct App;

// The agent column shown: `agent_panel_visible` on (and saved) when off.
void show_agent_column(App& app);

// After the sidebar and the agent column: Change Review requests, the
// sidebar's markdown preview and file, the main view's fallback, the
// project card one-shots and a posted prompt.
void apply_panel_actions_after_panels(App& app);

// After the main area: a mission to resume, one campaign action, a board
// focus request and the board's own requests.
void apply_panel_actions_after_main(App& app);

// The texts of a campaign's "launch to test" prompt: (display, prompt).
std::pair<std::string, std::string> launch_test_prompt(const std::string& campaign_title);

// Opens `path` with the desktop's application on a job; a failure leaves
// "Could not open {path}: {error}" on the sidebar's notice line.
void open_with_desktop_app(App& app, const std::filesystem::path& path);
// Opens a web or mailto address, or a folder, with the desktop's handler on
// a job; a failure is dropped (the panels that open addresses lend this).
void open_address_with_desktop(App& app, std::string target);

}  // namespace mossvane
