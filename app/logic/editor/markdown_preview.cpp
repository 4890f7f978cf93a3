/*
 * Decides each frame which previewed file is shown and where its text comes from, and cuts that
 * text into parts that can be laid out piecemeal. `EditorTabs` holds the shared state: the list of
 * previewed paths, the focused one, and the per-path text cache and parts. `prepare_preview_frame`
 * first prunes whatever the list no longer names, then yields a document from an open tab, the
 * cache or a disk read still to come. That document's revision tells `preview_parts_for` when to
 * split again. Part heights, estimated or measured, then feed `layout_preview_parts`, which picks
 * the range near the viewport.
 */
#include "editor/markdown_preview.hpp"

#include <algorithm>
#include <cmath>

#include "base/utf8.hpp"
#include "editor/editor_files.hpp"
#include "editor/mermaid_previews.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

bool listed(const EditorTabs& tabs, const fs::path& path) {
  return std::find(tabs.preview_windows.begin(), tabs.preview_windows.end(), path) !=
         tabs.preview_windows.end();
}

// The views point into `text`, which must outlive them. A final newline adds no empty line: "a\n"
// gives one line, "a\n\nb" gives three, and empty text gives none.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::string_view trim_start(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t next = pos;
    auto cp = utf8_decode_next(s, next);
    if (!cp || !is_unicode_white_space(*cp)) break;
    pos = next;
  }
  return s.substr(pos);
}

// Steps back one whole character at a time, since white space may take several bytes. A byte
// sequence that does not decode ends the trimming and is kept.
std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    const std::size_t start = utf8_floor_boundary(s, end - 1);
    std::size_t at = start;
    auto cp = utf8_decode_next(s, at);
    if (!cp || !is_unicode_white_space(*cp)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Expects a line already trimmed at the start. The word must stand alone after exactly three
// backticks, in any ASCII case: "```Mermaid " matches, while "```mermaid x" and "````mermaid" do
// not, as their rest is not seven bytes long.
bool opens_mermaid(std::string_view t) {
  if (t.size() < 3 || !starts_with(t, "```")) return false;
  const std::string_view rest = trim(t.substr(3));
  if (rest.size() != 7) return false;
  static constexpr std::string_view kWord = "mermaid";
  for (std::size_t i = 0; i < 7; ++i) {
    char c = rest[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kWord[i]) return false;
  }
  return true;
}

bool is_fence(std::string_view t) {
  return t.size() >= 3 && (starts_with(t, "```") || starts_with(t, "~~~"));
}

// A section of nothing but white space yields no part, so blank runs between diagrams take no
// room.
void emit_section(std::vector<PreviewPart>& parts, std::string& section) {
  if (!trim(section).empty()) parts.push_back(PreviewPart{PreviewPart::Kind::Markdown, section, 0, 0, 0, -1});
  section.clear();
}

// Cuts before a heading, or after a blank line once the section has 24 lines, and never at either
// inside a code fence, so a code block is not torn in two.
void split_sections(std::vector<PreviewPart>& parts, std::string_view segment) {
  std::string section;
  std::size_t counter = 0;
  bool in_fence = false;
  for (std::string_view line : text_lines(segment)) {
    const std::string_view t = trim_start(line);
    const bool was_in_fence = in_fence;
    // Tested before the line is appended, so the heading opens the new section. Blank lines alone
    // ahead of a heading stay with it.
    if (!in_fence && markdown_heading_level(t) >= 1 && !trim(section).empty()) {
      emit_section(parts, section);
      counter = 0;
    }
    section.append(line);
    section.push_back('\n');
    ++counter;
    if (is_fence(t)) in_fence = !in_fence;
    if (t.empty() && !was_in_fence && counter > 23) {
      emit_section(parts, section);
      counter = 0;
    }
  }
  emit_section(parts, section);
}

}  // namespace

// Afterwards the focus is empty exactly when no preview is listed, and otherwise names a listed
// one.
void ensure_focused_preview(EditorTabs& tabs) {
  if (tabs.preview_windows.empty()) {
    tabs.focused_preview.reset();
    return;
  }
  if (tabs.focused_preview && listed(tabs, *tabs.focused_preview)) return;
  tabs.focused_preview = tabs.preview_windows.back();
}

// `path` is still read after the list shrinks, so it must not refer to an element of
// `preview_windows`.
void close_preview_window(EditorTabs& tabs, const fs::path& path) {
  std::erase(tabs.preview_windows, path);
  if (tabs.preview_windows.empty()) give_up_mermaid_renders(tabs);
  tabs.previews.preview_text_cache.erase(path);
  tabs.previews.preview_window_state.erase(path);
  if (tabs.focused_preview == path) {
    tabs.focused_preview =
        tabs.preview_windows.empty() ? std::nullopt : std::optional<fs::path>(tabs.preview_windows.back());
  }
  ensure_focused_preview(tabs);
}

