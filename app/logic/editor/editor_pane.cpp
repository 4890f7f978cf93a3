/*
 * Reads the active file on a job and swaps it into the pane as an editor tab. follow_active_file
 * bumps the pane's generation and starts the read; the job builds the whole tab off the interface
 * thread and hands back either that tab or an error text. The generation ties a result to the
 * request that is still wanted.
 */
#include "editor/editor_pane.hpp"

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "base/utf8.hpp"

namespace mossvane {

namespace {

// Without `text`, `error` says why.
struct ReadResult {
  std::optional<std::string> text;
  std::string error;
};

ReadResult read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    return {std::nullopt, exists ? "Cannot read " + path.filename().string() : "The file no longer exists."};
  }
  std::ostringstream bytes;
  // An empty file sets the fail bit on `bytes`, not on `in`, so it opens as empty text.
  bytes << in.rdbuf();
  if (in.bad()) return {std::nullopt, "Cannot read " + path.filename().string()};
  return {utf8_sanitize(bytes.str()), {}};
}

// "Main.CPP" gives "cpp"; ".gitignore" has no extension and gives "".
std::string lower_extension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext;
}

}  // namespace

std::unique_ptr<EditorTabState> new_editor_tab(const std::filesystem::path& path, std::string_view text) {
  auto tab = std::make_unique<EditorTabState>();
  tab->path = path;
  editor::replace_buffer_text(tab->buffer, text);
  init_editor_view(tab->view, lower_extension(path));
  // The first frame highlights from line 0 anyway (the theme is new to it).
  tab->view.seen_version = tab->buffer.version;
  // Filling the buffer must not count as a user's edit.
  tab->buffer.first_edited_line.reset();
  return tab;
}

void follow_active_file(EditorPane& pane, const std::optional<std::filesystem::path>& active,
                        const PanelJobs<EditorPane>& jobs) {
  if (active == pane.path) return;
  pane.path = active;
  const std::uint64_t generation = ++pane.generation;
  pane.error.reset();
  if (!active) {
    pane.tab.reset();
    pane.loading = false;
    return;
  }
  pane.loading = true;
  const std::filesystem::path path = *active;
  const bool started = jobs.start([path, generation, jobs] {
    ReadResult read = read_text_file(path);
    std::unique_ptr<EditorTabState> tab;
    if (read.text) tab = new_editor_tab(path, *read.text);
    // Shared, so the callback can be copied although a unique_ptr cannot.
    auto shared = std::make_shared<std::unique_ptr<EditorTabState>>(std::move(tab));
    jobs.hand_back([generation, shared, error = std::move(read.error)](EditorPane& p) {
      // Drops a slow read of A that lands after B was chosen.
      if (p.generation != generation) return;
      p.loading = false;
      if (*shared) {
        p.tab = std::move(*shared);
      } else {
        p.tab.reset();
        p.error = error;
      }
    });
    jobs.waker->request_repaint();
  });
  if (!started) {
    pane.loading = false;
    pane.error = "Cannot read " + path.filename().string();
  }
}

}  // namespace mossvane
