#include "main/hosts/editor_tabs_host.hpp"

#include <algorithm>

#include "main/app.hpp"
#include "main/hosts/editor_snapshot.hpp"

namespace mossvane {

namespace fs = std::filesystem;

EditorTabs* find_editor_tabs(App& app, std::uint64_t container_id) {
  if (app.workspace_view.editor.container_id == container_id) return &app.workspace_view.editor;
  for (WorkspaceView& warm : app.warm_projects) {
    if (warm.editor.container_id == container_id) return &warm.editor;
  }
  return nullptr;
}

void bind_editor_tabs(App& app, EditorTabs& tabs) {
  if (tabs.jobs.spawn) return;
  tabs.jobs.spawn = [&app](EditorTabJobs::Job job) { return spawn_app_job(app, std::move(job)); };
  tabs.jobs.post = [tx = app.message_tx, id = tabs.container_id](EditorTabJobs::Result result) mutable {
    tx.send([result = std::move(result), id](App& a) {
      if (EditorTabs* t = find_editor_tabs(a, id)) result(*t);
    });
  };
  tabs.jobs.waker = app.waker;
}

OpenAt open_at_of(const SidebarFileOpen& open) {
  OpenAt at;
  at.line = open.line;
  at.column = open.column;
  at.selection_end = open.selection_end;
  at.query = open.highlight;
  return at;
}

void open_file_for_app(App& app, const SidebarFileOpen& open) {
  EditorTabs& tabs = app.workspace_view.editor;
  bind_editor_tabs(app, tabs);
  if (!tabs.workspace_root) tabs.workspace_root = app.workspace_view.workspace_path;
  open_file_in_editor(tabs, open.path, open_at_of(open));
  if (open.take_keys && tabs.active < tabs.tabs.size()) tabs.tabs[tabs.active]->view.take_keys = true;
}

std::vector<EditorTabSource> editor_tab_sources(const EditorTabs& tabs) {
  std::vector<EditorTabSource> out;
  for (const auto& t : tabs.tabs) {
    if (t->kind != TabKind::Text || t->load_state == LoadState::Loading) continue;
    EditorTabSource s;
    s.path = t->path;
    s.revision = t->buffer.version;
    s.length = t->buffer.text.len_bytes();
    s.text = [rope = t->buffer.text] { return rope.to_string(); };
    out.push_back(std::move(s));
  }
  return out;
}

std::optional<std::vector<LspDiagnosticEntry>> editor_diagnostic_sources(EditorTabs& tabs) {
  EditorLspState& lsp = tabs.lsp;
  if (lsp.diagnostics_by_uri.empty()) return std::nullopt;
  // The problems order: errors first, so the cap never drops an error
  // behind hints.
  std::vector<LspDiagnosticEntry> out;
  for (const lsp::LspDiagnostic& d : current_problems(lsp)) {
    LspDiagnosticEntry e;
    e.uri = d.uri;
    e.message = d.message;
    e.source = d.source;
    e.code = d.code;
    e.start_line = d.range.start_line;
    e.start_column = d.range.start_character;
    e.end_line = d.range.end_line;
    e.end_column = d.range.end_character;
    e.severity = lsp_severity_number(d.severity);
    out.push_back(std::move(e));
  }
  return out;
}

std::optional<EditorSummary> editor_summary_of(const EditorTabs& tabs, const EditorSettings& settings) {
  const EditorTab* tab = tabs.active_tab();
  if (!tab) return std::nullopt;
  EditorSummary s;
  s.language = language_for_path(file_name_string(tab->path));
  if (auto status = lsp_status_of(tabs, tab->path, settings.lsp)) {
    s.lsp_status = LspStatusView{status->status, status->help, status->enabled, status->installed};
  }
  const std::uint64_t head = tab->view.cursors.empty() ? 0 : tab->view.cursors.front().selection.head;
  const std::size_t line =
      editor::line_of_char(tab->buffer, std::min<std::uint64_t>(head, editor::len_chars(tab->buffer)));
  s.line = line + 1;
  s.column = std::min<std::uint64_t>(head, editor::len_chars(tab->buffer)) -
             editor::line_start(tab->buffer, line) + 1;
  s.carets = tab->view.cursors.size();
  s.dirty = tab->dirty();
  return s;
}

void install_editor_tabs_host(App& app) {
  app.pump_hooks.open_file_in_editor = [](App& a, const SidebarFileOpen& open) {
    open_file_for_app(a, open);
  };
  app.window_services.editor.tabs = [](App& a) { return editor_tab_sources(a.workspace_view.editor); };
  app.window_services.editor.diagnostics = [](App& a) { return editor_diagnostic_sources(a.workspace_view.editor); };
  app.window_services.editor.navigation = [](App& a) { return a.workspace_view.editor.last_navigation; };
  app.window_services.editor.extract = [&app](std::function<void()> job) {
    return spawn_app_job(app, std::move(job));
  };
}

}  // namespace mossvane
