// Confining a path to the workspace: lexical normalisation, resolving a
// requested path inside the workspace (following links and refusing
// anything that leads out), and opening a confined path for writing without
// following a link swapped in afterwards.
//
// Threads: any. Nothing here keeps state.
// Failures: `resolve_workspace_path` returns the refusal text the tools show
// unchanged (as the error's message); `open_resolved_path` the errno error.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace mossvane {

// Drops "." components and lets each ".." remove the component before it (a
// ".." with nothing left to remove is dropped). No file system access.
std::filesystem::path normalize_path_lexically(const std::filesystem::path& path);

// Resolves a path argument to an absolute path inside the workspace: joined
// to the root (an absolute argument replaces it), refused when it leaves the
// root lexically, then resolved through the file system (links followed in
// the deepest existing part; names not yet existing are kept) and refused
// when a link led out of the canonical root. The error message is one of the
// "Refused: ..." texts the tools return unchanged.
Result<std::filesystem::path> resolve_workspace_path(const std::filesystem::path& workspace_root,
                                                     std::string_view requested);

// Opens a path that `resolve_workspace_path` returned, walking from "/" one
// component at a time without following any symbolic link, so a link put in
// place after the check cannot redirect the write. `flags` are open(2) flags
// for the last component (O_NOFOLLOW and O_CLOEXEC are added); with
// `create_parents`, missing folders on the way are made (0777 before the
// umask). Returns the descriptor (the caller closes it) or the errno error
// (ELOOP or ENOTDIR when a link is met).
Result<int> open_resolved_path(const std::filesystem::path& resolved, int flags, mode_t mode,
                               bool create_parents);

}  // namespace mossvane
