#include "main/workspace_ui_state.hpp"

#include <fmt/format.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/json.hpp"
#include "base/record_reader.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// The path as text with a leading verbatim prefix removed.
std::string path_text(const fs::path& p) {
  std::string text = p.string();
  if (text.rfind("\\\\?\\", 0) == 0) text.erase(0, 4);
  return text;
}

void say(const std::string& line) { std::fputs(line.c_str(), stderr); }

// An entry of the file kept on restore: relative, no "..", not empty.
std::optional<fs::path> confined_entry(const fs::path& root, const std::string& entry) {
  if (entry.empty()) return std::nullopt;
  std::string native = entry;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  const fs::path rel(native);
  if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return std::nullopt;
  for (const fs::path& part : rel) {
    if (part == "..") return std::nullopt;
  }
  return root / rel;
}

bool names_regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool is_markdown_path(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".md" || ext == ".markdown";
}

}  // namespace

std::optional<std::string> relative_workspace_path(const fs::path& root, const fs::path& path) {
  const fs::path r(path_text(root));
  const fs::path p(path_text(path));
  auto ri = r.begin();
  auto pi = p.begin();
  for (; ri != r.end(); ++ri) {
    if (ri->empty()) continue;  // a trailing separator
    if (pi == p.end() || *pi != *ri) return std::nullopt;
    ++pi;
  }
  std::string out;
  for (; pi != p.end(); ++pi) {
    if (pi->empty()) continue;
    if (!out.empty()) out += '/';
    out += utf8_sanitize(pi->string());
  }
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string render_workspace_ui_state(const EditorWorkspaceState& state) {
  Json doc = Json::object();
  doc["files"] = state.files;
  doc["active"] = state.active ? Json(*state.active) : Json(nullptr);
  doc["pinned"] = state.pinned;
  doc["preview_windows"] = state.preview_windows;
  return dump_json(doc, 2);
}

Result<EditorWorkspaceState> parse_workspace_ui_state(std::string_view text) {
  auto node = record::parse(text);
  if (!node) return node.error();
  EditorWorkspaceState state;
  const record::Field fields[] = {
      record::optional("files", state.files),
      record::optional("active", state.active),
      record::optional("pinned", state.pinned),
      record::optional("preview_windows", state.preview_windows),
  };
  if (Status read = record::read_struct(*node, "struct EditorWorkspaceState", fields); !read)
    return read.error();
  return state;
}

EditorWorkspaceState workspace_ui_state_of(const WorkspaceView& view) {
  EditorWorkspaceState state;
  if (!view.workspace_path) return state;
  const fs::path& root = *view.workspace_path;
  for (const EditorTabRecord& tab : view.editor.tabs) {
    if (auto rel = relative_workspace_path(root, tab.path)) {
      state.files.push_back(*rel);
      if (tab.pinned) state.pinned.push_back(*rel);
    }
  }
  if (view.editor.active < view.editor.tabs.size()) {
    state.active = relative_workspace_path(root, view.editor.tabs[view.editor.active].path);
  }
  for (const fs::path& window : view.editor.preview_windows) {
    if (auto rel = relative_workspace_path(root, window)) state.preview_windows.push_back(*rel);
  }
  return state;
}

void save_workspace_ui_state(const WorkspaceView& view) {
  if (!view.workspace_path) return;
  const fs::path folder = *view.workspace_path / ".mossvane";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    say(fmt::format("[editor] cannot create {}: {}\n", folder.string(), ec.message()));
    return;
  }
  const std::string text = render_workspace_ui_state(workspace_ui_state_of(view));
  const fs::path file = folder / kWorkspaceUiFileName;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) {
    const std::error_code why(errno ? errno : EIO, std::generic_category());
    say(fmt::format("[editor] cannot write {}: {}\n", file.string(), why.message()));
  }
}

void restore_workspace_ui_state(WorkspaceView& view, const fs::path& root) {
  const fs::path file = root / ".mossvane" / kWorkspaceUiFileName;
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return;
  auto parsed = parse_workspace_ui_state(text);
  if (!parsed) {
    say(fmt::format("[editor] ignoring {}: {}\n", file.string(), parsed.error().text()));
    return;
  }
  EditorLayout& editor = view.editor;
  editor.tabs.clear();
  editor.active = 0;
  editor.preview_windows.clear();
  editor.preview_path.reset();

  for (const std::string& entry : parsed->files) {
    auto path = confined_entry(root, entry);
    if (!path || !names_regular_file(*path)) continue;
    bool shown = false;
    for (const EditorTabRecord& tab : editor.tabs) shown = shown || tab.path == *path;
    if (shown) continue;
    editor.recent_files.push_back(*path);
    editor.tabs.push_back(EditorTabRecord{*path, false, false});
    editor.active = editor.tabs.size() - 1;
  }
  for (const std::string& entry : parsed->pinned) {
    auto path = confined_entry(root, entry);
    if (!path) continue;
    for (EditorTabRecord& tab : editor.tabs) {
      if (tab.path == *path) {
        tab.pinned = true;
        tab.preview = false;
        break;
      }
    }
  }
  if (parsed->active) {
    if (auto path = confined_entry(root, *parsed->active)) {
      for (std::size_t i = 0; i < editor.tabs.size(); ++i) {
        if (editor.tabs[i].path == *path) editor.active = i;
      }
    }
  }
  for (const std::string& entry : parsed->preview_windows) {
    auto path = confined_entry(root, entry);
    if (path && names_regular_file(*path) && is_markdown_path(*path)) editor.preview_windows.push_back(*path);
  }
  if (!editor.preview_windows.empty()) editor.preview_path = editor.preview_windows.back();
}

}  // namespace mossvane
