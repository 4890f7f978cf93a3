// Attachment chips: images and documents attached to a prompt, drawn as
// small framed chips under the prompt box (removable), in the prompt queue
// and drafts, and in the transcript under each operator prompt
// (read-only). The rows hand back what the operator asked for and leave
// the doing to their caller.
//
// Image chips draw the attachment's texture from the window's one texture
// cache: `AttachmentTextures` decodes data URLs on a worker thread of its
// own and uploads the results on the interface thread; a chip whose
// picture is not ready yet shows its frame empty.
//
// Interface thread, inside an ImGui frame, except the decoding worker.
// Nothing fails: an attachment that does not decode keeps an empty chip.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/image_prep.hpp"
#include "base/waker.hpp"
#include "run/live_session.hpp"
#include "widgets/texture_cache.hpp"

namespace mossvane {

struct ImagePreviewRequest {
  std::string name;
  ImageAttachment image;
};
struct DocumentPreviewRequest {
  std::string name;
  std::string text;
  bool operator==(const DocumentPreviewRequest&) const = default;
};

struct ChipActions {
  std::optional<ImagePreviewRequest> image_preview;
  std::optional<std::size_t> image_removal;
  std::optional<DocumentPreviewRequest> document_preview;
  std::optional<std::size_t> document_insert;
  std::optional<std::size_t> document_removal;
};

class AttachmentTextures {
 public:
  AttachmentTextures();
  ~AttachmentTextures();
  AttachmentTextures(const AttachmentTextures&) = delete;
  AttachmentTextures& operator=(const AttachmentTextures&) = delete;

  // The cache key of an image ("attachment-" and a digest of its URL).
  static std::string key_of(const std::string& data_url);
  // The texture when uploaded; otherwise asks for the decode once.
  std::optional<CachedTexture> find(const std::string& data_url, const TextureCache* cache);
  // Images decoded since the last call (the worker's results), for upload.
  std::vector<std::pair<std::string, DecodedImage>> take_decoded();
  // Uploads what was decoded (interface thread, GL context current).
  void upload_ready(TextureCache& cache);
  // Blocks until the queue is empty (tests).
  void wait_idle();
  // Woken when an image is decoded, so it is uploaded and drawn at once.
  void set_waker(std::shared_ptr<Waker> waker);

 private:
  void run(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable idle_;
  std::deque<std::pair<std::string, std::string>> queue_;  // key, data URL
  std::vector<std::pair<std::string, DecodedImage>> decoded_;
  std::set<std::string> requested_;
  bool busy_ = false;
  std::shared_ptr<Waker> waker_;
  std::jthread worker_;
};

// The textures the chips draw from (none: chips stay empty).
void set_chip_textures(AttachmentTextures* textures, const TextureCache* cache);
// The texture of an image's data URL from those (asked for once when not
// decoded yet); none while it is on its way or without textures.
std::optional<CachedTexture> chip_texture(const std::string& data_url);

ChipActions show_image_chips(const std::vector<ImageAttachment>& images, bool removable);
ChipActions show_document_chips(const std::vector<ContextAttachment>& documents, bool removable);
// The body of an operator prompt: the text, then its chip rows; the chip
// actions of this frame replace what the slots held.
void show_prompt_chips(std::string_view text, float opacity, const std::vector<ImageAttachment>& images,
                       const std::vector<ContextAttachment>& documents,
                       std::optional<ImagePreviewRequest>& image_slot,
                       std::optional<DocumentPreviewRequest>& document_slot);

}  // namespace mossvane
