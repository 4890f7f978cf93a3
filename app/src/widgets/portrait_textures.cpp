/*
 * Turns portrait images from three sources into cached textures: decoded pixels, encoded bytes and
 * stored files. All paths end in load_portrait_texture, which checks, resizes and uploads.
 */
#include "widgets/portrait_textures.hpp"

namespace mossvane {

std::optional<CachedTexture> load_portrait_texture(TextureCache& cache, const DecodedImage& image,
                                                   std::string_view name) {
  // Pixels must be four-channel and the size positive before the resize may run; anything else
  // gives none.
  if (image.channels != 4 || image.width <= 0 || image.height <= 0) return std::nullopt;
  const DecodedImage sized = resize_rgba(image, portrait_texture_size(ImageSize{image.width, image.height}));
  // The name alone makes the cache key, so images loaded under one name use the same key whichever
  // path they took.
  return cache.upload("portrait-" + std::string(name), sized.width, sized.height, sized.pixels);
}

std::optional<CachedTexture> portrait_texture_from_bytes(TextureCache& cache,
                                                         std::span<const std::uint8_t> bytes,
                                                         std::string_view name) {
  auto decoded = decode_rgba(bytes);
  if (!decoded) return std::nullopt;
  return load_portrait_texture(cache, *decoded, name);
}

std::optional<CachedTexture> load_portrait_file(TextureCache& cache, std::string_view name) {
  auto image = read_portrait_file(name, portraits_dir_path());
  if (!image) return std::nullopt;
  return load_portrait_texture(cache, *image, name);
}

Result<CachedTexture> upload_imported_portrait(TextureCache& cache, const Result<DecodedImage>& imported,
                                               std::string_view name) {
  // The import's own error goes through unchanged; the general message covers a decoded image that
  // could not become a texture.
  if (!imported) return imported.error();
  auto texture = load_portrait_texture(cache, *imported, name);
  if (!texture) return make_error(std::errc::io_error, "could not upload the portrait");
  return *texture;
}

}  // namespace mossvane
