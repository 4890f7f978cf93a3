// A text tab's body below its header: the tab's keys (Ctrl+F, Ctrl+G,
// Escape, F3), the find and replace rows, the go-to-line row, the find
// highlights and then the editor widget.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include "editor/editor_tabs.hpp"
#include "editor/editor_widget.hpp"

namespace mossvane {

void show_find_bar(EditorFindState& find, EditorView& view, const editor::EditorBuffer& buffer,
                   const editor::FindMatches& matches, const EditorViewContext& ctx);
void show_replace_row(EditorFindState& find, EditorView& view, editor::EditorBuffer& buffer,
                      const editor::FindMatches& matches);
void show_goto_line_bar(EditorFindState& find, EditorView& view, const editor::EditorBuffer& buffer,
                        const EditorViewContext& ctx);

// Keys, bars, highlights and the widget, in that order.
void show_editor_tab_body(EditorTab& tab, const EditorViewContext& ctx);

}  // namespace mossvane
