// File operations for the records of conversations and runs (session
// files, the index, evicted messages, run performance and telemetry):
// folders are created 0700 and files 0600, since they hold whole
// conversations and tool output; whole files are replaced atomically, with
// the content flushed before the rename, so a crash mid-save never loses
// the previous file; appends go out as one append-mode write.
//
// A workspace whose `.mossvane`, or a folder in it, is a symbolic link is
// refused (ELOOP) before anything is created through it.
//
// Threads: any; no lock is held. Failures: the system error (errno in
// `std::system_category()`) of the step that failed.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "store/fs_atomic.hpp"

namespace mossvane::private_store {

// Creates `dir` and its missing parents, each new folder 0700. `root` is
// the workspace the folder belongs to: its `.mossvane` and the folders in it
// must not be symbolic links (`ensure_private_state_dir`).
Status ensure_dir(const std::filesystem::path& root, const std::filesystem::path& dir);

// Replaces `target` with `bytes` (temporary sibling created 0600, flushed,
// renamed). `ops` null means the real system calls. `written_stat`, when
// given, receives the new file's status as its own descriptor saw it.
Status replace_file(const std::filesystem::path& target, std::string_view bytes, FileOps* ops = nullptr,
                    std::optional<struct stat>* written_stat = nullptr);

// Appends `bytes` to `file` (created with `mode`, 0600 unless told, when
// missing; never through a symbolic link), with one append-mode write
// repeated until every byte is written.
Status append_file(const std::filesystem::path& file, std::string_view bytes, unsigned mode = 0600);

}  // namespace mossvane::private_store
