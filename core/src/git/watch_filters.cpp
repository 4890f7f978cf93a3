/*
 * Sorts paths by their components below a root and walks a folder tree with the same rules. Both
 * path tests go through one helper that strips the root, so they agree on what lies outside it.
 * The walk applies the noise test before it watches or lists a folder, which cuts off everything
 * below a noise folder without reading it.
 */
#include "git/watch_filters.hpp"

#include <algorithm>
#include <optional>
#include <system_error>

#include "base/utf8.hpp"

namespace mossvane {

const std::vector<std::string_view> kNoiseFolderNames = {
    "node_modules", "Library", "Temp",     "Logs",    "obj",    "bin",        ".gradle", ".next",
    "dist",         "out",     "dist-app", "builder", ".cache", ".vitepress", "target"};

namespace {

// The components of `path` below `root`, or none when it is not inside.
std::optional<std::vector<std::string>> relative_components(const std::filesystem::path& root,
                                                            const std::filesystem::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    // A trailing separator of the root is an empty last component.
    if (r->empty() && std::next(r) == root.end()) break;
    // Whole components are compared, so "/srv/project-2" is not inside "/srv/project" although the
    // text begins the same.
    if (p == path.end() || *r != *p) return std::nullopt;
  }
  std::vector<std::string> parts;
  for (; p != path.end(); ++p) {
    const std::string part = p->string();
    // A skipped component moves the later ones forward, and the callers test positions 0 and 1 of
    // what remains.
    if (part.empty() || !utf8_is_valid(part)) continue;
    parts.push_back(part);
  }
  return parts;
}

}  // namespace

bool is_ignored_watch_path(const std::filesystem::path& root, const std::filesystem::path& path) {
  auto parts = relative_components(root, path);
  // The root itself has no components and is not noise. The walk relies on this to start there,
  // and the index below needs at least one entry.
  if (!parts || parts->empty()) return false;
  const auto& c = *parts;
  // These count only directly below the root, unlike the noise names, which count at any depth.
  if (c[0] == ".mossvane" || c[0] == ".fernvale") return true;
  for (const auto& part : c) {
    if (std::find(kNoiseFolderNames.begin(), kNoiseFolderNames.end(), part) != kNoiseFolderNames.end()) {
      return true;
    }
  }
  return c.size() >= 2 && c[0] == ".git" && (c[1] == "lfs" || c[1] == "objects");
}

bool touches_git_history(const std::filesystem::path& root, const std::filesystem::path& path) {
  auto parts = relative_components(root, path);
  if (!parts || parts->size() < 2 || (*parts)[0] != ".git") return false;
  const auto& second = (*parts)[1];
  return second == "HEAD" || second == "packed-refs" || second == "refs";
}

Result<std::vector<std::filesystem::path>> list_subfolders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return Error{ec, "read " + folder.string()};
  std::vector<std::filesystem::path> out;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // An error partway ends the listing, but the subfolders found so far are still returned as a
    // success.
    if (ec) break;
    std::error_code type_ec;
    // The entry's own type is used, so a link back to a parent folder cannot send the walk round
    // in circles.
    if (it->symlink_status(type_ec).type() == std::filesystem::file_type::directory)
      out.push_back(it->path());
  }
  return out;
}

void watch_folder_tree(const AddFolderWatch& watch, const std::filesystem::path& root,
                       const std::filesystem::path& folder, const ListSubfolders& list) {
  // An explicit stack: a deep tree must not exhaust the thread's stack.
  std::vector<std::filesystem::path> pending = {folder};
  while (!pending.empty()) {
    std::filesystem::path next = std::move(pending.back());
    pending.pop_back();
    if (is_ignored_watch_path(root, next)) continue;
    // The watch comes before the listing, so a folder that cannot be read still has one.
    watch(next);
    auto subfolders = list(next);
    if (!subfolders) continue;
    // Pushed in reverse, the subfolders are popped in the order they were listed.
    for (auto it = subfolders->rbegin(); it != subfolders->rend(); ++it) pending.push_back(std::move(*it));
  }
}

}  // namespace mossvane
