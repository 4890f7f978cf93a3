// The refactoring parts of the code-navigation column: the Refactor and
// Format rows, the rename box and the code-action list; and the workspace
// edit's confirmation modal ("editor_workspace_edit").
//
// They report clicks to the container's logic (editor/editor_refactor.hpp,
// editor/workspace_edit.hpp) and draw what the replies left there.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <imgui.h>

#include <string>
#include <vector>

#include "editor/editor_tabs.hpp"
#include "settings/settings.hpp"

namespace mossvane {

// "Refactor" with its three buttons and "Format" with its one; `ready`:
// language features can run for the active file.
void show_refactor_rows(EditorTabs& tabs, bool ready, const EditorSettings& settings);
// While `rename_box` is open: "Rename", its field, "Apply" and "Cancel".
void show_rename_box(EditorTabs& tabs);
// While `code_actions` is not empty: "Code actions" and one button each.
void show_code_action_list(EditorTabs& tabs);

// The modal's body, 420 points wide; sets `apply` or `cancel` on a press.
void show_workspace_edit_modal_body(const std::vector<std::string>& lines, bool has_file_operations,
                                    bool& allow_file_operations, bool& apply, bool& cancel, ImFont* mono);
// The modal while an edit is pending, with its answers applied.
void show_workspace_edit_modal(EditorTabs& tabs, ImFont* mono);

}  // namespace mossvane
