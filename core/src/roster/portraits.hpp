// Portrait images: the built-in portraits of the six default agents (our own
// artwork, drawn procedurally and encoded as JPEG once per process, so the
// program carries code rather than image files) and the thumbnail encoder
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

#include "base/result.hpp"

namespace mossvane {

// The built-in JPEG of one of "agt_lead", "agt_architect", "agt_engineer",
// "agt_reviewer", "agt_scribe", "agt_scout"; none for any other id. The span
// stays valid for the life of the process.
std::optional<std::span<const std::uint8_t>> builtin_agent_portrait(std::string_view agent_id);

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
