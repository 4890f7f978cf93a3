// Copying a folder tree into another without overwriting anything: the
// one-time migration of the former product's per-user folders uses it.
// Symbolic links inside the source are never followed (a link in an old
// configuration folder could point anywhere on the machine); each counts as
// skipped.
//
// Threads: any thread but the interface thread (it reads and writes files).
// Failures: an error only when the destination cannot be created or the
// source cannot be listed (here or in a sub-folder); a file that fails to
// copy is counted as skipped.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/result.hpp"

namespace mossvane {

struct CopyCounts {
  std::uint64_t copied = 0;
  std::uint64_t skipped = 0;
};

Status copy_tree_missing(const std::filesystem::path& source, const std::filesystem::path& destination,
                         CopyCounts& counts);

}  // namespace mossvane
