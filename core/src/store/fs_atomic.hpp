// Whole-file writes that replace their target atomically, whole-file text
// reads, and the test that decides which failures are worth another try.
//
// Every store of brain, mission, roster and maintenance files writes with
// `write_file_atomic` and reads with `read_text_with_retry`. A write goes
// through a sibling temporary file and a rename, so a reader sees either the
// old or the new content, never a mixture. Both the write and the read retry
// only after a permission-denied failure (another process replacing the file
// can make it refuse access for a few milliseconds): at most 12 attempts,
// sleeping 2, 4, 8, 16, 32 and then 64 ms between them (446 ms in all).
//
// Threads: any thread except the interface thread (the retries sleep). No
// lock is held; serialising writers of one file is the caller's business
// (the brain write lock for brain files).
//
// Failures: the system error of the last attempt, as an `Error` whose code is
// the errno in `std::system_category()` and whose message is empty (its text
// is the system's description). Text that is not valid UTF-8 is an
// `std::errc::illegal_byte_sequence` error whose message says "invalid UTF-8".
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/time.hpp"

namespace mossvane {

// The system calls the write and the read make, behind an interface so tests
// can fail chosen calls (permission bits do not stop root). Every method
// reports failures as errno errors and may be called from any thread.
class FileOps {
 public:
  virtual ~FileOps() = default;
  // Creates `path` write-only, failing when any file of that name exists
  // (O_CREAT|O_EXCL|O_WRONLY|O_CLOEXEC); `mode` is subject to the umask.
  virtual Result<int> open_exclusive(const std::filesystem::path& path, mode_t mode) = 0;
  virtual Status write_all(int fd, std::string_view bytes) = 0;
  virtual Status set_mode(int fd, mode_t mode) = 0;
  virtual Status sync(int fd) = 0;
  // Asks the system to start writing `length` bytes at `offset` to the disk
  // without waiting for them; only a hint, so it reports nothing.
  virtual void start_writeback(int /*fd*/, std::uint64_t /*offset*/, std::uint64_t /*length*/) {}
  virtual Status close(int fd) = 0;
  virtual Status rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual Status unlink(const std::filesystem::path& path) = 0;
  // Flushes a folder's entries (after a rename that must survive a crash).
  virtual Status sync_dir(const std::filesystem::path& dir) = 0;
  virtual Status create_directories(const std::filesystem::path& dir) = 0;
  // Permission bits of `path` (following symbolic links).
  virtual Result<mode_t> file_mode(const std::filesystem::path& path) = 0;
  // The whole content of a file, as bytes.
  virtual Result<std::string> read_file(const std::filesystem::path& path) = 0;
};

// The operating system's calls. Stateless; shared by every thread.
FileOps& real_file_ops();

enum class TempNameStyle {
  // The target's file name followed by ".", a fresh UUID and ".tmp"
  // (quests.json -> quests.json.UUID.tmp); a name whose extension is not
  // valid UTF-8 loses that extension in the temporary name.
  kSibling,
  // The same, hidden: "." + file name + "." + UUID + ".tmp". For files in
  // folders that the operator watches (an editor save).
  kHiddenSibling,
  // Hidden and named by its writer: "." + file name + "." + process id +
  // "." + wall-clock nanoseconds + ".mossvane-tmp", so a leftover of a
  // crashed editor save tells which process made it and when.
  kEditorSibling,
};

inline constexpr int kRetryAttempts = 12;

struct AtomicWriteOptions {
  // Create the target's missing parent folders first (mode 0777 before the
  // umask). Off: a missing folder fails at once with "not found".
  bool create_parents = false;
  // Give the new file the permission bits of the file it replaces. The
  // temporary file is created 0600 and only then given the kept mode, so the
  // content is never readable more widely than the caller asked. A missing
  // target gets the default mode.
  bool keep_mode = false;
  // Create the file 0600 (secrets, conversations, tool output). Wins over
  // `keep_mode`.
  bool private_file = false;
  // Flush the content to disk before the rename and the folder after it.
  bool fsync = false;
  // Attempts in all (at least 1); only permission-denied failures retry.
  int attempts = kRetryAttempts;
  TempNameStyle temp_name = TempNameStyle::kSibling;
  // Called between attempts; empty means `real_sleeper()`.
  Sleeper sleeper;
  // The system calls; null means `real_file_ops()`.
  FileOps* ops = nullptr;
  // When set, receives the written file's status, taken from its own
  // descriptor before the rename (a stat of the target afterwards could
  // already see another writer's file); none when it could not be taken.
  std::optional<struct stat>* written_stat = nullptr;
};

struct ReadRetryOptions {
  int attempts = kRetryAttempts;
  Sleeper sleeper;
  FileOps* ops = nullptr;
};

// The back-off before retry number `retry` (1-based): 2 ms doubling, capped
// at 64 ms.
std::chrono::milliseconds retry_backoff(int retry);

// The temporary sibling that a write of `target` goes through, for a given
// UUID. Fails with EISDIR when the target has no file name.
Result<std::filesystem::path> atomic_temp_path(const std::filesystem::path& target, const std::string& uuid,
                                               TempNameStyle style = TempNameStyle::kSibling);

// Replaces `target` with `bytes` through a temporary sibling and a rename.
// The temporary file is created with mode 0666 before the umask and is never
// flushed before the rename. After a failure no temporary file remains and
// the target keeps its former content.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes);
// The same operation; callers that hold a path by value use this name.
Status write_via_temp_rename(std::filesystem::path target, std::string_view bytes);
// The same operation with explicit options; the defaults are the behaviour
// above.
Status write_file_atomic_with(const std::filesystem::path& target, std::string_view bytes,
                              const AtomicWriteOptions& options);

// The whole file as UTF-8 text. A missing file, a folder and invalid UTF-8
// fail at once; permission-denied failures retry.
Result<std::string> read_text_with_retry(const std::filesystem::path& path);
Result<std::string> read_text_with_retry(const std::filesystem::path& path, const ReadRetryOptions& options);

// `read_text_with_retry`, with a missing file read as none rather than as an
// error. Every other failure (a folder, invalid UTF-8, access refused after
// the retries) is an error: a writer that gets one must not replace the file.
Result<std::optional<std::string>> read_text_if_present(const std::filesystem::path& path);

// Moves a file that could not be read out of the way of the write that
// follows, by renaming it to the first free name of "<path>.bad",
// "<path>.bad.1", "<path>.bad.2", ... so that neither the write nor an older
// copy kept the same way is lost. Returns the name it now has. Failures: the
// rename's errno (EEXIST when a thousand names are taken), with a message
// "could not keep <path> as <new name>: <system text>".
Result<std::filesystem::path> set_aside_as_bad(const std::filesystem::path& path);

// The keep-aside rule every store writer follows, around `set_aside_as_bad`:
// a file at `path` that is there but cannot be read, or that `parse`
// refuses, is set aside before the writer replaces it, so a write never
// destroys what a lenient reader skipped. Returns none when there was
// nothing to keep (no file, or one that reads cleanly), else the report the
// writer gives once its new file is saved: "<name> could not be read
// (<reason>); it was kept as <aside name>". An error means the file could
// not be set aside, and the writer must not write.
using StoreParse = std::function<Status(std::string_view text)>;
Result<std::optional<Error>> set_aside_if_unreadable(const std::filesystem::path& path,
                                                     const StoreParse& parse);

// Whether the error's kind is "permission denied" (EACCES or EPERM).
bool is_permission_denied(const Error& error);

// Copies the content of `source` to `destination` (created or truncated,
// mode 0666 before the umask), without retries. Returns the number of bytes
// copied. Copying a file onto itself is refused (EINVAL) rather than
// truncating it to nothing.
Result<std::uint64_t> copy_file_to(const std::filesystem::path& source,
                                   const std::filesystem::path& destination);

}  // namespace mossvane