std::optional<PreviewDocument> prepare_preview_frame(EditorTabs& tabs) {
  EditorPreviews& p = tabs.previews;
  // 1.
  std::erase_if(p.preview_window_state, [&](const auto& e) { return !listed(tabs, e.first); });
  std::erase_if(p.preview_text_cache, [&](const auto& e) { return !listed(tabs, e.first); });
  ensure_focused_preview(tabs);
  // 2. and 3.
  if (tabs.preview_windows.empty() || !tabs.focused_preview) return std::nullopt;
  const fs::path path = *tabs.focused_preview;
  // 4. An open tab's text (unsaved edits too), copied only when it changed.
  if (auto index = find_tab(tabs, path); index && tabs.tabs[*index]->kind == TabKind::Text &&
                                         tabs.tabs[*index]->load_state != LoadState::Loading) {
    const EditorTab& tab = *tabs.tabs[*index];
    // Dropping the cached disk text here means that once the tab closes the file is read afresh,
    // with whatever was saved meanwhile.
    p.preview_text_cache.erase(path);
    // The version alone is not enough: another tab can carry the same number for different text.
    if (p.shown_path != path || p.shown_tab != tab.id || p.shown_revision != tab.buffer.version) {
      p.shown_text = tab.buffer.text.to_string();
      p.shown_path = path;
      p.shown_tab = tab.id;
      p.shown_revision = tab.buffer.version;
    }
    return PreviewDocument{path, &p.shown_text, tab.buffer.version};
  }
  if (auto cached = p.preview_text_cache.find(path); cached != p.preview_text_cache.end())
    return PreviewDocument{path, &cached->second.text, cached->second.revision};
  // The insert succeeds only for the first frame that asks, so later frames do not queue the same
  // read again.
  if (p.text_reads.insert(path).second) {
    // The job captures copies and no reference to `tabs`, because it runs on the file line; only
    // the posted result touches the tabs.
    post_file_job(tabs, [post = tabs.jobs.post, waker = tabs.jobs.waker, path] {
      FileLoad read = load_file_text(path);
      std::optional<std::string> text;
      if (read.kind == FileLoad::Kind::Found && utf8_is_valid(read.bytes)) text = std::move(read.bytes);
      if (post) {
        post([path, text = std::move(text)](EditorTabs& t) mutable {
          // Cleared before the early returns, so a preview closed during the read can be read
          // again when reopened.
          t.previews.text_reads.erase(path);
          if (!listed(t, path)) return;
          if (!text) {
            close_preview_window(t, path);
            return;
          }
          t.previews.preview_text_cache[path] = PreviewTextEntry{std::move(*text), 1};
        });
      }
      if (waker) waker->request_repaint();
    });
  }
  return std::nullopt;
}

void apply_preview_window_outputs(EditorTabs& tabs, const PreviewWindowOutputs& out) {
  if (out.focus && listed(tabs, *out.focus)) tabs.focused_preview = *out.focus;
  if (out.close) close_preview_window(tabs, *out.close);
  if (!out.open) {
    // Walks the list for its paths, so it has to run before the list is cleared.
    for (const fs::path& path : tabs.preview_windows) tabs.previews.preview_window_state.erase(path);
    tabs.preview_windows.clear();
    give_up_mermaid_renders(tabs);
    tabs.previews.preview_text_cache.clear();
    tabs.focused_preview.reset();
  }
}

// Side by side needs 526 points of width. At 1000 each pane gets 497; at 1600 the preview stops at
// 640 and the source gets 954. Stacked in a height of 506, the source gets 200 and the preview
// 300.
PreviewPanes split_preview_panes(const Rect& area) {
  constexpr float kLeastColumn = 260.0f;
  constexpr float kWidestPreview = 640.0f;
  constexpr float kGap = 6.0f;
  const float w = std::max(area.width(), 0.0f);
  const float h = std::max(area.height(), 0.0f);
  if (w >= 2 * kLeastColumn + kGap) {
    const float preview_w = std::min((w - kGap) / 2, kWidestPreview);
    const float split = area.x1 - preview_w;
    return PreviewPanes{Rect{area.x0, area.y0, split - kGap, area.y1}, Rect{split, area.y0, area.x1, area.y1}};
  }
  // Stacked, the preview takes the larger share; the source keeps two
  // fifths, lines enough to edit in.
  const float split = area.y0 + std::floor((h - kGap) * 0.4f);
  return PreviewPanes{Rect{area.x0, area.y0, area.x1, split}, Rect{area.x0, split + kGap, area.x1, area.y1}};
}

