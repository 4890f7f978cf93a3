// The application's half of the editor tabs: binds a container's job
// services (results find their container again by its id, in front or in
// the warm cache), opens files for every caller of the window, and feeds
// the agent's snapshot and the status bar from the tabs.
//
// Interface thread. Nothing fails: a result whose container is gone is
// dropped.
#pragma once

#include <optional>
#include <vector>

#include "commands/panel_requests.hpp"
#include "editor/editor_tabs.hpp"
#include "main/frame/status_inputs.hpp"
#include "main/start/window_services.hpp"

namespace mossvane {

struct App;

// Gives `tabs` the application's jobs unless it has them already.
void bind_editor_tabs(App& app, EditorTabs& tabs);
// The container with this id, wherever it is now.
EditorTabs* find_editor_tabs(App& app, std::uint64_t container_id);

// A sidebar-style request as the editor's caret request.
OpenAt open_at_of(const SidebarFileOpen& open);
// Opens (or focuses) the file in the front workspace's editor.
void open_file_for_app(App& app, const SidebarFileOpen& open);

std::vector<EditorTabSource> editor_tab_sources(const EditorTabs& tabs);
// The front editor's problems for the agent's snapshot (none before any
// server published diagnostics).
std::optional<std::vector<LspDiagnosticEntry>> editor_diagnostic_sources(EditorTabs& tabs);
// The bar's editor part for the active tab (none without one).
std::optional<EditorSummary> editor_summary_of(const EditorTabs& tabs, const EditorSettings& settings);

// Fills the pump's and the snapshot's seams.
void install_editor_tabs_host(App& app);

}  // namespace mossvane
