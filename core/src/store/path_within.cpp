// Component-wise containment of paths.
#include "store/path_within.hpp"

#include <vector>

namespace mossvane {
namespace {

// The components of a path, leaving out the empty ones a trailing or doubled
// separator produces.
std::vector<std::filesystem::path> components(const std::filesystem::path& p) {
  std::vector<std::filesystem::path> out;
  for (const auto& part : p) {
    if (!part.empty()) out.push_back(part);
  }
  return out;
}

}  // namespace

bool path_is_within(const std::filesystem::path& base, const std::filesystem::path& path) {
  auto b = components(base);
  auto p = components(path);
  if (b.size() > p.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (b[i] != p[i]) return false;
  }
  return true;
}

}  // namespace mossvane
