/*
 * Takes an image from a path to pixels ready for upload, keeping one entry per URI in
 * tabs.previews.images. A request creates the entry and starts a job that reads and decodes; the
 * callback it posts then moves the entry from Loading to Decoded or Failed. Taking the pixels
 * moves Decoded to Shown and empties the entry's buffer. An existing entry answers later requests
 * whatever its stage, so the file is read again only once the entry has been forgotten.
 */
#include "editor/file_previews.hpp"

#include <memory>
#include <vector>

#include "base/regular_file.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace fs = std::filesystem;

std::string image_preview_uri(const fs::path& path) { return "file://" + utf8_sanitize(path.string()); }

bool image_too_large(std::optional<std::uint64_t> file_size) {
  // An unknown size passes, and so does the limit itself: 67,108,864 bytes are accepted,
  // 67,108,865 are not.
  return file_size && *file_size > kImagePreviewLimit;
}

Result<DecodedImage> load_preview_image(const fs::path& path, int max_side) {
  auto read = read_regular_file(path);
  if (!read) return fail_text("The image could not be read.");
  const std::vector<std::uint8_t> bytes(read->begin(), read->end());
  // A side equal to max_side passes. When no size can be read from the bytes, the check is skipped
  // and decode_image decides.
  if (auto size = declared_image_size(bytes); size && (size->width > max_side || size->height > max_side)) {
    return fail_text("The image is " + std::to_string(size->width) + " \xC3\x97 " +
                     std::to_string(size->height) + " pixels, more than the " + std::to_string(max_side) +
                     " a side the display can show.");
  }
  auto image = decode_image(bytes);
  if (!image) return fail_text("The image could not be decoded: " + image.error().text());
  DecodedImage rgba = to_rgba(*image);
  if (rgba.pixels.empty()) return fail_text("The image could not be decoded.");
  return rgba;
}

const ImagePreview& request_image_preview(EditorTabs& tabs, const fs::path& path, int max_side) {
  const std::string uri = image_preview_uri(path);
  auto it = tabs.previews.images.find(uri);
  if (it != tabs.previews.images.end()) return it->second;
  ImagePreview& entry = tabs.previews.images[uri];
  // A Reload between the start and the result makes the result stale: the
  // load id tells them apart.
  entry.load_id = tabs.previews.next_image_load++;
  // The job captures copies and no reference to tabs or entry; the entry is reached again only
  // inside the posted callback, through the tabs passed to it.
  const bool started = tabs.jobs.start(
      [post = tabs.jobs.post, waker = tabs.jobs.waker, uri, path, max_side, load = entry.load_id] {
        auto image = load_preview_image(path, max_side);
        // Shared so that copying the callback copies a pointer, not the pixels.
        auto shared = std::make_shared<Result<DecodedImage>>(std::move(image));
        if (post) {
          post([uri, shared, load](EditorTabs& t) {
            // Looked up again by URI because the entry may have been erased, or erased and
            // requested anew, while the job ran.
            auto found = t.previews.images.find(uri);
            if (found == t.previews.images.end() || found->second.load_id != load ||
                found->second.stage != ImagePreview::Stage::Loading)
              return;
            ImagePreview& p = found->second;
            if (*shared) {
              p.stage = ImagePreview::Stage::Decoded;
              p.width = (*shared)->width;
              p.height = (*shared)->height;
              p.rgba = std::move((*shared)->pixels);
            } else {
              p.stage = ImagePreview::Stage::Failed;
              p.error = shared->error().text();
            }
          });
        }
        if (waker) waker->request_repaint();
      });
  // A refused start is kept as a failure: later requests return this entry without trying again
  // until forget_image_preview erases it.
  if (!started) {
    entry.stage = ImagePreview::Stage::Failed;
    entry.error = "The image could not be loaded now.";
  }
  return entry;
}

void forget_image_preview(EditorTabs& tabs, const std::string& uri) { tabs.previews.images.erase(uri); }

std::optional<PreviewRaster> take_image_upload(EditorTabs& tabs, const std::string& uri) {
  auto it = tabs.previews.images.find(uri);
  if (it == tabs.previews.images.end() || it->second.stage != ImagePreview::Stage::Decoded)
    return std::nullopt;
  PreviewRaster out{it->second.width, it->second.height, std::move(it->second.rgba)};
  // A moved-from buffer has no guaranteed content, so it is emptied explicitly; the Shown stage
  // then makes a second take return nothing.
  it->second.rgba = {};
  it->second.stage = ImagePreview::Stage::Shown;
  return out;
}

void open_tab_with_system_app(EditorTabs& tabs, std::size_t index) {
  if (index >= tabs.tabs.size()) return;
  TabAction action;
  action.open_with_system = index;
  (void)apply_tab_actions(tabs, action, {});
}

}  // namespace mossvane
