// What a paired phone is shown when it asks for one file of the workspace
// (`GetFileDiff`): the file's uncommitted diff, a new file as an added diff,
// or its current text, as a `FileDiff` record. A preview never carries more
// than `kPreviewLimit` bytes of text plus the 13-byte "… truncated" marker
// and one newline, and never binary data.
//
// Files are read through descriptors opened one path component at a time
// without following symbolic links, and never more of them than a preview
// can show. git runs with literal pathspecs, so a requested name is never
// read as a pattern.
//
// Threads: any thread that may block on git (the preview runs up to three
// short git queries). Nothing fails outward: read errors are "error"
// records, binary content is the binary record.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "git/commands.hpp"
#include "remote/remote_event.hpp"

namespace mossvane {

using FilePreview = remote_event::FileDiff;

// Bytes of preview text a phone receives at most.
inline constexpr std::size_t kPreviewLimit = 80000;
inline constexpr std::string_view kPreviewTruncatedMarker = "\u2026 truncated";
inline constexpr std::string_view kBinaryPreviewText = "Binary file \u2014 not shown.";
inline constexpr std::string_view kCleanPreviewText = "No uncommitted changes.";

struct TruncatedPreview {
  std::string text;
  bool truncated = false;
};

// The text whole when it has at most kPreviewLimit bytes; otherwise cut at
// the last newline before byte kPreviewLimit (or at the start of the
// character holding that byte when there is none), given a final newline
// and the marker.
TruncatedPreview truncate_preview(std::string_view text);

FilePreview file_preview_error(std::string_view path, std::string_view message);
FilePreview binary_file_preview(std::string_view path);

// The start of a file as far as a preview can show it: at most
// kPreviewLimit + 1 bytes, so a longer file is still cut where reading the
// whole would have cut it.
struct PreviewRead {
  std::string text;       // decoded as UTF-8, invalid sequences replaced
  bool binary = false;    // a NUL byte among the bytes read
  bool complete = false;  // the whole file was read
};

// Reads a regular file (a symbolic link as the last component is not
// followed). The error message is "Couldn't read {file}: {reason}".
Result<PreviewRead> read_preview_file(const std::filesystem::path& file);

// The file's text in HEAD (path relative to `folder`), truncated; none when
// HEAD has no such file or its content is binary.
std::optional<TruncatedPreview> head_file_preview(const std::filesystem::path& folder, std::string_view path,
                                                  GitRunner& runner = system_git_runner());

// The record for a file's content on disk: kind "file", "binary" or "error".
FilePreview current_file_preview(std::string_view path, const std::filesystem::path& file);
FilePreview current_file_preview(std::string_view path, const Result<PreviewRead>& read);

// An untracked file shown as a diff that adds every line: kind "new",
// "binary" or "error". When only the start of a long file was read, the
// line count in the hunk header counts the lines read.
FilePreview new_file_preview(std::string_view path, const std::filesystem::path& file);
FilePreview new_file_preview(std::string_view path, const Result<PreviewRead>& read);

// Whether git counts the folder as part of a work tree.
bool is_inside_work_tree(const std::filesystem::path& folder, GitRunner& runner = system_git_runner());

// Extensions shown as binary without looking (compared ignoring ASCII case).
bool has_binary_extension(std::string_view path);

// The whole answer to a phone's request for `requested` (a path relative to
// the workspace, as the phone typed it): refusals ("Empty path.", "Invalid
// path.", "Path must stay inside the project."), then the diff against
// HEAD, the file's text, a new file, HEAD's copy of a deleted file, "clean",
// or "File not found in this project." / "Not a Git repository, and that
// file is not on disk.".
FilePreview build_file_diff_preview(const std::filesystem::path& workspace_root, std::string_view requested,
                                    GitRunner& runner = system_git_runner());

}  // namespace mossvane
