// The "Report & feedback" dialog and its enlarged screenshot preview, as
// the drawing pass hosts them every frame.
//
// Interface thread, inside an ImGui frame. Never fails: a send that cannot
// start says so in the dialog.
#pragma once

#include "main/app.hpp"
#include "main/frame/frame_parts.hpp"

namespace mossvane {

// The dialog while it is open: the send's result, the form, the status
// line and the buttons; a click on "Send to support" starts the send.
void show_bug_report_dialog(App& app, FrameContext& ctx);
// The enlarged preview of the attached screenshot, while asked for.
void show_bug_report_screenshot(BugReportState& state, FrameContext& ctx);

}  // namespace mossvane
