// The attached-files context: workspace files the operator attached to a
// prompt, read (inside the workspace only, each capped) and rendered as one
// read-only reference block sent right before the prompt.
//
// Threads: `read_attached_files` on a worker thread (blocking reads);
// `render_attached_files_context` anywhere (pure).
// Failures: `read_attached_files` refuses a path outside the workspace or
// one that cannot be read with an error text naming the path; rendering
// cannot fail.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mossvane::prompt {

inline constexpr std::string_view kAttachedFilesPreamble =
    "The operator explicitly attached these workspace files as context. Use them as read-only reference "
    "material; the path headers are workspace-relative.\n";

// Bytes of one attached file kept before it is marked truncated.
inline constexpr std::size_t kAttachedFileMaxBytes = 64 * 1024;

struct AttachedFile {
  std::string path;  // workspace-relative
  std::string contents;
  bool truncated = false;
};

// Empty for no files; else the preamble and one <attached_file> element per
// file, its path attribute escaped (& " < >), its contents unchanged.
std::string render_attached_files_context(const std::vector<AttachedFile>& files);

// Reads one attached file. `path` is workspace-relative or absolute; after
// resolving symbolic links it must lie inside the workspace, and it must be
// a regular file. Contents past `max_bytes` are cut at a character boundary
// and the file marked truncated; invalid UTF-8 is replaced.
Result<AttachedFile> read_attached_file(const std::filesystem::path& workspace_root,
                                        const std::filesystem::path& path,
                                        std::size_t max_bytes = kAttachedFileMaxBytes);

}  // namespace mossvane::prompt
