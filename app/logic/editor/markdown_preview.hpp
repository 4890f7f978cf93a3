// The markdown preview windows' logic: which previewed file is shown and
// with what text (an open tab's buffer with its version, else the file's
// disk text read once on the tabs' file line and cached), what the window
// reported (a tab to focus, a tab to close, the window closed), and the
// document cut into parts (markdown runs and diagrams) whose heights are
// estimated until measured, so only the parts near the viewport are laid
// out.
//
// Interface thread; the disk read runs on the file line. A previewed file
// that cannot be read as UTF-8 text closes its own preview without a word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/editor_tabs.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

// Texts longer than this wait for "Render full preview".
inline constexpr std::size_t kLargePreviewBytes = 262'144;
inline constexpr float kPreviewBandHeight = 36.0f;
inline constexpr float kPreviewOverscan = 700.0f;
inline constexpr float kPreviewPartGap = 4.0f;
inline constexpr float kMermaidPartEstimate = 180.0f;

void close_preview_window(EditorTabs& tabs, const std::filesystem::path& path);
void ensure_focused_preview(EditorTabs& tabs);

struct PreviewDocument {
  std::filesystem::path path;
  // Owned by the container; valid until its next change.
  const std::string* text = nullptr;
  std::uint64_t revision = 0;
};
// The frame's shown preview: stale state dropped, the focus settled, its
// text from the tab or the cache; a file not cached yet is read on the
// file line and no window shows until it arrives.
std::optional<PreviewDocument> prepare_preview_frame(EditorTabs& tabs);

struct PreviewWindowOutputs {
  bool open = true;
  std::optional<std::filesystem::path> focus;
  std::optional<std::filesystem::path> close;
};
// Focus first, then the close, then a closed window closes every preview.
void apply_preview_window_outputs(EditorTabs& tabs, const PreviewWindowOutputs& out);

std::vector<PreviewPart> split_markdown_parts(std::string_view text);

// The editor's area shared with an open preview: the source keeps the left
// part and the preview takes a pane of its own beside it, the two halves of
// the area (a wide area gives the source what the preview's 640 points
// leave); an area too narrow for two readable columns stacks them, the
// source above in two fifths of the height and the preview under it in the
// rest. Both follow the area as the window is resized.
struct PreviewPanes {
  Rect source;
  Rect preview;
};
PreviewPanes split_preview_panes(const Rect& area);
// Wrapped lines × 18 + 8 per level 1-2 heading + 12, at least 32.
float estimate_markdown_height(std::string_view text, float width);
float preview_part_height(PreviewPart& part, float width);

struct PreviewLayout {
  // offsets[i] is part i's top; offsets[n] the total height.
  std::vector<float> offsets;
  std::size_t first = 0;
  std::size_t end = 0;
  bool any = false;  // false: the viewport lies below every part
};
PreviewLayout layout_preview_parts(const std::vector<float>& heights, float viewport_top,
                                   float viewport_bottom);

// The parts of the document, split again only when the revision changed.
std::vector<PreviewPart>& preview_parts_for(EditorTabs& tabs, const PreviewDocument& doc);
// Paused: longer than the limit and not the document chosen for a full
// render at this revision.
bool preview_paused(const EditorTabs& tabs, const PreviewDocument& doc);

}  // namespace mossvane
