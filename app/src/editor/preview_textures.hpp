// The texture services the editor's previews draw through: the window's
// one texture cache behind three calls (upload, find, release) and its
// largest side, so the views are tested with a recording stand-in.
//
// Interface thread, inside an ImGui frame.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "widgets/texture_cache.hpp"

namespace mossvane {

struct PreviewTextures {
  std::function<std::optional<CachedTexture>(const std::string& name, int width, int height,
                                             const std::vector<std::uint8_t>& rgba)>
      upload;
  std::function<std::optional<CachedTexture>(const std::string& name)> find;
  std::function<void(const std::string& name)> release;
  int max_side = 4096;
};

// The services of the window's cache (null: none, nothing is uploaded).
PreviewTextures preview_textures_of(TextureCache* cache);

}  // namespace mossvane
