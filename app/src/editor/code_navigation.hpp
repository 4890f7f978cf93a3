// The code-navigation column beside the active text tab: its toggle, the
// readiness line, the notice, the Navigate and history rows, the Refactor
// and Format rows, the peek list, the rename box and the code-action list
// (editor/refactor_panel.hpp), the outline, the workspace-symbol search and
// the problems of the open files; and the trust question's row under the
// header.
//
// The panel only reports clicks to the container's logic
// (editor/editor_lsp.hpp) and draws what the replies left there.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include "editor/editor_tabs.hpp"
#include "settings/settings.hpp"

namespace mossvane {

void show_navigation_side_area(EditorTabs& tabs, float width, float height, const EditorSettings& settings);
void run_code_navigation(EditorTabs& tabs, const EditorSettings& settings);
// "This workspace has its own language tools. Let Mossvane run them?"
void show_trust_row(EditorTabs& tabs);

}  // namespace mossvane