std::vector<PreviewPart> split_markdown_parts(std::string_view text) {
  // Pass 1: diagram fences.
  struct Segment {
    PreviewPart::Kind kind;
    std::string text;
  };
  std::vector<Segment> segments;
  std::string markdown;
  const std::vector<std::string_view> lines = text_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!opens_mermaid(trim_start(lines[i]))) {
      markdown.append(lines[i]);
      markdown.push_back('\n');
      continue;
    }
    if (!markdown.empty()) segments.push_back({PreviewPart::Kind::Markdown, std::exchange(markdown, {})});
    std::string source;
    std::size_t j = i + 1;
    // Any line starting with three backticks ends the diagram; without one it runs to the end of
    // the text.
    for (; j < lines.size() && !starts_with(trim_start(lines[j]), "```"); ++j) {
      source.append(lines[j]);
      source.push_back('\n');
    }
    segments.push_back({PreviewPart::Kind::Mermaid, std::move(source)});
    i = j;  // the closing line, when there is one, is consumed
  }
  if (!markdown.empty()) segments.push_back({PreviewPart::Kind::Markdown, std::move(markdown)});
  // Pass 2: sections.
  std::vector<PreviewPart> parts;
  for (Segment& s : segments) {
    if (s.kind == PreviewPart::Kind::Mermaid) {
      parts.push_back(PreviewPart{PreviewPart::Kind::Mermaid, std::move(s.text), 0, 0, 0, -1});
    } else {
      split_sections(parts, s.text);
    }
  }
  return parts;
}

// At width 600 a row holds 80 characters, so a line of 200 counts as three rows; an empty line
// counts as one. "# T" followed by "hello" gives 2 × 18 + 8 + 12 = 56.
float estimate_markdown_height(std::string_view text, float width) {
  const double per_line = std::max(width / 7.5, 28.0);
  double wrapped = 0;
  double bonus = 0;
  for (std::string_view line : text_lines(text)) {
    const double n = std::max<double>(static_cast<double>(utf8_count(line)), 1.0);
    wrapped += std::max(std::ceil(n / per_line), 1.0);
    const int level = markdown_heading_level(trim_start(line));
    if (level == 1 || level == 2) bonus += 8;
  }
  return static_cast<float>(std::max(wrapped * 18.0 + bonus + 12.0, 32.0));
}

// A measured height wins at whatever width is asked for. The markdown estimate is kept until the
// width changes, which spares counting the text every time.
float preview_part_height(PreviewPart& part, float width) {
  if (part.measured == 1) return part.height;
  if (part.kind == PreviewPart::Kind::Mermaid) return kMermaidPartEstimate;
  if (part.estimate_width != width) {
    part.estimate = estimate_markdown_height(part.text, width);
    part.estimate_width = width;
  }
  return part.estimate;
}

PreviewLayout layout_preview_parts(const std::vector<float>& heights, float viewport_top,
                                   float viewport_bottom) {
  PreviewLayout out;
  const std::size_t n = heights.size();
  out.offsets.assign(n + 1, 0.0f);
  for (std::size_t i = 0; i < n; ++i)
    out.offsets[i + 1] = out.offsets[i] + std::max(heights[i], 1.0f) + (i + 1 < n ? kPreviewPartGap : 0.0f);
  if (n == 0) return out;
  const float top = std::max(viewport_top - kPreviewOverscan, 0.0f);
  const float bottom = viewport_bottom + kPreviewOverscan;
  // The search starts at index 1 because `offsets[i + 1]` is where part i ends, its gap included.
  // With parts 1000 high and a viewport of 2000 to 2600, the range wanted is 1300 to 3300: part 1
  // ends at 2008 and is first, part 3 ends at 4016 and is last, so `end` is 4.
  auto k = std::find_if(out.offsets.begin() + 1, out.offsets.end(), [&](float o) { return o >= top; });
  if (k == out.offsets.end()) return out;
  out.first = static_cast<std::size_t>(k - out.offsets.begin()) - 1;
  out.end = n;
  for (std::size_t j = out.first + 1; j <= n; ++j) {
    if (out.offsets[j] > bottom) {
      out.end = j;
      break;
    }
  }
  out.any = true;
  return out;
}

std::vector<PreviewPart>& preview_parts_for(EditorTabs& tabs, const PreviewDocument& doc) {
  PreviewWindowState& state = tabs.previews.preview_window_state[doc.path];
  // The empty check covers a state just created, whose revision could already equal the
  // document's.
  if (state.revision != doc.revision || (state.parts.empty() && !doc.text->empty())) {
    state.parts = split_markdown_parts(*doc.text);
    state.revision = doc.revision;
  }
  return state.parts;
}

// Text of exactly the limit is not paused. The full render choice holds for one revision, so an
// edit to a large document pauses it again.
bool preview_paused(const EditorTabs& tabs, const PreviewDocument& doc) {
  if (doc.text->size() <= kLargePreviewBytes) return false;
  const auto& full = tabs.previews.full_preview;
  return !(full && full->first == doc.path && full->second == doc.revision);
}

}  // namespace mossvane
