/*
 * Writes a store file in a fixed order: a file that could not be read is set aside, then the
 * missing folders are created, then the text is written atomically with fsync, and the first step
 * that fails is logged and ends the call.
 */
#include "remote/private_store_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "base/log.hpp"
#include "store/fs_atomic.hpp"

namespace mossvane::companion {

namespace {

// An existing folder is left as the operator has it.
Status ensure_private_folder(const std::filesystem::path& folder) {
  // An empty folder means a bare file name in the working directory, and it also ends the
  // recursion for a relative path.
  if (folder.empty()) return {};
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return {};
  // The root is its own parent, so this comparison stops the recursion there.
  if (auto parent = folder.parent_path(); parent != folder) {
    if (auto status = ensure_private_folder(parent); !status) return status;
  }
  // EEXIST counts as success because another process may create the folder after the check above.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return errno_error(errno, "could not create " + folder.string());
  }
  return {};
}

}  // namespace

Status write_private_store_file(const std::filesystem::path& path, std::string_view text,
                                bool keep_unreadable_first, std::string_view what) {
  const auto fail = [&](const Error& error) -> Status {
    logf(LogPrefix::Remote, "could not save {} to {}: {}", what, path.string(), error.message);
    return error;
  };
  if (keep_unreadable_first) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is missing counts as present
    // too. If setting aside fails, the call ends before anything is overwritten.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
      auto kept = set_aside_as_bad(path);
      if (!kept) return fail(kept.error());
      logf(LogPrefix::Remote, "{} in {} could not be read; kept as {}", what, path.string(), kept->string());
    }
  }
  if (auto status = ensure_private_folder(path.parent_path()); !status) return fail(status.error());
  AtomicWriteOptions options;
  options.private_file = true;
  options.fsync = true;
  if (auto status = write_file_atomic_with(path, text, options); !status) return fail(status.error());
  return {};
}

}  // namespace mossvane::companion
