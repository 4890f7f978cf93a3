// The markdown preview window: one floating window for the focused
// preview, its band with a tab per previewed file and the close button,
// and a scroll area (one per file) with the document drawn part by part:
// only the parts within 700 points of the viewport are laid out, the rest
// hold their estimated or measured height. Diagrams show their state: a
// note while rendering, the picture in a white frame, or the source when
// they cannot be drawn. Documents over 256 KiB wait for "Render full
// preview".
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <filesystem>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/waker.hpp"
#include "editor/editor_tabs.hpp"
#include "editor/markdown_preview.hpp"
#include "editor/preview_textures.hpp"
#include "theme/colour.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

struct MarkdownState;

struct MarkdownPreviewContext {
  PreviewTextures textures;
  Rgba highlight;  // the theme's selection colour
  std::shared_ptr<Waker> waker;
  // The face diagrams are painted with.
  std::string font_path;
  // The main area the window stays in (the whole window when none).
  std::optional<Rect> area;
  // The window fills `area`, a pane the editor left it beside the source,
  // and follows it every frame (else it floats, movable, inside it).
  bool pane = false;
  // Opens a diagram's web link the operator clicked (none: links stay
  // shown, never opened).
  std::function<void(const std::string& url)> open_url;
};

// After everything else of the editor, every frame.
void show_markdown_preview_windows(EditorTabs& tabs, const MarkdownPreviewContext& ctx);

void show_markdown_preview_window(EditorTabs& tabs, const PreviewDocument& doc, PreviewWindowOutputs& out,
                                  const MarkdownPreviewContext& ctx);
void show_preview_tab_strip(const Rect& band, const std::vector<std::filesystem::path>& paths,
                            const std::filesystem::path& shown, PreviewWindowOutputs& out, Rgba highlight);
void show_markdown_preview_content(EditorTabs& tabs, const Rect& visible, const PreviewDocument& doc,
                                   const MarkdownPreviewContext& ctx);
void show_markdown_part(MarkdownState& cache, std::string_view text);
void show_large_preview_notice(EditorTabs& tabs, const PreviewDocument& doc);
// One diagram part in its state (the textures' size halved, in a white
// frame, when Ready).
void show_mermaid_part(EditorTabs& tabs, const PreviewPart& part, const MarkdownPreviewContext& ctx);

// The viewer cache all preview windows share.
MarkdownState& preview_markdown_cache();

}  // namespace mossvane
