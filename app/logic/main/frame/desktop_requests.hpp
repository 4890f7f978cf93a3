// The window's handling of what agent tools ask of the desktop (`AppAction`
// with its origin): opening a view or a project (and queueing work there),
// changing a setting, showing a coach mark, a guide or a built-in tour,
// dismissing it, and quitting for a restart. The event pump hands each
// queued request, in arrival order, to `apply_desktop_request`.
//
// Interface thread. Every failure is a notice in the conversation in front
// or a report to the asking conversation; none stops the frame. Opening a
// project checks the folder and, when an agent is named for work there,
// reads that project's roster on a job unless the panel keeps it already;
// the queued work does not start until that job has reported.
#pragma once

#include <string>
#include <string_view>

#include "main/app.hpp"

namespace mossvane {

void apply_desktop_request(App& app, const AppActionRequest& request);

// Applies one `SetSetting` key and value; false (nothing changed, nothing
// written) for an unknown key or an unreadable value.
bool apply_agent_setting(App& app, std::string_view key, std::string_view value);

// Points the pump's request seam at `apply_desktop_request` and the logic
// pass's chat notices at the conversation in front.
void install_desktop_request_hooks(App& app);

}  // namespace mossvane
