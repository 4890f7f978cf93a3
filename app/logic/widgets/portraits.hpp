// Portrait images of the operator and the agent: the "portraits" folder of
// the per-user configuration, importing a chosen image (scaled to fit
// 256 × 256 with the one Lanczos resize, saved as "{name}.png"), reading a
// stored one, and the size a portrait texture is uploaded at (at most 512
// high). The texture upload itself is the drawing side's.
//
// Any thread, but they read and write files: call them from a job thread
// (or once at start-up), never from the interface thread per frame.
// Failures are error values with the text the settings window shows.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "base/image_prep.hpp"
#include "base/result.hpp"

namespace mossvane {

inline constexpr int kPortraitSide = 256;
inline constexpr int kPortraitTextureMaxHeight = 512;

// "portraits" in the configuration folder; none without one.
std::optional<std::filesystem::path> portraits_dir_path();

// Portrait names are ours ("agent", "operator"); anything that could name
// another file is refused.
bool is_valid_portrait_name(std::string_view name);

// Decodes any image stb reads into four channels.
Result<DecodedImage> decode_rgba(std::span<const std::uint8_t> bytes);

// The size that fits within side × side with the aspect ratio kept (each
// side at least 1).
ImageSize fit_within(ImageSize size, int side);
// The texture size: images taller than 512 are scaled to 512 high.
ImageSize portrait_texture_size(ImageSize size);
// Resizes four-channel pixels (a copy when the size is unchanged).
DecodedImage resize_rgba(const DecodedImage& image, ImageSize to);

// Reads, scales and stores the portrait as "{dir}/{name}.png" (the folder
// created with its parents), returning the stored image. `dir` none gives
// the error "no config dir".
Result<DecodedImage> import_portrait_image(const std::filesystem::path& file, std::string_view name,
                                           const std::optional<std::filesystem::path>& dir);

// The stored "{dir}/{name}.png"; none when missing or not an image.
std::optional<DecodedImage> read_portrait_file(std::string_view name,
                                               const std::optional<std::filesystem::path>& dir);

}  // namespace mossvane
