// The clone dialog's body and the "Nested project" notice, and their hosts
// in the drawing pass. The bodies draw and report what was pressed; the
// hosts carry the requests out through the clone controller.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <string>

#include "main/app.hpp"
#include "main/frame/frame_parts.hpp"
#include "widgets/chrome_colours.hpp"

namespace mossvane {

// One frame's requests of the clone dialog.
struct CloneDialogRequests {
  bool browse = false;
  bool clone = false;
  bool cancel = false;
};

// The dialog body (460 wide). Writes `repo_url`, `dest_folder` and
// `picked_repo` itself.
CloneDialogRequests show_clone_dialog(CloneDialog& dialog, const ChromeColours& colours);
// The account's repositories as a combo box; a choice fills the URL.
void show_repo_picker(CloneDialog& dialog);
// The notice body (420 wide); true when "Got it" was pressed.
bool show_nested_project_notice(const std::string& message, const ChromeColours& colours);

// The hosts: the dialog as a modal only its buttons close, then its
// browse, clone and cancel requests; the notice, which "Got it", Escape or
// an outside click closes.
void draw_clone_dialog(App& app, const FrameContext& ctx);
void draw_nested_project_notice(App& app, const FrameContext& ctx);
// The notice naming a folder start-up was asked for and could not open;
// it waits while the first-run set-up shows.
void draw_missing_folder_notice(App& app, const FrameContext& ctx);

}  // namespace mossvane
