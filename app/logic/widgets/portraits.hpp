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

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "base/image_prep.hpp"
#include "base/job_queue.hpp"
#include "base/result.hpp"

namespace mossvane {

inline constexpr int kPortraitSide = 256;
inline constexpr int kPortraitTextureMaxHeight = 512;
// Larger image files are refused before they are read.
inline constexpr std::uintmax_t kPortraitMaxFileBytes = 32u * 1024 * 1024;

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
// The texture size: images taller than 512 are scaled to 512 high, the
// width rounded down (at least 1).
ImageSize portrait_texture_size(ImageSize size);
// Resizes four-channel pixels (a copy when the size is unchanged).
DecodedImage resize_rgba(const DecodedImage& image, ImageSize to);

// Reads, scales and stores the portrait as "{dir}/{name}.png" (the folder
// created with its parents, the file replaced atomically), returning the
// stored image. `dir` none gives the error "no config dir"; a file over
// 32 MiB is refused unread.
Result<DecodedImage> import_portrait_image(const std::filesystem::path& file, std::string_view name,
                                           const std::optional<std::filesystem::path>& dir);

// `import_portrait_image` on a thread of its own; `apply` gets the outcome
// on the interface thread, through `results`'s next drain (that is where
// the texture is uploaded). `results` must outlive the returned thread,
// which joins when dropped.
[[nodiscard]] std::jthread import_portrait_job(std::filesystem::path file, std::string name,
                                               std::optional<std::filesystem::path> dir, JobQueue& results,
                                               std::function<void(Result<DecodedImage>)> apply);

// The stored "{dir}/{name}.png"; none when missing or not an image.
std::optional<DecodedImage> read_portrait_file(std::string_view name,
                                               const std::optional<std::filesystem::path>& dir);

}  // namespace mossvane
