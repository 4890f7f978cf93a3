/*
 * Turns decoded pictures into textures in one TextureCache and tracks each name's progress in
 * AvatarLoads. A request through WindowAvatarLoader starts a load and answers pending; once pixels
 * for the name sit in `decoded`, the next request uploads them and moves the name to `loaded` or
 * `missing`. The roster icons use the same two sets, so either path sees what the other uploaded
 * or gave up on. Portrait slots bypass those sets and arrive as one batch.
 */
#include "portraits/avatar_uploads.hpp"

#include <cstdint>
#include <utility>

#include "portraits/avatar_paths.hpp"
#include "widgets/portrait_textures.hpp"

namespace mossvane {

namespace fs = std::filesystem;

TextureRef texture_ref(const CachedTexture& texture) {
  return TextureRef{static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(texture.id)), texture.width,
                    texture.height};
}

ImTextureID texture_id(const TextureRef& texture) {
  return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture.id));
}

std::optional<TextureRef> texture_from_image(TextureCache& cache, const DecodedImage& image,
                                             const std::string& name) {
  if (image.width <= 0 || image.height <= 0) return std::nullopt;
  // Conversion comes before the size limit, so what is resized and uploaded has four channels; a
  // conversion that yields anything else ends as no texture.
  const DecodedImage rgba = image.channels == 4 ? image : to_rgba(image);
  if (rgba.channels != 4) return std::nullopt;
  const DecodedImage sized = limit_image_side(rgba, cache.max_side());
  auto uploaded = cache.upload(name, sized.width, sized.height, sized.pixels);
  if (!uploaded) return std::nullopt;
  return texture_ref(*uploaded);
}

WindowAvatarLoader::WindowAvatarLoader(TextureCache& cache, AvatarLoads& loads, PanelJobs<AvatarLoads> jobs)
    : cache_(cache), loads_(loads), jobs_(std::move(jobs)) {
  // Copied once, at construction, whereas `texture_from_image` asks the cache for its limit on
  // each upload.
  loads_.max_side = cache_.max_side();
}

TextureLoad WindowAvatarLoader::load_avatar_texture(const std::optional<fs::path>& path, std::string_view key,
                                                    const std::string& name) {
  return load(path ? avatar_candidate_paths(*path) : std::vector<fs::path>{}, key, name);
}

TextureLoad WindowAvatarLoader::texture_from_image_file(const fs::path& path, const std::string& name) {
  return load({path}, "", name);
}

// The name alone identifies a picture: `candidates` and `key` matter only when a load is started,
// so a different path under a known name gets the earlier answer.
TextureLoad WindowAvatarLoader::load(std::vector<fs::path> candidates, std::string_view key,
                                     const std::string& name) {
  // A name is uploaded once per generation: a second upload would free the
  // texture that earlier answers still hold.
  if (loads_.loaded.contains(name)) {
    if (auto texture = cache_.find(name)) {
      // Pixels can still arrive after the roster path uploaded this name; they are dropped, not
      // uploaded over it.
      loads_.decoded.erase(name);
      return TextureLoad::loaded(texture_ref(*texture));
    }
    loads_.loaded.erase(name);  // freed with the cache: load it again
  }
  if (auto decoded = loads_.decoded.find(name); decoded != loads_.decoded.end()) {
    const std::optional<TextureRef> texture = texture_from_image(cache_, decoded->second, name);
    // Erased only after the upload, which reads the pixels through this iterator.
    loads_.decoded.erase(decoded);
    if (!texture) {
      loads_.missing.insert(name);
      return TextureLoad::missing();
    }
    loads_.loaded.insert(name);
    return TextureLoad::loaded(*texture);
  }
  if (loads_.missing.contains(name)) return TextureLoad::missing();
  start_avatar_load(loads_, jobs_, std::move(candidates), std::string(key), name);
  // Starting may already have marked the name missing; checking again gives that answer now
  // instead of pending.
  if (loads_.missing.contains(name)) return TextureLoad::missing();
  return TextureLoad::pending();
}

void upload_portrait_slots(TextureCache& cache, PortraitSlotLoad& load, PortraitSlots& slots) {
  if (!load.ready) return;
  PortraitSlotImages images = std::move(*load.ready);
  // A moved-from optional still holds a value, so without this reset the next call would overwrite
  // the slots from emptied images.
  load.ready.reset();
  const auto upload = [&](const std::optional<DecodedImage>& image,
                          const char* id) -> std::optional<TextureRef> {
    if (!image) return std::nullopt;
    auto texture = load_portrait_texture(cache, *image, id);
    if (!texture) return std::nullopt;
    return texture_ref(*texture);
  };
  slots.operator_file = upload(images.operator_file, "operator");
  slots.operator_builtin = upload(images.operator_builtin, "operator-idle");
  slots.agent_file = upload(images.agent_file, "agent");
  slots.placeholder_builtin = upload(images.placeholder_builtin, "vexil-placeholder");
}

void upload_roster_icons(TextureCache& cache, AvatarLoads& loads,
                         const std::map<std::string, std::shared_ptr<const DecodedImage>>& images,
                         std::map<std::string, TextureRef>& textures) {
  for (const auto& [id, image] : images) {
    if (!image || textures.contains(id)) continue;
    const std::string name = "agent-avatar-" + id;
    // The loader may have registered the icon already; its texture is
    // shared rather than replaced.
    if (loads.loaded.contains(name)) {
      // When the cache no longer has the texture, control falls through to a fresh upload, unless
      // the name is marked missing.
      if (auto texture = cache.find(name)) {
        textures.emplace(id, texture_ref(*texture));
        continue;
      }
    }
    // An icon that would not upload is not tried again every frame.
    if (loads.missing.contains(name)) continue;
    if (auto texture = texture_from_image(cache, *image, name)) {
      textures.emplace(id, *texture);
      loads.loaded.insert(name);
    } else {
      loads.missing.insert(name);
    }
  }
}

}  // namespace mossvane
