// The window's smoke seam for tests: `MOSSVANE_SMOKE_FRAMES=N` makes the
// window draw N frames back to back and exit, and `MOSSVANE_SMOKE_SHOT=path`
// saves the last frame there first (PPM when the path ends in ".ppm",
// otherwise PNG). Nothing else changes in that mode.
//
// Any thread; failures come back as `Error` values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "main/frame/screenshots.hpp"

namespace mossvane {

struct SmokeOptions {
  int frames = 0;
  std::string shot_path;  // empty: no screenshot
};

// Reads the two variables (null when unset). Unset frames → no smoke mode;
// frames that are not a whole number from 1 to 100000 → error.
Result<std::optional<SmokeOptions>> parse_smoke_options(const char* frames, const char* shot);

// Writes `image` as PPM (".ppm") or PNG (anything else).
Status write_image(const RgbaImage& image, const std::string& path);

}  // namespace mossvane
