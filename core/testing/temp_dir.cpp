/*
 * Gives a test its own uniquely named folder, resolves relative paths against it for writing and
 * reading, and deletes the whole tree on destruction.
 */
#include "temp_dir.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/uuid.hpp"

namespace mossvane::testing {

TempDir::TempDir() {
  path_ = std::filesystem::temp_directory_path() / ("mossvane-test-" + new_uuid_v4());
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // Taking an error code keeps a failed removal from throwing out of the destructor, which would
  // end the program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& relative, const std::string& content) const {
  const auto p = path_ / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string TempDir::read(const std::string& relative) const {
  std::ifstream in(path_ / relative, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace mossvane::testing
