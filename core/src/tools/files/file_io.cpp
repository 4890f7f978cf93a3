// Reading and writing workspace files for the writing tools.
#include "tools/files/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/utf8.hpp"

namespace mossvane {

Result<std::string> read_regular_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno_error(errno);
  if (S_ISDIR(st.st_mode)) return errno_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return errno_error(EINVAL, "not a regular file");
  // O_NONBLOCK: should a FIFO have been put in its place since the stat,
  // the open must not wait for a writer; the fstat below refuses it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno_error(errno);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return errno_error(EINVAL, "not a regular file");
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return errno_error(err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  auto bytes = read_regular_file(path);
  if (!bytes) return bytes;
  if (!utf8_is_valid(*bytes))
    return make_error(std::errc::illegal_byte_sequence, "stream did not contain valid UTF-8");
  return bytes;
}

AtomicWriteOptions tool_write_options() {
  AtomicWriteOptions options;
  options.create_parents = true;
  options.keep_mode = true;
  // Workspace folders are watched by the editor and by build tools; a
  // hidden temporary name keeps them from reacting to it.
  options.temp_name = TempNameStyle::kHiddenSibling;
  return options;
}

Status write_workspace_file(const std::filesystem::path& real_path, std::string_view bytes) {
  return write_file_atomic_with(real_path, bytes, tool_write_options());
}

}  // namespace mossvane
