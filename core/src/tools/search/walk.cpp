// The capped workspace walk.
#include "tools/search/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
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

// A listed folder kept open so that the sub-folders found in it can be
// opened by their names there: looking up a whole path again costs more
// than the listing. Kept folders are the walk's ancestors with sub-folders
// still to walk, so there are never more than its depth; past
// `kKeptFolders` the deeper ones are opened by their paths instead.
struct KeptFolder {
  int fd;
  std::size_t& live;
  KeptFolder(int folder_fd, std::size_t& count) : fd(folder_fd), live(count) { ++live; }
  ~KeptFolder() {
    ::close(fd);
    --live;
  }
  KeptFolder(const KeptFolder&) = delete;
  KeptFolder& operator=(const KeptFolder&) = delete;
};
constexpr std::size_t kKeptFolders = 64;

struct Pending {
  std::string path;        // full path, no trailing '/'
  std::string rel_prefix;  // raw bytes, ends with '/' unless empty
  // The folder it was listed in, when kept open, and where its own name
  // starts in `path`.
  std::shared_ptr<KeptFolder> parent;
  std::size_t name_at = 0;
};

}  // namespace

const std::vector<std::string_view>& skipped_dir_names() { return kSkippedDirNames; }

bool is_skipped_dir_name(std::string_view name) {
  return std::find(kSkippedDirNames.begin(), kSkippedDirNames.end(), name) != kSkippedDirNames.end();
}

namespace {

enum class WalkEnd : std::uint8_t { Finished, Stopped, Cancelled };

// The one walk behind every form: `visit` gets each regular file while its
// folder is open, `enter` says whether a folder is walked.
template <class Enter, class Visit>
WalkEnd walk_files(const fs::path& scope, const fs::path& root, const Enter& enter, const Visit& visit,
                   const std::atomic<bool>* cancel) {
  const std::string canonical_root = canonical_or_same(root).string();
  const fs::path canonical_scope = canonical_or_same(scope);
  const std::string scope_text = canonical_scope.string();

  std::error_code ec;
  if (fs::is_regular_file(canonical_scope, ec)) {
    // The file's relative path is its folder's prefix and its name, or the
    // whole path when it lies outside the root.
    std::string parent = canonical_scope.parent_path().string();
    const std::string prefix = rel_prefix_of(parent, canonical_root);
    if (parent == "/") parent.clear();
    const std::string name = canonical_scope.filename().string();
    WalkFile file;
    file.dir_fd = AT_FDCWD;
    file.open_name = scope_text.c_str();
    file.name = name;
    file.rel_prefix = prefix;
    file.folder = parent;
    return visit(file) ? WalkEnd::Finished : WalkEnd::Stopped;
  }

  std::size_t kept = 0;  // declared before the stack, which may hold kept folders
  std::vector<Pending> stack;
  stack.push_back(Pending{scope_text, rel_prefix_of(scope_text, canonical_root), nullptr, 0});
  // A scope of "/" would otherwise join names as "//name".
  if (stack.back().path == "/") stack.back().path.clear();

  // Folders are listed straight from the kernel into one buffer the whole
  // walk reuses: a stream per folder would cost an allocation and a stat
  // of each folder.
  constexpr std::size_t kListBytes = 32u << 10;
  const std::unique_ptr<char[]> listing(new char[kListBytes]);
  bool first_folder = true;
  while (!stack.empty()) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return WalkEnd::Cancelled;
    Pending folder = std::move(stack.back());
    stack.pop_back();
    const std::string open_path = folder.path.empty() ? std::string("/") : folder.path;
    // Below the scope, a folder that was swapped for a link after it was
    // listed is not followed.
    const int flags =
        O_RDONLY | O_DIRECTORY | O_CLOEXEC | (std::exchange(first_folder, false) ? 0 : O_NOFOLLOW);
    const int dir_fd = folder.parent ? ::openat(folder.parent->fd, folder.path.c_str() + folder.name_at, flags)
                                     : ::open(open_path.c_str(), flags);
    folder.parent.reset();
    if (dir_fd < 0) continue;
    // Made when the first sub-folder is found; it then closes `dir_fd`.
    std::shared_ptr<KeptFolder> self;
    WalkFile file;
    file.dir_fd = dir_fd;
    file.rel_prefix = folder.rel_prefix;
    file.folder = folder.path;
    for (;;) {
      const ssize_t got = ::getdents64(dir_fd, listing.get(), kListBytes);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(listing.get() + at);
        at += entry->d_reclen;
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
          file.open_name = name;
          file.name = std::string_view(name);
          if (!visit(std::as_const(file))) {
            if (!self) ::close(dir_fd);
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
          if (!self && kept < kKeptFolders) self = std::make_shared<KeptFolder>(dir_fd, kept);
          stack.push_back(Pending{std::move(full), std::move(prefix), self, folder.path.size() + 1});
        }
        // Links, devices, sockets and pipes are not walked.
      }
    }
    if (!self) ::close(dir_fd);
  }
  return WalkEnd::Finished;
}

bool enter_unless_skipped(std::string_view name) { return !is_skipped_dir_name(name); }

}  // namespace

std::string WalkFile::rel() const {
  std::string raw;
  raw.reserve(rel_prefix.size() + name.size());
  raw += rel_prefix;
  raw += name;
  if (!utf8_is_valid(raw)) return printable_rel(raw);
  std::replace(raw.begin(), raw.end(), '\\', '/');
  return raw;
}

fs::path WalkFile::path() const {
  std::string full;
  full.reserve(folder.size() + 1 + name.size());
  full += folder;
  full += '/';
  full += name;
  return fs::path(std::move(full));
}

WalkResult walk_workspace_files(const fs::path& scope, const fs::path& root, std::size_t cap,
                                const std::atomic<bool>* cancel) {
  WalkResult result;
  const WalkSummary summary = walk_workspace_files_at(
      scope, root, cap,
      [&](const WalkFile& file) {
        result.entries.push_back(WalkEntry{file.rel(), file.path()});
        return true;
      },
      cancel);
  result.capped = summary.capped;
  result.cancelled = summary.cancelled;
  return result;
}

WalkSummary walk_workspace_files_at(const fs::path& scope, const fs::path& root, std::size_t cap,
                                    const WalkFileVisitor& visit, const std::atomic<bool>* cancel) {
  WalkSummary summary;
  std::size_t handed = 0;
  const WalkEnd end = walk_files(
      scope, root, enter_unless_skipped,
      [&](const WalkFile& file) {
        // A single-file scope is never capped: it is the only file.
        if (file.dir_fd != AT_FDCWD && handed >= cap) {
          summary.capped = true;
          return false;
        }
        ++handed;
        return visit(file);
      },
      cancel);
  summary.cancelled = end == WalkEnd::Cancelled;
  return summary;
}

bool visit_workspace_files(const fs::path& scope, const fs::path& root,
                           const std::set<std::string, std::less<>>& skipped, const WalkVisitor& visit,
                           const std::atomic<bool>* cancel) {
  const WalkEnd end = walk_files(
      scope, root, [&](std::string_view name) { return skipped.find(name) == skipped.end(); },
      [&](const WalkFile& file) {
        return visit(WalkEntry{file.rel(), file.path()});
      },
      cancel);
  return end == WalkEnd::Finished;
}

}  // namespace mossvane
