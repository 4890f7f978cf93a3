// The non-text tabs' logic: an image tab's picture read and decoded on a
// job (its declared size checked against the decoder's pixel cap and the
// graphics card's largest texture before any pixel is decoded), handed to
// the window for upload under "file://" + the path, and forgotten on
// Reload; and opening a tab's file with the desktop's application.
//
// Interface thread; the read runs on the tabs' jobs. Failures are values:
// an image that cannot be shown keeps its reason for the tab's body.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/image_prep.hpp"
#include "base/result.hpp"
#include "editor/editor_tabs.hpp"

namespace mossvane {

// Images with a known size above this are never read.
inline constexpr std::uint64_t kImagePreviewLimit = 67'108'864;

// "file://" + the path as text (invalid UTF-8 replaced).
std::string image_preview_uri(const std::filesystem::path& path);
bool image_too_large(std::optional<std::uint64_t> file_size);

// Reads and decodes the file as straight RGBA; refused undecoded when the
// declared size is beyond the pixel cap or `max_side` on either side.
Result<DecodedImage> load_preview_image(const std::filesystem::path& path, int max_side);

// The picture of `path`; starts its job when there is none yet. Never
// called for an image over the limit.
const ImagePreview& request_image_preview(EditorTabs& tabs, const std::filesystem::path& path, int max_side);
// Reload: the next request reads the file again.
void forget_image_preview(EditorTabs& tabs, const std::string& uri);
// The pixels of a Decoded picture, taken for upload: it is Shown after.
std::optional<PreviewRaster> take_image_upload(EditorTabs& tabs, const std::string& uri);

// The tab's file with the desktop's application, on a job; its error (a
// program or library refused, a file gone) becomes the tab's message.
void open_tab_with_system_app(EditorTabs& tabs, std::size_t index);

}  // namespace mossvane
