// Whole-file reads and writes for tests that check what the code under test
// left on disk, or prepare the files it will find there.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace mossvane::testing {

// The bytes of `path`, or "" when it cannot be read.
inline std::string file_contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes `text` to `path` as it is, creating parent folders.
inline void write_file_contents(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace mossvane::testing
