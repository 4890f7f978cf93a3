/*
 * Turns a workspace's open tabs and preview windows into a small JSON file below its root, and
 * back again. On a save the view is first reduced to root-relative strings, which are then
 * rendered and written, so the file half needs only the root and that plain state, not the live
 * view. On a restore the text is read and parsed, and its entries are joined to the root to fill a
 * plain `EditorLayout`. Applying that layout is a separate, later step, which merges it with
 * whatever the live editor holds by then. Both directions check the state folder before touching
 * the file in it.
 */
#include "main/workspace/workspace_ui_state.hpp"

#include <fmt/format.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/record_reader.hpp"
#include "base/utf8.hpp"
#include "main/workspace/workspace_seed.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// The path as text with a leading verbatim prefix removed.
std::string path_text(const fs::path& p) {
  std::string text = p.string();
  if (text.rfind("\\\\?\\", 0) == 0) text.erase(0, 4);
  return text;
}

// An entry of the file kept on restore: relative, no "..", not empty.
std::optional<fs::path> confined_entry(const fs::path& root, const std::string& entry) {
  if (entry.empty()) return std::nullopt;
  std::string native = entry;
  // Backslashes become separators first, so that an entry such as "..\x" splits into ".." and "x"
  // and is refused below instead of passing as one odd file name.
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  const fs::path rel(native);
  if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return std::nullopt;
  // The check is on the text alone: "a/../b" is refused too, although it would end up inside the
  // root.
  for (const fs::path& part : rel) {
    if (part == "..") return std::nullopt;
  }
  return root / rel;
}

bool names_regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The layout file's bytes: never through a link (the file or `.mossvane`),
// never from a FIFO or device (the open must not wait on a writer), and none
// larger than `kMaxLayoutFileBytes`.
std::optional<std::string> read_layout_file(const fs::path& root) {
  if (!check_workspace_state_dir(root)) return std::nullopt;
  const fs::path file = root / ".mossvane" / kWorkspaceUiFileName;
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat st {};
  // Type and size are taken from the open descriptor, so they describe the very file that is read,
  // even if the name is replaced in the meantime.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
      static_cast<std::uint64_t>(st.st_size) <= kMaxLayoutFileBytes) {
    std::string bytes;
    char buf[8192];
    bool failed = false;
    // The file can grow after the size check, so the loop counts as well: it stops once the limit
    // is passed, at most one buffer beyond it, and the text is then dropped rather than cut short.
    while (bytes.size() <= kMaxLayoutFileBytes) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed = true;
      if (n <= 0) break;
      bytes.append(buf, static_cast<std::size_t>(n));
    }
    if (!failed && bytes.size() <= kMaxLayoutFileBytes) text = std::move(bytes);
  } else {
    logf(LogPrefix::Editor, "ignoring {}: not a plain file of at most {} bytes", file.string(),
         kMaxLayoutFileBytes);
  }
  ::close(fd);
  return text;
}

}  // namespace

// Walks the root's components against the path's, then joins what is left: root "/w" and path
// "/w/src/a.md" give "src/a.md". Because whole components are compared, "/w2/a.md" does not count
// as lying under "/w". A path equal to the root gives an empty string, not none.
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
  for (const auto& tab : view.editor.tabs) {
    if (auto rel = relative_workspace_path(root, tab->path)) {
      state.files.push_back(*rel);
      if (tab->pinned) state.pinned.push_back(*rel);
    }
  }
  // The range check also covers an editor without tabs, where index 0 is already out of range. An
  // active tab outside the root leaves `active` empty.
  if (view.editor.active < view.editor.tabs.size()) {
    state.active = relative_workspace_path(root, view.editor.tabs[view.editor.active]->path);
  }
  for (const fs::path& window : view.editor.preview_windows) {
    if (auto rel = relative_workspace_path(root, window)) state.preview_windows.push_back(*rel);
  }
  return state;
}

void save_workspace_ui_state(const WorkspaceView& view) {
  if (view.workspace_path) write_workspace_ui_state(*view.workspace_path, workspace_ui_state_of(view));
}

