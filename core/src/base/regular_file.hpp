// The one reader of stored and repository files: regular files only, never
// a blocking open, and a size cap. A FIFO, a device or a link to one (a
// committed link to /dev/stdin, a pipe in place of settings.json) would
// otherwise hang the reader forever; a huge file would be read whole.
// Any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace mossvane {

inline constexpr std::size_t kRegularFileMaxBytes = std::size_t{256} << 20;

// The whole file's bytes, following links. Errors carry the errno: a
// missing file ENOENT, a folder EISDIR, any other entry that is not a
// regular file EINVAL ("not a regular file"), one larger than `max_bytes`
// EFBIG.
Result<std::string> read_regular_file(const std::filesystem::path& path,
                                      std::size_t max_bytes = kRegularFileMaxBytes);

}  // namespace mossvane
