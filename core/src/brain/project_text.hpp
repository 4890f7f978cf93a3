#pragma once
// Text tests shared by the project scan and its command finder, which read
// the same listings of paths relative to the project.

#include <string_view>

namespace mossvane::project_text {

inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The last segment of a '/'-separated relative path.
inline std::string_view base_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace mossvane::project_text