void write_workspace_ui_state(const fs::path& root, const EditorWorkspaceState& state) {
  const fs::path folder = root / ".mossvane";
  // A linked `.mossvane`, or a linked file inside it, may come with a cloned
  // repository and point anywhere: neither is written through.
  if (Status checked = check_workspace_state_dir(root); !checked) {
    logf(LogPrefix::Editor, "not saving the layout: {}", checked.error().text());
    return;
  }
  if (!make_folders_below(root, ".mossvane")) {
    logf(LogPrefix::Editor, "cannot create {}", folder.string());
    return;
  }
  const fs::path file = folder / kWorkspaceUiFileName;
  struct stat st {};
  // `lstat` looks at the link itself, not its target. A missing file makes the call fail and
  // passes on to the write, which is the normal first save.
  if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    logf(LogPrefix::Editor, "not saving the layout: {} is not a plain file", file.string());
    return;
  }
  const std::string text = render_workspace_ui_state(state);
  if (Status written = write_file_atomic(file, text); !written) {
    logf(LogPrefix::Editor, "cannot write {}: {}", file.string(), written.error().text());
  }
}

bool restore_workspace_ui_state(EditorLayout& editor, const fs::path& root) {
  const fs::path file = root / ".mossvane" / kWorkspaceUiFileName;
  auto read = read_layout_file(root);
  if (!read) return false;
  const std::string& text = *read;
  auto parsed = parse_workspace_ui_state(text);
  if (!parsed) {
    logf(LogPrefix::Editor, "ignoring {}: {}", file.string(), parsed.error().text());
    return false;
  }
  // Nothing in `editor` is touched before this point, which keeps the promise that a false return
  // leaves it unchanged. `recent_files` is not cleared; restored files are added after those
  // already there.
  editor.tabs.clear();
  editor.active = 0;
  editor.preview_windows.clear();
  editor.preview_path.reset();

  for (const std::string& entry : parsed->files) {
    auto path = confined_entry(root, entry);
    if (!path || !names_regular_file(*path)) continue;
    bool shown = false;
    // An entry listed twice, or once as "a\b" and once as "a/b", gives one tab, at its first
    // position.
    for (const EditorTabRecord& tab : editor.tabs) shown = shown || tab.path == *path;
    if (shown) continue;
    editor.recent_files.push_back(*path);
    editor.tabs.push_back(EditorTabRecord{*path, false, false});
    // Leaves the last restored tab active as a fallback. With files a, b, c the index ends at 2;
    // an active entry "b" then sets it to 1, while one whose file was not restored leaves it at 2.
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
  return true;
}

void apply_restored_layout(EditorTabs& editor, EditorLayout restored) {
  // Tabs opened while the file was being read stay, after the restored
  // ones, and keep the focus.
  const EditorTab* focused = editor.tabs.empty() ? nullptr : editor.active_tab();
  std::vector<std::unique_ptr<EditorTab>> meanwhile = std::move(editor.tabs);
  editor.tabs.clear();
  for (const EditorTabRecord& record : restored.tabs) {
    bool open_meanwhile = false;
    for (auto& t : meanwhile) {
      // Tabs already taken over are null in `meanwhile`, hence the test before the path is read.
      // Reusing the open tab keeps its current state; a pin from either side wins, and a pinned
      // tab stops being a preview.
      if (t && t->path == record.path) {
        t->pinned = t->pinned || record.pinned;
        if (t->pinned) t->preview = false;
        editor.tabs.push_back(std::move(t));
        open_meanwhile = true;
        break;
      }
    }
    if (!open_meanwhile) (void)add_restored_tab(editor, record.path, record.pinned);
  }
  for (auto& t : meanwhile) {
    if (t) editor.tabs.push_back(std::move(t));
  }
  // `restored.active` counts in the restored order, which is why those tabs go first. The empty
  // case is separate because `size() - 1` would wrap around.
  editor.active = editor.tabs.empty() ? 0 : std::min(restored.active, editor.tabs.size() - 1);
  // Example: restored a, b with a active, meanwhile c, b, a with b focused. The tabs become a, b,
  // c, and the index goes from 0 to 1 to follow b.
  if (focused) {
    for (std::size_t i = 0; i < editor.tabs.size(); ++i) {
      if (editor.tabs[i].get() == focused) editor.active = i;
    }
  }
  for (fs::path& window : editor.preview_windows) {
    if (std::find(restored.preview_windows.begin(), restored.preview_windows.end(), window) ==
        restored.preview_windows.end())
      restored.preview_windows.push_back(std::move(window));
  }
  editor.preview_windows = std::move(restored.preview_windows);
  // A preview focused in the meantime wins over the restored one.
  if (restored.preview_path && !editor.focused_preview) editor.focused_preview = std::move(restored.preview_path);
  // The restored list becomes the base and the files used in the meantime are replayed on top of
  // it, since the newest belong last.
  std::vector<fs::path> recent = std::move(editor.recent_files);
  editor.recent_files = std::move(restored.recent_files);
  for (const fs::path& p : recent) remember_recent_file(editor, p);
}

}  // namespace mossvane
