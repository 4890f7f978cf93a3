/*
 * Reads a path's modification time with one `stat` call, which follows symbolic links: a link
 * reports its target's time.
 */
#include "services/file_stamp.hpp"

#include <sys/stat.h>

namespace mossvane {

std::optional<FileStamp> read_file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                   static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

}  // namespace mossvane
