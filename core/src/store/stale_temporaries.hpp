// Temporaries a writer leaves behind when it is killed mid-write: the
// editor save's ".<name>.<pid>.<ns>.mossvane-tmp" and a restore's
// ".<file>.restore-<pid>-<hex>" (staged content) and
// ".<file>.replaced-<pid>-<hex>" (the replaced file kept aside). Each
// writer removes its own kind before its next write into a folder and at
// start-up. Only the exact pattern counts, and only when the process named
// in it is gone: not running, or running but started after the file was
// last written (its id was reused).
//
// Any thread (touches the disk: jobs, never the interface thread). Never
// fails: what cannot be read or removed stays.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mossvane {

enum class TemporaryKind : std::uint8_t { EditorSave, Restore };

// What a temporary's file name tells: the file it was written for and the
// process that wrote it; none when the name is not of that exact pattern.
struct TemporaryName {
  std::string file;
  pid_t pid = 0;
};
std::optional<TemporaryName> temporary_name(std::string_view file_name, TemporaryKind kind);

// The tag of a restore's temporaries made by this process: "<pid>-<hex8>".
std::string restore_temporary_tag(std::string_view hex8);

// Whether the process `pid` that last wrote a file at `written_ns` (Unix
// nanoseconds) is gone.
bool writer_gone(pid_t pid, long long written_ns);

// Removes the stale temporaries of `kind` directly in `folder`; with
// `for_name`, only those of that file name. Returns how many went.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder, TemporaryKind kind,
                                     std::string_view for_name = {});

// The same through the folders below `root` (links not followed; ".git"
// and "node_modules" skipped), visiting at most `max_entries` entries.
std::size_t remove_stale_temporaries_below(const std::filesystem::path& root, TemporaryKind kind,
                                           std::size_t max_entries = 200000);

}  // namespace mossvane
