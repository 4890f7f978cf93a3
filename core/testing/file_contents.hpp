// Whole-file reads and writes for tests that check what the code under test
// left on disk, or prepare the files it will find there.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "store/fs_atomic.hpp"

namespace mossvane::testing {

// The bytes of `path`, or "" when it cannot be read. Read with plain system
// calls: a stream throws when a read fails after the open, as a /proc file
// of a process that has just exited does.
inline std::string file_contents(const std::filesystem::path& path) {
  return real_file_ops().read_file(path).value_or(std::string());
}

// Writes `text` to `path` as it is, creating parent folders.
inline void write_file_contents(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace mossvane::testing
