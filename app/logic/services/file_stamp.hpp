// A file's modification time as the window compares it (seconds, then
// nanoseconds), and its one-call read.
//
// Any thread. A missing or unreadable file reads as none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace mossvane {

struct FileStamp {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
  auto operator<=>(const FileStamp&) const = default;
};

std::optional<FileStamp> read_file_stamp(const std::filesystem::path& path);

}  // namespace mossvane
