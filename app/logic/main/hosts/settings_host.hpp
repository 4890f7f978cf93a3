// The window's host of the settings window, without drawing: the jobs it
// lends the window (the app's job runtime, results applied to
// `App::settings_window` in the logic pass), the view context it builds
// each frame from `App`, and the carrying out of what the window asked of
// other panels (the composer, the dialogs, the screenshot, the update
// check, the transcript purge, the editor). The window itself is drawn by
// the view (`show_settings_modal`).
//
// Interface thread. Failures are the window's message texts or are
// dropped as the window's own actions say; nothing throws.
#pragma once

#include <string>

#include "commands/settings_requests.hpp"
#include "main/app.hpp"
#include "settings/settings_view_context.hpp"

namespace mossvane {

// The window's jobs: the app's job runtime and message queue, bound to
// `App::settings_window`.
PanelJobs<SettingsWindowState> settings_window_jobs(App& app);

// The window's view of `app` for this frame, its requests going to
// `requests`.
SettingsViewContext settings_view_context(App& app, SettingsRequests& requests);

// Carries out what the window asked for this frame, in the record's order.
void carry_out_settings_requests(App& app, const SettingsRequests& requests);

// Replaces the composer's text with `prompt` (not sent), asks for its
// focus and shows the agent panel.
void hand_prompt_to_agent(App& app, std::string prompt);

// The Maintenance section's purge: refuses without a workspace or during a
// run of it, purges, resets the open conversation, and sets the section's
// message.
void run_transcript_purge(App& app);

}  // namespace mossvane
