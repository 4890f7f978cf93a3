// The attached-files context: workspace files the operator attached to a
// prompt, rendered as one read-only reference block sent right before the
// prompt.
//
// Threads: any (pure). Failures: none.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mossvane::prompt {

inline constexpr std::string_view kAttachedFilesPreamble =
    "The operator explicitly attached these workspace files as context. Use them as read-only reference "
    "material; the path headers are workspace-relative.\n";

struct AttachedFile {
  std::string path;  // workspace-relative
  std::string contents;
  bool truncated = false;
};

// Empty for no files; else the preamble and one <attached_file> element per
// file, its path attribute escaped (& " < >), its contents unchanged.
std::string render_attached_files_context(const std::vector<AttachedFile>& files);

}  // namespace mossvane::prompt
