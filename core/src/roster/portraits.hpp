// Portrait images: the built-in portraits of the six default agents, their
// avatar icons (PNG) and idle pictures (JPEG), the call screen's empty-channel
// placeholder and the operator's own picture (our own artwork, drawn
// procedurally and encoded once per process, so the program carries code
// rather than image files) and the thumbnail encoder
// that turns an uploaded portrait of any size into a small JPEG data URL.
//
// Threads: any. The built-in images are made on first use under the
// function-local static's guard and never change afterwards.
// Failures: `builtin_agent_portrait` gives none for other ids;
// `encode_portrait_thumbnail` gives an error text when the bytes are not a
// decodable image (PNG, JPEG, GIF, BMP and the other formats stb reads), when
// the declared size is too large to decode safely, or when encoding fails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

// The built-in JPEG of one of "agt_lead", "agt_architect", "agt_engineer",
// "agt_reviewer", "agt_scribe", "agt_scout"; none for any other id. The span
// stays valid for the life of the process.
std::optional<std::span<const std::uint8_t>> builtin_agent_portrait(std::string_view agent_id);

// One built-in avatar picture under its key.
struct BuiltinAvatarImage {
  std::string_view key;
  std::span<const std::uint8_t> bytes;
};

// The 13 built-in avatar pictures in a fixed order: for each of
// "agt_architect", "agt_engineer", "agt_lead", "agt_reviewer", "agt_scout"
// and "agt_scribe" its "-icon" (PNG) and "-idle" (JPEG, 2:3), then
// "vexil-placeholder" (JPEG, 2:3).
const std::vector<BuiltinAvatarImage>& builtin_avatar_images();
// The entry whose key equals `key` as a whole; none otherwise.
std::optional<std::span<const std::uint8_t>> builtin_avatar_image(std::string_view key);
// The built-in "operator-idle" picture (JPEG, 2:3).
std::optional<std::span<const std::uint8_t>> builtin_operator_portrait();

// The largest image (in pixels) the thumbnail encoder decodes; bigger
// declared sizes are refused before any pixel is decoded.
inline constexpr std::uint64_t kMaxPortraitPixels = 64ull * 1024 * 1024;
inline constexpr int kMaxPortraitSide = 32768;

// Decodes `bytes`, scales the image so that its longer side is at most
// `longest_side` pixels (aspect ratio kept, each side at least 1, never
// enlarged) with a three-lobe Lanczos filter, encodes it as JPEG with
// `quality` (0 taken as 1, above 100 as 100) and returns
// "data:image/jpeg;base64," followed by the standard Base64 text.
Result<std::string> encode_portrait_thumbnail(std::span<const std::uint8_t> bytes, int longest_side,
                                              int quality);

}  // namespace mossvane
