// Reading and writing workspace files for the writing tools.
#include "tools/files/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/utf8.hpp"

namespace mossvane {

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
