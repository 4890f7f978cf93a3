#include "main/hosts/editor_snapshot.hpp"

#include <set>

#include "base/ascii.hpp"
#include "editor/outline.hpp"
#include "lsp/edits.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

SymbolKind kind_of(editor::EditorSymbolKind kind) {
  switch (kind) {
    case editor::EditorSymbolKind::Function:
      return SymbolKind::function;
    case editor::EditorSymbolKind::Type:
      return SymbolKind::type;
    case editor::EditorSymbolKind::Module:
      return SymbolKind::module;
    case editor::EditorSymbolKind::Field:
      return SymbolKind::field;
    case editor::EditorSymbolKind::Variable:
      return SymbolKind::variable;
    case editor::EditorSymbolKind::Constant:
      return SymbolKind::constant;
    default:
      return SymbolKind::unknown;
  }
}

DiagnosticSeverity severity_of(std::uint8_t severity) {
  switch (severity) {
    case 1:
      return DiagnosticSeverity::error;
    case 2:
      return DiagnosticSeverity::warning;
    case 3:
      return DiagnosticSeverity::information;
    case 4:
      return DiagnosticSeverity::hint;
    default:
      return DiagnosticSeverity::unknown;
  }
}

std::vector<CodeSymbol> extract(const fs::path& root, const EditorTabSource& tab) {
  std::vector<CodeSymbol> out;
  std::string ext = tab.path.extension().string();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  ext = ascii_lowered(ext);
  if (!editor::tags_query_for_extension(ext) || tab.length > kOutlineTextLimit || !tab.text) return out;
  const std::string text = tab.text();
  const std::string rel = snapshot_path(root, tab.path);
  for (const editor::OutlineSymbol& s : editor::extract_outline_symbols(ext, rel, text, kSnapshotSymbols)) {
    CodeSymbol c;
    c.file_path = s.path;
    c.name = s.name;
    c.kind = kind_of(s.kind);
    c.range = SourceRange{{s.line, s.column}, {s.end_line, s.end_column}};
    c.is_definition = s.is_definition;
    c.source = s.source;
    out.push_back(std::move(c));
  }
  return out;
}

void append(std::vector<CodeSymbol>& out, const std::vector<CodeSymbol>& from) {
  const std::size_t room = kSnapshotSymbols - std::min(out.size(), kSnapshotSymbols);
  out.insert(out.end(), from.begin(),
             from.begin() + static_cast<std::ptrdiff_t>(std::min(room, from.size())));
}

}  // namespace

std::string snapshot_path(const fs::path& root, const fs::path& path) {
  const fs::path rel = path.lexically_relative(root);
  if (!rel.empty() && *rel.begin() != "..") return rel.generic_string();
  return path.generic_string();
}

EditorSnapshot build_editor_snapshot(App& app, std::chrono::steady_clock::time_point now) {
  EditorSnapshot snap;
  WorkspaceView& view = app.workspace_view;
  if (!view.workspace_path) {
    snap.reason = kNoWorkspaceNote;
    return snap;
  }
  const fs::path& root = *view.workspace_path;
  const EditorSources& sources = app.window_services.editor;
  const auto wait_until = now + kSymbolWait;

  // Symbols, tab by tab, until 200.
  const std::vector<EditorTabSource> tabs = sources.tabs ? sources.tabs(app) : std::vector<EditorTabSource>{};
  std::set<fs::path> open;
  for (const EditorTabSource& tab : tabs) open.insert(tab.path);
  for (const EditorTabSource& tab : tabs) {
    if (snap.symbols.size() >= kSnapshotSymbols) break;
    auto cached = view.symbol_cache.find(tab.path);
    if (cached != view.symbol_cache.end() && cached->second.first == tab.revision) {
      append(snap.symbols, cached->second.second);
      continue;
    }
    if (cached != view.symbol_cache.end()) {
      // The wait starts at the pass that first finds the file changed; later
      // passes do not push it, or a window that keeps redrawing would serve
      // the older symbols for ever.
      const auto w = view.symbol_wait.try_emplace(tab.path, wait_until).first;
      if (now < w->second) {
        append(snap.symbols, cached->second.second);
        continue;
      }
    }
    if (sources.extract) {
      // On a job over the tab's text snapshot; what was read before serves
      // until the result comes back.
      if (cached != view.symbol_cache.end()) append(snap.symbols, cached->second.second);
      auto job = view.symbol_jobs.find(tab.path);
      if (job != view.symbol_jobs.end() && job->second == tab.revision) continue;
      view.symbol_jobs[tab.path] = tab.revision;
      const bool started = sources.extract([root, tab, tx = app.message_tx, waker = app.waker]() mutable {
        auto symbols = std::make_shared<std::vector<CodeSymbol>>(extract(root, tab));
        tx.send([root, path = tab.path, revision = tab.revision, symbols](App& a) {
          WorkspaceView& v = a.workspace_view;
          if (v.workspace_path != root) return;
          auto asked = v.symbol_jobs.find(path);
          if (asked == v.symbol_jobs.end() || asked->second != revision) return;
          v.symbol_jobs.erase(asked);
          v.symbol_wait.erase(path);
          v.symbol_cache[path] = {revision, std::move(*symbols)};
        });
        if (waker) waker->request_repaint();
      });
      if (!started) view.symbol_jobs.erase(tab.path);
      continue;
    }
    std::vector<CodeSymbol> symbols = extract(root, tab);
    view.symbol_wait.erase(tab.path);
    append(snap.symbols, symbols);
    view.symbol_cache[tab.path] = {tab.revision, std::move(symbols)};
  }
  std::erase_if(view.symbol_jobs, [&](const auto& e) { return !open.contains(e.first); });
  std::erase_if(view.symbol_cache, [&](const auto& e) { return !open.contains(e.first); });
  std::erase_if(view.symbol_wait, [&](const auto& e) { return !open.contains(e.first); });

  // Diagnostics.
  const auto diagnostics = sources.diagnostics ? sources.diagnostics(app) : std::nullopt;
  if (diagnostics) {
    for (const LspDiagnosticEntry& d : *diagnostics) {
      if (snap.diagnostics.size() >= kSnapshotDiagnostics) break;
      CodeDiagnostic c;
      const auto path = lsp::uri_to_path(d.uri);
      c.file_path = path ? snapshot_path(root, *path) : d.uri;
      c.message = d.message;
      c.source = d.source;
      c.code = d.code;
      c.range = SourceRange{{std::uint64_t{d.start_line} + 1, std::uint64_t{d.start_column} + 1},
                            {std::uint64_t{d.end_line} + 1, std::uint64_t{d.end_column} + 1}};
      c.severity = severity_of(d.severity);
      snap.diagnostics.push_back(std::move(c));
    }
  }
  snap.diagnostics_ready = diagnostics.has_value();

  // The note for the tools.
  if (tabs.empty()) {
    snap.reason = kNoTabsNote;
  } else if (!diagnostics || diagnostics->empty()) {
    snap.reason = kNoDiagnosticsNote;
  }

  if (sources.navigation) {
    if (auto nav = sources.navigation(app)) snap.navigation.push_back(std::move(*nav));
  }
  snap.ready = true;
  snap.symbols_ready = true;
  return snap;
}

void publish_editor_snapshot(App& app) {
  if (!app.editor_intelligence) return;
  const EditorSources& sources = app.window_services.editor;
  const auto now = sources.now ? sources.now() : std::chrono::steady_clock::now();
  replace_editor_snapshot(*app.editor_intelligence, build_editor_snapshot(app, now));
}

}  // namespace mossvane
