// The window's one texture cache: RGBA pixels decoded elsewhere (on job or
// boot threads) are uploaded here as OpenGL textures under a name, once,
// and drawn by handle. Uploads and frees happen on the interface thread
// only, with the GL context current.
//
// Failures: an empty image or a failed upload leaves the name without a
// texture (`find` gives none); nothing throws.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mossvane {

// How a texture is sampled when drawn larger or smaller than it is:
// smoothly, or pixel by pixel (sharp edges, for codes a camera reads).
enum class TextureSampling { Linear, Nearest };

struct CachedTexture {
  ImTextureID id = nullptr;
  int width = 0;
  int height = 0;
};

// One texture of straight RGBA rows outside the cache (a font atlas of a
// panel's own); null when the upload failed. Freed with `free_texture`.
ImTextureID upload_rgba_texture(int width, int height, const unsigned char* rgba);
void free_texture(ImTextureID id);
// How many textures have been uploaded so far, by either way above. A
// freed texture's name can come back for another picture: whoever compares
// frames by texture names takes a change of this count for a change of
// every picture. Interface thread only.
std::uint64_t texture_uploads();

class TextureCache {
 public:
  TextureCache() = default;
  ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // Uploads straight RGBA rows (top first) under `name`, replacing an
  // earlier texture of that name.
  std::optional<CachedTexture> upload(const std::string& name, int width, int height,
                                      const std::vector<std::uint8_t>& rgba,
                                      TextureSampling sampling = TextureSampling::Linear);
  std::optional<CachedTexture> find(const std::string& name) const;
  // Frees the texture of `name`, if any (the next upload starts afresh).
  void release(const std::string& name);
  // The largest side the graphics card takes: read from GL once the
  // context is current (`read_max_side`), 4096 until then.
  int max_side() const { return max_side_; }
  void read_max_side();
  // Frees every texture (before the GL context goes away).
  void clear();

 private:
  std::map<std::string, CachedTexture> textures_;
  int max_side_ = 4096;
};

}  // namespace mossvane
