// Whether a path lies inside a folder, compared component by component on
// the text alone: /w/a contains /w/a, /w/a/ and /w/a/b, but not /w/ab. No
// file is touched and "." and ".." are not interpreted, so callers that need
// them gone normalise first. Pure; any thread; never fails.
#pragma once

#include <filesystem>

namespace mossvane {

bool path_is_within(const std::filesystem::path& base, const std::filesystem::path& path);

}  // namespace mossvane
