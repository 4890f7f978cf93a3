// Portrait textures: decoded portrait images uploaded through the texture
// cache as "portrait-{name}" (at most 512 high). The decoding and file work
// is in widgets/portraits.hpp; call these on the interface thread with
// images a job decoded, except where noted.
//
// Interface thread (GL context current). Failures give none or the error
// text to show.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "widgets/portraits.hpp"
#include "widgets/texture_cache.hpp"

namespace mossvane {

// Uploads a decoded image as the portrait texture of `name`.
std::optional<CachedTexture> load_portrait_texture(TextureCache& cache, const DecodedImage& image,
                                                   std::string_view name);

// Decodes `bytes` and uploads them; none when they are not an image.
std::optional<CachedTexture> portrait_texture_from_bytes(TextureCache& cache,
                                                         std::span<const std::uint8_t> bytes,
                                                         std::string_view name);

// The stored portrait of `name` (reads a small file: once, at start-up).
std::optional<CachedTexture> load_portrait_file(TextureCache& cache, std::string_view name);

// Uploads what `import_portrait_job` produced (the import itself runs off
// this thread); the import's or the upload's error text otherwise.
Result<CachedTexture> upload_imported_portrait(TextureCache& cache, const Result<DecodedImage>& imported,
                                               std::string_view name);

}  // namespace mossvane
