/*
 * Fills three closures that keep the raw cache pointer, so the cache must outlive every copy of
 * the returned struct.
 */
#include "editor/preview_textures.hpp"

namespace mossvane {

PreviewTextures preview_textures_of(TextureCache* cache) {
  PreviewTextures t;
  // A null cache leaves the functions empty, and calling an empty std::function throws, so callers
  // test them first.
  if (!cache) return t;
  t.upload = [cache](const std::string& name, int w, int h, const std::vector<std::uint8_t>& rgba) {
    return cache->upload(name, w, h, rgba);
  };
  t.find = [cache](const std::string& name) { return cache->find(name); };
  t.release = [cache](const std::string& name) { cache->release(name); };
  t.max_side = cache->max_side();
  return t;
}

}  // namespace mossvane
