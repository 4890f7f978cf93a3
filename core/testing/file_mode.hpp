// The permission bits of a file as the file system holds them, for tests of
// code that must create or keep files with a given mode.
#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace mossvane::testing {

// The mode bits (permissions, set-id, sticky) of `path` itself, not of what a
// link points to; 0 when it does not exist.
inline mode_t permission_bits(const std::filesystem::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace mossvane::testing
