// The capped workspace walk.
#include "tools/search/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/utf8.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

const std::vector<std::string_view> kSkippedDirNames = {".git",
                                                        ".svn",
                                                        ".hg",
                                                        "node_modules",
                                                        "bower_components",
                                                        "dist",
                                                        "out",
                                                        ".next",
                                                        ".nuxt",
                                                        ".svelte-kit",
                                                        ".angular",
                                                        ".turbo",
                                                        ".parcel-cache",
                                                        ".vite",
                                                        ".cache",
                                                        "target",
                                                        ".gradle",
                                                        "__pycache__",
                                                        ".venv",
                                                        "venv",
                                                        ".mypy_cache",
                                                        ".pytest_cache",
                                                        ".ruff_cache",
                                                        ".tox",
                                                        ".nox",
                                                        ".ipynb_checkpoints",
                                                        "obj",
                                                        "vendor",
                                                        "Pods",
                                                        "DerivedData",
                                                        ".build",
                                                        "coverage",
                                                        ".nyc_output",
                                                        ".terraform",
                                                        ".idea",
                                                        ".vscode",
                                                        ".mossvane",
                                                        ".fernvale"};

fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

// Raw bytes of a relative path as the tools print it.
std::string printable_rel(std::string_view raw) {
  std::string out = utf8_is_valid(raw) ? std::string(raw) : utf8_sanitize(raw);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// What sits in front of every name below `folder` in its relative path: the
// folder's own relative path and a '/', empty for the root itself, or the
// whole folder path when it is not under the root.
std::string rel_prefix_of(const std::string& folder, const std::string& root) {
  if (folder == root) return {};
  if (root == "/") return folder.substr(1) + "/";
  if (folder.size() > root.size() && folder.compare(0, root.size(), root) == 0 &&
      folder[root.size()] == '/') {
    return folder.substr(root.size() + 1) + "/";
  }
  return folder + "/";
}

struct Pending {
  std::string path;        // full path, no trailing '/'
  std::string rel_prefix;  // raw bytes, ends with '/' unless empty
};

}  // namespace

const std::vector<std::string_view>& skipped_dir_names() { return kSkippedDirNames; }

bool is_skipped_dir_name(std::string_view name) {
  return std::find(kSkippedDirNames.begin(), kSkippedDirNames.end(), name) != kSkippedDirNames.end();
}

namespace {

enum class WalkEnd : std::uint8_t { Finished, Stopped, Cancelled };

// The one walk behind both forms: `visit` gets each regular file, `enter`
// says whether a folder is walked.
template <class Enter>
WalkEnd walk_files(const fs::path& scope, const fs::path& root, const Enter& enter,
                   const std::function<bool(WalkEntry&&)>& visit, const std::atomic<bool>* cancel) {
  const std::string canonical_root = canonical_or_same(root).string();
  const fs::path canonical_scope = canonical_or_same(scope);
  const std::string scope_text = canonical_scope.string();

  std::error_code ec;
  if (fs::is_regular_file(canonical_scope, ec)) {
    // The file's relative path is its folder's prefix and its name, or the
    // whole path when it lies outside the root.
    const std::string rel_raw = rel_prefix_of(canonical_scope.parent_path().string(), canonical_root) +
                                canonical_scope.filename().string();
    return visit(WalkEntry{printable_rel(rel_raw), canonical_scope}) ? WalkEnd::Finished : WalkEnd::Stopped;
  }

  std::vector<Pending> stack;
  stack.push_back(Pending{scope_text, rel_prefix_of(scope_text, canonical_root)});
  // A scope of "/" would otherwise join names as "//name".
  if (stack.back().path == "/") stack.back().path.clear();

  while (!stack.empty()) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return WalkEnd::Cancelled;
    Pending folder = std::move(stack.back());
    stack.pop_back();
    const std::string open_path = folder.path.empty() ? std::string("/") : folder.path;
    DIR* dir = ::opendir(open_path.c_str());
    if (dir == nullptr) continue;
    const int dir_fd = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode)) {
          type = DT_REG;
        } else if (S_ISDIR(st.st_mode)) {
          type = DT_DIR;
        } else {
          continue;
        }
      }
      if (type == DT_REG) {
        std::string full = folder.path;
        full += '/';
        full += name;
        if (!visit(WalkEntry{printable_rel(folder.rel_prefix + name), fs::path(std::move(full))})) {
          ::closedir(dir);
          return WalkEnd::Stopped;
        }
      } else if (type == DT_DIR) {
        if (!enter(std::string_view(name))) continue;
        std::string full = folder.path;
        full += '/';
        full += name;
        std::string prefix = folder.rel_prefix;
        prefix += name;
        prefix += '/';
        stack.push_back(Pending{std::move(full), std::move(prefix)});
      }
      // Links, devices, sockets and pipes are not walked.
    }
    ::closedir(dir);
  }
  return WalkEnd::Finished;
}

}  // namespace

WalkResult walk_workspace_files(const fs::path& scope, const fs::path& root, std::size_t cap,
                                const std::atomic<bool>* cancel) {
  WalkResult result;
  const bool single_file = [&] {
    std::error_code ec;
    return fs::is_regular_file(canonical_or_same(scope), ec);
  }();
  const WalkEnd end = walk_files(
      scope, root, [](std::string_view name) { return !is_skipped_dir_name(name); },
      [&](WalkEntry&& entry) {
        if (!single_file && result.entries.size() >= cap) {
          result.capped = true;
          return false;
        }
        result.entries.push_back(std::move(entry));
        return true;
      },
      cancel);
  result.cancelled = end == WalkEnd::Cancelled;
  return result;
}

bool visit_workspace_files(const fs::path& scope, const fs::path& root,
                           const std::set<std::string, std::less<>>& skipped, const WalkVisitor& visit,
                           const std::atomic<bool>* cancel) {
  const WalkEnd end = walk_files(
      scope, root, [&](std::string_view name) { return skipped.find(name) == skipped.end(); },
      [&](WalkEntry&& entry) { return visit(std::move(entry)); }, cancel);
  return end == WalkEnd::Finished;
}

}  // namespace mossvane
