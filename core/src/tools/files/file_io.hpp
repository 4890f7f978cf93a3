// How the writing tools read and write workspace files: whole regular files
// as bytes or as UTF-8 text, and one atomic write profile for every tool
// write (`Write`, `Edit`, `MultiEdit`, `ApplyPatch`, `Restore`,
// `EditSymbol`): a hidden temporary sibling renamed over the target, the
// target's permission bits kept, missing folders created. A reader never
// sees half a file, and a failed write leaves the old content in place.
//
// Threads: any worker thread. No lock is taken.
// Failures: errno errors whose `text()` is the system's description ("No such
// file or directory"); a non-regular file is EINVAL "not a regular file";
// text that is not UTF-8 is `illegal_byte_sequence` "stream did not contain
// valid UTF-8".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/regular_file.hpp"
#include "base/result.hpp"
#include "store/fs_atomic.hpp"

namespace mossvane {

// `read_regular_file` (base/regular_file.hpp) reads the whole content of a
// regular file: FIFOs, devices and folders are refused without a wait.

// The same, required to be valid UTF-8.
Result<std::string> read_text_file(const std::filesystem::path& path);

// The options of a tool write; tests swap in a `FileOps` to fail chosen
// calls.
AtomicWriteOptions tool_write_options();

// Replaces (or creates) the file at `real_path`, a path already resolved
// inside the workspace, with `bytes`, atomically, keeping its mode and
// creating missing folders.
Status write_workspace_file(const std::filesystem::path& real_path, std::string_view bytes);

}  // namespace mossvane
