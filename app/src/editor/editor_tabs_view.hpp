// The editor tabs on screen, once per frame: the container's keys, the
// disk pass when due, the unsaved-close and disk-conflict questions and
// the workspace edit's confirmation (the window's modal rule: dimmed
// backdrop, Escape or a click beside them dismisses), the tab strip with its menu, and the active tab: the header
// row (path, unsaved dot, language-server status) and the text, or
// "Loading…" until the file's text has arrived.
//
// The strip and the dialogs only report what the operator chose; the
// container's logic applies it (editor/editor_tabs.hpp).
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <imgui.h>

#include <functional>
#include <optional>
#include <string>

#include "editor/editor_tabs.hpp"
#include "editor/editor_widget.hpp"

namespace mossvane {

// Where image and other previews, the empty watermark and the markdown
// preview windows plug in (empty: a plain stand-in).
struct EditorPreviewHooks {
  std::function<void(EditorTabs&, EditorTab&)> show_image_tab;
  std::function<void(EditorTabs&, EditorTab&)> show_other_tab;
  std::function<void(EditorTabs&)> show_watermark;
  std::function<void(EditorTabs&)> show_preview_windows;
};

struct EditorTabsContext {
  EditorViewContext view;
  ImFont* text_font = nullptr;
  ImFont* italic_font = nullptr;
  ImFont* mono_font = nullptr;
  Rgba highlight;  // the theme's selection colour
  EditorFeatureHooks features;
  EditorPreviewHooks previews;
};

void show_editor_tabs(EditorTabs& tabs, const EditorTabsContext& ctx);

// The strip's row of tabs (inside the horizontal scroll area).
void show_tab_strip(EditorTabs& tabs, const EditorTabsContext& ctx, TabAction& action);

// The dialogs' bodies: a choice once a button was clicked.
std::optional<UnsavedCloseChoice> show_unsaved_close_body(const std::string& file_name,
                                                          const std::string& path,
                                                          const std::optional<std::string>& message);
std::optional<ConflictChoice> show_disk_conflict_body(const DiskConflict& conflict,
                                                      const std::string& file_name, const std::string& path,
                                                      const std::string& editor_preview, ImFont* mono);

void show_editor_header(const EditorTabs& tabs, const EditorTab& tab, const EditorSettings& settings);
void show_lsp_status_label(const EditorTabs& tabs, const std::filesystem::path& path,
                           const EditorSettings& settings);

}  // namespace mossvane
