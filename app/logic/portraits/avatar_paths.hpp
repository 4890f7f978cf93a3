// The files an avatar picture may be stored under: the named path, then
// the same name as PNG, JPEG (".jpg") and JPEG (".jpeg").
//
// Pure: any thread. Nothing fails.
#pragma once

#include <filesystem>
#include <vector>

namespace mossvane {

// The path first, then the extension replaced by "png", "jpg" and "jpeg"
// in this order, leaving out the path's own (ASCII case ignored); a path
// without an extension gets all three.
std::vector<std::filesystem::path> avatar_candidate_paths(const std::filesystem::path& path);

}  // namespace mossvane
