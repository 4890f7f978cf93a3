/*
 * Turns a requested path into an absolute path inside the workspace, and opens such a path without
 * following links. resolve_workspace_path checks twice: first on the text of the path, through
 * normalize_path_lexically, then on the real location once links are followed. open_resolved_path
 * takes that result and walks it again from "/", because the tree may change between the check and
 * the open. Refusals travel back as error text, open failures as errno errors.
 */
#include "store/workspace_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "store/path_within.hpp"

namespace mossvane {
namespace fs = std::filesystem;

// The parts act as a stack: for "/w/../../x" the root is "/", "w" is pushed, the first ".." pops
// it, the second finds nothing to pop, and "x" gives "/x".
fs::path normalize_path_lexically(const fs::path& path) {
  fs::path root;
  std::vector<fs::path> parts;
  for (const auto& part : path) {
    // A trailing slash yields an empty last part, so "a//b/" comes out as "a/b".
    if (part.empty() || part == ".") continue;
    if (part == path.root_name() || part == path.root_directory()) {
      if (parts.empty()) root /= part;
      continue;
    }
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  fs::path out = root;
  for (const auto& part : parts) out /= part;
  return out;
}

namespace {

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

Error refusal(std::string text) { return fail_text(std::move(text)); }

}  // namespace

Result<fs::path> resolve_workspace_path(const fs::path& workspace_root, std::string_view requested) {
  const std::string req(requested);
  fs::path requested_path(req);
  fs::path joined = requested_path.is_absolute() ? requested_path : workspace_root / requested_path;

  fs::path normal = normalize_path_lexically(joined);
  fs::path normal_root = normalize_path_lexically(workspace_root);
  if (!path_is_within(normal_root, normal)) {
    return refusal("Refused: " + req + " resolves outside the workspace (" + normal.string() + ").");
  }

  auto cannot_resolve = [&](const std::string& error) {
    return refusal("Refused: cannot resolve " + req + " safely within the workspace: " + error);
  };
  // The system calls below stop at a NUL byte, so such a path would be
  // checked as one name and used as another.
  if (req.find('\0') != std::string::npos) return cannot_resolve(errno_text(EINVAL));

  std::error_code ec;
  fs::path canonical_root = fs::canonical(workspace_root, ec);
  if (ec) {
    return refusal("Refused: cannot establish the workspace boundary at " + workspace_root.string() + ": " +
                   ec.message());
  }

  // The deepest part that exists; a final link counts as existing even when
  // it points nowhere, so canonicalising it below fails instead of the link
  // being treated as a new file.
  fs::path existing = normal;
  // Names are collected from the deepest up and appended in reverse below: for "new/deeper.rs"
  // with neither present, the list holds "deeper.rs", then "new".
  std::vector<fs::path> missing;
  while (true) {
    struct stat st;
    if (::lstat(existing.c_str(), &st) == 0) break;
    int err = errno;
    // Only a missing name lets the walk go up a level; ENOTDIR, for example, ends it at once.
    if (err != ENOENT) return cannot_resolve(errno_text(err));
    fs::path name = existing.filename();
    if (name.empty() || name == "." || name == ".." || existing == existing.root_path() ||
        !existing.has_parent_path()) {
      return cannot_resolve(errno_text(ENOENT));
    }
    missing.push_back(name);
    existing = existing.parent_path();
  }

  fs::path resolved = fs::canonical(existing, ec);
  if (ec) return cannot_resolve(ec.message());
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) resolved /= *it;

  // Both sides are canonical here, so a workspace root that is itself reached through a link still
  // compares correctly.
  if (!path_is_within(canonical_root, resolved)) {
    return refusal("Refused: " + req + " resolves through a link outside the workspace (" +
                   resolved.string() + ").");
  }
  return resolved;
}

Result<int> open_resolved_path(const fs::path& resolved, int flags, mode_t mode, bool create_parents) {
  if (!resolved.is_absolute()) return errno_error(EINVAL, "path is not absolute: " + resolved.string());
  std::vector<std::string> names;
  for (const auto& part : resolved.relative_path()) {
    if (!part.empty()) names.push_back(part.string());
  }
  if (names.empty()) return errno_error(EISDIR);
  for (const auto& name : names) {
    if (name == "." || name == "..")
      return errno_error(EINVAL, "path is not normalised: " + resolved.string());
  }

  int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno_error(errno);
  // Stops before the last name, which is opened after the loop with the caller's flags.
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    int next = ::openat(dir, names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create_parents) {
      // EEXIST means the name appeared in the meantime; the openat below still decides whether it
      // is a real folder.
      if (::mkdirat(dir, names[i].c_str(), 0777) != 0 && errno != EEXIST) {
        int err = errno;
        ::close(dir);
        return errno_error(err);
      }
      next = ::openat(dir, names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    // Saved before close, which may change errno.
    int err = errno;
    ::close(dir);
    // A link on the way shows as ENOTDIR under O_DIRECTORY|O_NOFOLLOW on
    // some kernels and ELOOP on others; both refuse the write.
    if (next < 0) return errno_error(err);
    dir = next;
  }
  int fd = ::openat(dir, names.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  int err = errno;
  ::close(dir);
  if (fd < 0) return errno_error(err);
  return fd;
}

}  // namespace mossvane
