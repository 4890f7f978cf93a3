// Private folders, atomic replacement and appends for conversation records.
#include "sessions/private_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "store/paths.hpp"

namespace mossvane::private_store {

Status ensure_dir(const std::filesystem::path& root, const std::filesystem::path& dir) {
  if (auto s = check_workspace_state_dir(root); !s) return s;
  std::vector<std::filesystem::path> missing;
  std::filesystem::path cursor = dir;
  while (!cursor.empty()) {
    struct stat st {};
    if (::stat(cursor.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return errno_error(ENOTDIR);
      break;
    }
    if (errno != ENOENT) return errno_error(errno);
    missing.push_back(cursor);
    const auto parent = cursor.parent_path();
    if (parent == cursor) break;
    cursor = parent;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return errno_error(errno);
  }
  return ok();
}

Status replace_file(const std::filesystem::path& target, std::string_view bytes, FileOps* ops) {
  AtomicWriteOptions options;
  options.private_file = true;
  options.fsync = true;
  options.ops = ops;
  return write_file_atomic_with(target, bytes, options);
}

Status append_file(const std::filesystem::path& file, std::string_view bytes, unsigned mode) {
  const int fd =
      ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
  if (fd < 0) return errno_error(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return errno_error(err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && errno != EINTR) return errno_error(errno);
  return ok();
}

}  // namespace mossvane::private_store
