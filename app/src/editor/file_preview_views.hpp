// The non-text tab bodies: an image tab (its header with the path, the
// size, "Open" and "Reload", then the picture fitted into a scroll area, or
// the notice for a file too large to load) and the page of a file type the
// editor does not preview, with its "Open in default app" button.
//
// Interface thread, inside an ImGui frame. Nothing fails: an image that
// cannot be shown says why in its body; the opener's refusal becomes the
// tab's red message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "editor/editor_tabs.hpp"
#include "editor/preview_textures.hpp"

namespace mossvane {

void show_image_tab(EditorTabs& tabs, EditorTab& tab, const PreviewTextures& textures);
void show_image_preview_header(EditorTabs& tabs, EditorTab& tab, const std::string& uri,
                               const PreviewTextures& textures);
// The right-aligned part of the header, drawn from the right edge.
void show_image_toolbar(EditorTabs& tabs, EditorTab& tab, const std::string& uri,
                        const PreviewTextures& textures);
void show_image_too_large(std::uint64_t size);
void show_image_body(EditorTabs& tabs, const EditorTab& tab, const std::string& uri,
                     const PreviewTextures& textures);

// An Other tab: header row (path, size), separator, message, then the page.
void show_other_tab(EditorTabs& tabs, EditorTab& tab);
void show_no_preview(EditorTabs& tabs, EditorTab& tab);

}  // namespace mossvane
