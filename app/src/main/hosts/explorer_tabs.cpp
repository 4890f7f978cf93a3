/*
 * Connects the file tree and the search panel to the sidebar through two draw functions stored in
 * its hook table, indexed by tab. Each one lends its panel a job service and turns the answer into
 * request slots, which are left untouched when nothing was asked for. The accessor given to
 * lend_panel_jobs finds the panel's state from the App again instead of holding a reference to it.
 */
#include "main/hosts/explorer_tabs.hpp"

#include <utility>

#include "file_tree/file_tree_view.hpp"
#include "main/hosts/lend_services.hpp"
#include "search_tab/search_tab_view.hpp"

namespace mossvane {

namespace {

void draw_files_tab(App& app, SidebarRequests& requests) {
  WorkspaceView& view = app.workspace_view;
  follow_workspace_root(view.file_tree, view.workspace_path);
  const PanelJobs<FileTreeState> jobs = lend_panel_jobs<FileTreeState>(
      app, [](App& a) -> FileTreeState& { return a.workspace_view.file_tree; });
  FilesTabOutput out = show_files_tab(view.file_tree, view.scm.status.get(), jobs, app.hub.desktop_opener);
  // A preview request wins over a plain open, so one frame files at most one of the two.
  if (out.preview) {
    requests.open_markdown = std::move(out.preview);
  } else if (out.open) {
    requests.open_file = std::move(out.open);
    requests.open_from_file_tree = true;
  }
}

void draw_search_tab(App& app, SidebarRequests& requests) {
  WorkspaceView& view = app.workspace_view;
  const PanelJobs<SearchTabState> jobs =
      lend_panel_jobs<SearchTabState>(app, [](App& a) -> SearchTabState& { return a.workspace_view.search; });
  std::optional<OpenRequest> open = show_search_tab(view.search, view.workspace_path, jobs);
  if (!open) return;
  requests.open_file = std::move(open->path);
  // Other kinds of open carry the path alone and leave line and highlight unset.
  if (open->kind == OpenKind::OpenAtLine) {
    requests.open_line = open->line;
    requests.open_highlight = std::move(open->search_text);
  }
}

}  // namespace

void install_explorer_tabs(App& app) {
  app.sidebar_hooks.tabs[static_cast<std::size_t>(SidebarTab::Files)] = draw_files_tab;
  app.sidebar_hooks.tabs[static_cast<std::size_t>(SidebarTab::Search)] = draw_search_tab;
}

}  // namespace mossvane
