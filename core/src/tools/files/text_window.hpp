// Reads a window of a text file's lines the way `Read` and `ReadExternal`
// show them: the whole text is hashed (before redaction), redacted, split
// into lines, counted and outlined, but only the lines of the window are
// kept. The file is read in blocks cut at line breaks (where no redaction
// could span the cut), so a file of any size needs memory for one block
// and the window, not for the whole text; a file up to one block is
// handled as one text. The window itself stops at a byte cap.
//
// Threads: any; no shared state.
// Failures: the system's error text for open and read failures; "stream did
// not contain valid UTF-8" for a file that is not UTF-8; "not a regular
// file" for devices, pipes and sockets (which could block or never end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

inline constexpr std::size_t kTextBlockBytes = std::size_t{8} << 20;
inline constexpr std::size_t kTextMaxBlockBytes = std::size_t{32} << 20;
inline constexpr std::size_t kTextWindowByteCap = std::size_t{8} << 20;

struct TextWindowOptions {
  std::size_t block_bytes = kTextBlockBytes;
  // A block grows to this while no safe cut is found; a single line longer
  // than this fails the read.
  std::size_t max_block_bytes = kTextMaxBlockBytes;
  std::size_t window_byte_cap = kTextWindowByteCap;
};

struct TextWindow {
  std::uint64_t content_hash = 0;
  std::uint64_t total_lines = 0;
  // Lines offset .. offset + lines.size() - 1, redacted.
  std::vector<std::string> lines;
  // The window stopped early at the byte cap.
  bool byte_capped = false;
  // `OutlineBuilder::text()` of all (redacted) lines.
  std::string outline;
};

// Opens a path for `read_text_window`: `no_follow` walks from "/" without
// following any link (for paths `resolve_workspace_path` returned);
// otherwise only the last component must not be a link. Refuses folders
// ("Is a directory") and anything but a regular file.
Result<int> open_text_file(const std::filesystem::path& path, bool no_follow);

// Reads from `fd` to its end. `offset` is 1-based (at least 1), `limit` at
// least 1. Does not close `fd`.
Result<TextWindow> read_text_window(int fd, std::uint64_t offset, std::uint64_t limit,
                                    const TextWindowOptions& options = {});

}  // namespace mossvane
