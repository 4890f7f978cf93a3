/*
 * Lists where a portrait's picture may lie: the given path first, then the same path with each
 * other picture extension. The disk is not read, so the caller must try the candidates in order.
 */
#include "portraits/avatar_paths.hpp"

#include <array>
#include <string>
#include <string_view>

namespace mossvane {

namespace {

bool same_ascii_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<std::filesystem::path> avatar_candidate_paths(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> candidates{path};
  std::string own = path.extension().string();
  // `extension` keeps the dot, which the compared words lack.
  if (!own.empty() && own.front() == '.') own.erase(0, 1);
  static constexpr std::array<std::string_view, 3> kPictureExtensions = {"png", "jpg", "jpeg"};
  for (std::string_view extension : kPictureExtensions) {
    // "a.JPG" gives "a.JPG", "a.png" and "a.jpeg"; a path without an extension gets all three
    // added.
    if (!own.empty() && same_ascii_word(own, extension)) continue;
    std::filesystem::path other = path;
    other.replace_extension(std::string(extension));
    candidates.push_back(std::move(other));
  }
  return candidates;
}

}  // namespace mossvane
