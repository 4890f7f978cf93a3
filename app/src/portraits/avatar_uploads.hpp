// Portraits and avatars on the window's one texture cache: pictures a job
// decoded become textures here, a frame after they were asked for; the
// loader the focused agent's picture is chosen through; the portrait
// slots; and the roster icons the agent panel decoded.
//
// Interface thread, GL context current. Nothing fails: a picture that
// does not load or upload is none.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "portraits/avatar_textures.hpp"
#include "widgets/texture_cache.hpp"

namespace mossvane {

TextureRef texture_ref(const CachedTexture& texture);
ImTextureID texture_id(const TextureRef& texture);

// The image as straight RGBA at its own size (both sides limited to what
// the card takes), registered as `name`.
std::optional<TextureRef> texture_from_image(TextureCache& cache, const DecodedImage& image,
                                             const std::string& name);

// Loads through `loads`' jobs and uploads into `cache`.
class WindowAvatarLoader final : public AvatarTextureLoader {
 public:
  WindowAvatarLoader(TextureCache& cache, AvatarLoads& loads, PanelJobs<AvatarLoads> jobs);

  TextureLoad load_avatar_texture(const std::optional<std::filesystem::path>& path, std::string_view key,
                                  const std::string& name) override;
  // The one file `path`, without siblings or a built-in picture.
  TextureLoad texture_from_image_file(const std::filesystem::path& path, const std::string& name);

 private:
  TextureLoad load(std::vector<std::filesystem::path> candidates, std::string_view key,
                   const std::string& name);

  TextureCache& cache_;
  AvatarLoads& loads_;
  PanelJobs<AvatarLoads> jobs_;
};

// Uploads the slots' pictures once they have been read (each through
// `load_portrait_texture`); a slot whose picture is missing is emptied.
void upload_portrait_slots(TextureCache& cache, PortraitSlotLoad& load, PortraitSlots& slots);

// Uploads every decoded roster icon that has no texture yet, as
// "agent-avatar-{id}", sharing the loader's texture of that name when it
// has one.
void upload_roster_icons(TextureCache& cache, AvatarLoads& loads,
                         const std::map<std::string, std::shared_ptr<const DecodedImage>>& images,
                         std::map<std::string, TextureRef>& textures);

}  // namespace mossvane
