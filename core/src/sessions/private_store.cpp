// Private folders, atomic replacement and appends for conversation records.
#include "sessions/private_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "store/paths.hpp"

namespace mossvane::private_store {

Status ensure_dir(const std::filesystem::path& root, const std::filesystem::path& dir) {
  return ensure_private_state_dir(root, dir);
}

Status replace_file(const std::filesystem::path& target, std::string_view bytes, FileOps* ops,
                    std::optional<struct stat>* written_stat) {
  AtomicWriteOptions options;
  options.written_stat = written_stat;
  options.private_file = true;
  options.fsync = true;
  options.ops = ops;
  return write_file_atomic_with(target, bytes, options);
}

Status append_file(const std::filesystem::path& file, std::string_view bytes, unsigned mode) {
  // O_NOFOLLOW refuses a symbolic link only as the last path component; links among the parent
  // folders are left to ensure_dir. The mode matters only when this call creates the file.
  const int fd =
      ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
  if (fd < 0) return errno_error(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return errno_error(err);
    }
    // A write may take fewer bytes than asked, so the loop goes on from the first unwritten byte.
    done += static_cast<std::size_t>(n);
  }
  // On Linux the descriptor is already released when close reports EINTR, so this is neither a
  // failure nor a reason to close again.
  if (::close(fd) != 0 && errno != EINTR) return errno_error(errno);
  return ok();
}

}  // namespace mossvane::private_store
