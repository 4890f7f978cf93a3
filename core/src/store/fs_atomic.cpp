/*
 * Replaces files through a temporary sibling and a rename, reads text with retries, sets
 * unreadable files aside and copies files. `write_file_atomic_with` picks the temporary name and
 * the modes once, then repeats `write_attempt` until it succeeds, fails for a reason other than
 * refused access, or runs out of attempts. The atomic write and the text read reach the disk
 * mainly through `FileOps`, which their options can replace, while setting aside and copying call
 * the system directly. `set_aside_if_unreadable` belongs before a write, as it moves the old file
 * out of the target's place.
 */
#include "store/fs_atomic.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "base/regular_file.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Must run straight after the failed call, because a later call, such as a `close` during
// clean-up, can overwrite `errno`.
Error last_errno() { return errno_error(errno); }

// Errors from std::filesystem carry errno values, sometimes in the generic
// category; callers compare against the system category, so normalise.

class RealFileOps final : public FileOps {
 public:
  Result<int> open_exclusive(const fs::path& path, mode_t mode) override {
    int fd;
    do {
      // `O_EXCL` makes the call fail on an existing name, a symbolic link included, so a write
      // never lands in a file that someone else made.
      fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return last_errno();
    return fd;
  }

  Status write_all(int fd, std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return last_errno();
      }
      // `write` may take fewer bytes than it was given; the loop goes on with the remainder. An
      // empty input makes no call at all and succeeds.
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok();
  }

  Status set_mode(int fd, mode_t mode) override {
    // `fchmod` is not subject to the umask, unlike the mode given to `open`, so the bits arrive
    // exactly as passed.
    if (::fchmod(fd, mode) != 0) return last_errno();
    return ok();
  }

  Status sync(int fd) override {
    if (::fsync(fd) != 0) return last_errno();
    return ok();
  }

  void start_writeback(int fd, std::uint64_t offset, std::uint64_t length) override {
    (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                            SYNC_FILE_RANGE_WRITE);
  }

  Status close(int fd) override {
    // On Linux the descriptor is gone even when close reports EINTR.
    if (::close(fd) != 0 && errno != EINTR) return last_errno();
    return ok();
  }

  Status rename(const fs::path& from, const fs::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_errno();
    return ok();
  }

  Status unlink(const fs::path& path) override {
    if (::unlink(path.c_str()) != 0) return last_errno();
    return ok();
  }

  Status sync_dir(const fs::path& dir) override {
    // A bare file name such as `quests.json` has an empty parent path, which stands for the
    // current folder.
    const fs::path target = dir.empty() ? fs::path(".") : dir;
    const int fd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_errno();
    // The result is kept before the descriptor is closed, so the flush decides what is reported
    // and the close does not.
    Status st = sync(fd);
    ::close(fd);
    return st;
  }

  Status create_directories(const fs::path& dir) override {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return errno_error(ec.value());
    return ok();
  }

  Result<mode_t> file_mode(const fs::path& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return last_errno();
    // Keeps the set-id and sticky bits as well as the permissions; the atomic write masks them off
    // itself.
    return static_cast<mode_t>(st.st_mode & 07777);
  }

  Result<std::string> read_file(const fs::path& path) override { return read_regular_file(path); }
};

// A large durable write hands each part to the disk as soon as it is
// written: the device writes while the rest is copied, and the flush at the
// end waits only for the last part.
constexpr std::size_t kWritebackPart = std::size_t{4} << 20;

// Small or non-durable content goes out in one call. Above 8 MiB it is split: 9 MiB becomes parts
// at 0, 4 and 8 MiB, of 4, 4 and 1 MiB. Write-back is only started here; the `sync` in
// `write_attempt` is what waits for the disk.
Status fill(FileOps& ops, int fd, std::string_view bytes, bool durable) {
  if (!durable || bytes.size() <= 2 * kWritebackPart) return ops.write_all(fd, bytes);
  for (std::size_t at = 0; at < bytes.size(); at += kWritebackPart) {
    const std::string_view part = bytes.substr(at, kWritebackPart);
    if (Status st = ops.write_all(fd, part); !st) return st;
    ops.start_writeback(fd, at, part.size());
  }
  return ok();
}

// Runs one attempt of a write: create, fill, close, rename.
Status write_attempt(FileOps& ops, const fs::path& tmp, const fs::path& target, std::string_view bytes,
                     mode_t create_mode, std::optional<mode_t> then_mode, bool durable,
                     std::optional<struct stat>* written_stat) {
  // If creation fails there is no descriptor to close, so this is the one early return before the
  // `close` below.
  Result<int> fd = ops.open_exclusive(tmp, create_mode);
  if (!fd) return fd.error();
  Status st = fill(ops, *fd, bytes, durable);
  // Each step runs only if those before it succeeded. The mode is set before the flush so that the
  // flush covers it too, and both come before the rename makes the file visible.
  if (st && then_mode) st = ops.set_mode(*fd, *then_mode);
  if (st && durable) st = ops.sync(*fd);
  if (st && written_stat) {
    // A failed `fstat` leaves the caller's value as none and does not fail the write.
    struct stat seen {};
    if (::fstat(*fd, &seen) == 0) *written_stat = seen;
  }
  // Closes on success and failure alike, so no descriptor leaks. An earlier error takes precedence
  // over one from the close, and either one prevents the rename.
  Status closed = ops.close(*fd);
  if (!st) return st;
  if (!closed) return closed;
  st = ops.rename(tmp, target);
  if (!st) return st;
  // The target already holds the new content; a folder that cannot be
  // flushed must not turn that into a reported failure.
  if (durable) (void)ops.sync_dir(target.parent_path());
  return ok();
}

}  // namespace

FileOps& real_file_ops() {
  static RealFileOps ops;
  return ops;
}

std::chrono::milliseconds retry_backoff(int retry) {
  // The clamp bounds the shift at both ends: retry 1 gives 2 << 0 = 2 ms, retry 3 gives 2 << 2 = 8
  // ms, and from retry 6 on it stays at 2 << 5 = 64 ms. Zero or a negative number counts as the
  // first retry.
  const int shift = std::clamp(retry - 1, 0, 5);
  return std::chrono::milliseconds(2 << shift);
}

Result<fs::path> atomic_temp_path(const fs::path& target, const std::string& uuid, TempNameStyle style) {
  // A path that ends in a slash has an empty file name and is refused here, as are `.` and `..`.
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") {
    return errno_error(EISDIR, "not a file path: " + target.string());
  }
  std::string tmp;
  if (style == TempNameStyle::kHiddenSibling) {
    tmp = "." + name + "." + uuid + ".tmp";
  } else if (style == TempNameStyle::kEditorSibling) {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 would give a negative count; it becomes 0, so the name holds no
    // minus sign. This style does not use `uuid`.
    const long long ns = std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
    tmp = "." + utf8_sanitize(name) + "." + std::to_string(::getpid()) + "." + std::to_string(ns) + ".mossvane-tmp";
  } else {
    // A leading dot alone (".gitignore") is not an extension.
    const auto dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot > 0;
    if (has_extension && !utf8_is_valid(std::string_view(name).substr(dot + 1))) {
      // Only the extension is replaced: `a.` followed by invalid bytes becomes `a.UUID.tmp`. The
      // part before the dot is kept as it is, valid or not.
      tmp = name.substr(0, dot) + "." + uuid + ".tmp";
    } else {
      tmp = name + "." + uuid + ".tmp";
    }
  }
  // The temporary file must share the target's folder, because a rename cannot cross file systems.
  return target.parent_path() / tmp;
}

Status write_file_atomic_with(const fs::path& target, std::string_view bytes,
                              const AtomicWriteOptions& options) {
  FileOps& ops = options.ops ? *options.ops : real_file_ops();
  const Sleeper& sleep = options.sleeper ? options.sleeper : real_sleeper();

  // One name per call, reused by every attempt.
  Result<fs::path> tmp = atomic_temp_path(target, new_uuid_v4(), options.temp_name);
  if (!tmp) return tmp.error();

  if (options.create_parents && !target.parent_path().empty()) {
    Status st = ops.create_directories(target.parent_path());
    if (!st) return st;
  }

  // Three cases: a private file is created 0600 and stays so; a kept mode starts at 0600 and is
  // widened by `then_mode` once the content is written; otherwise 0666 applies, less the umask.
  mode_t create_mode = 0666;
  std::optional<mode_t> then_mode;
  if (options.private_file) {
    create_mode = 0600;
  } else if (options.keep_mode) {
    // Any failure to read the old mode, not only a missing target, falls back to the default mode.
    Result<mode_t> kept = ops.file_mode(target);
    if (kept) {
      create_mode = 0600;
      // Permission bits only: rewritten content does not inherit set-id bits.
      then_mode = *kept & 0777;
    }
  }

  // Zero or a negative setting still makes one attempt.
  const int attempts = std::max(1, options.attempts);
  for (int attempt = 1;; ++attempt) {
    // Cleared for each attempt, so the status of a file from an earlier failed attempt is not
    // taken for this one's.
    if (options.written_stat) options.written_stat->reset();
    Status st =
        write_attempt(ops, *tmp, target, bytes, create_mode, then_mode, options.fsync, options.written_stat);
    if (st) return st;
    (void)ops.unlink(*tmp);
    // The temporary file has to be gone before the next attempt, which creates the same name
    // exclusively and would otherwise fail because it exists. `attempt` counts from 1, so 12
    // attempts sleep at most 11 times.
    if (attempt >= attempts || !is_permission_denied(st.error())) {
      (void)ops.unlink(*tmp);
      return st;
    }
    sleep(retry_backoff(attempt));
  }
}

Status write_file_atomic(const fs::path& target, std::string_view bytes) {
  return write_file_atomic_with(target, bytes, AtomicWriteOptions{});
}

Status write_via_temp_rename(fs::path target, std::string_view bytes) {
  return write_file_atomic_with(target, bytes, AtomicWriteOptions{});
}

Result<std::string> read_text_with_retry(const fs::path& path) {
  return read_text_with_retry(path, ReadRetryOptions{});
}

Result<std::string> read_text_with_retry(const fs::path& path, const ReadRetryOptions& options) {
  FileOps& ops = options.ops ? *options.ops : real_file_ops();
  const Sleeper& sleep = options.sleeper ? options.sleeper : real_sleeper();
  const int attempts = std::max(1, options.attempts);
  for (int attempt = 1;; ++attempt) {
    Result<std::string> bytes = ops.read_file(path);
    if (bytes) {
      // Invalid text is returned as an error at once: the read itself worked, and only refused
      // access is worth another try.
      if (!utf8_is_valid(*bytes)) {
        return make_error(std::errc::illegal_byte_sequence, "invalid UTF-8 in " + path.string());
      }
      return bytes;
    }
    if (attempt >= attempts || !is_permission_denied(bytes.error())) return bytes;
    sleep(retry_backoff(attempt));
  }
}

Result<std::optional<std::string>> read_text_if_present(const fs::path& path) {
  auto text = read_text_with_retry(path);
  // An empty file gives an empty string, which is distinct from the none that a missing file
  // gives.
  if (text) return std::optional<std::string>(std::move(text).value());
  if (text.error().is(std::errc::no_such_file_or_directory)) return std::optional<std::string>();
  return std::move(text).error();
}

Result<fs::path> set_aside_as_bad(const fs::path& path) {
  constexpr int kNames = 1000;
  for (int i = 0; i < kNames; ++i) {
    fs::path aside = path;
    // The suffix is added to the whole path, so `quests.json` becomes `quests.json.bad`, then
    // `quests.json.bad.1`, up to `.bad.999`.
    aside += i == 0 ? std::string(".bad") : ".bad." + std::to_string(i);
    struct stat st {};
    // `rename` would silently replace an existing file, so taken names are skipped first. `lstat`
    // does not follow links, so a dangling link also counts as taken.
    if (::lstat(aside.c_str(), &st) == 0) continue;
    if (::rename(path.c_str(), aside.c_str()) == 0) return aside;
    // Saved first, because building the message below may change `errno`.
    const int err = errno;
    return errno_error(err, "could not keep " + path.string() + " as " + aside.filename().string() + ": " +
                                std::strerror(err));
  }
  return errno_error(EEXIST, "could not keep " + path.string() + " aside: " + std::strerror(EEXIST));
}

// The outcome has three forms that a caller must tell apart: none means nothing was moved, a
// contained `Error` means the file was moved and why, and a failed result means that writing must
// not go ahead.
Result<std::optional<Error>> set_aside_if_unreadable(const fs::path& path, const StoreParse& parse) {
  // Only a file is ever moved: a folder or another kind of entry in the
  // store's place is not ours to move, and the writer must not write.
  struct stat st {};
  // `lstat` looks at the entry itself, so a symbolic link is refused too, even one to a regular
  // file. A missing path passes this test and is read as none below.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return errno_error(EISDIR, path.filename().string() + " is not a file; it was left unchanged");
  }
  auto text = read_text_if_present(path);
  Error reason;
  if (text) {
    if (!*text) return std::optional<Error>();
    // Without a parser, any valid UTF-8 text counts as readable.
    Status parsed = parse ? parse(**text) : ok();
    if (parsed) return std::optional<Error>();
    reason = std::move(parsed).error();
  } else {
    reason = std::move(text).error();
  }
  auto aside = set_aside_as_bad(path);
  if (!aside) {
    // Carries the code of the failed move, since that is what stops the writer; the report below
    // carries the code of the read or parse failure instead.
    return Error{aside.error().code, path.filename().string() + " could not be read (" + reason.text() +
                                         ") and was left unchanged: " + aside.error().text()};
  }
  return std::optional<Error>(Error{reason.code, path.filename().string() + " could not be read (" +
                                                     reason.text() + "); it was kept as " +
                                                     aside->filename().string()});
}

// Both retry loops rely on this test, so a kind of error added here would be retried by reads and
// writes alike.
bool is_permission_denied(const Error& error) {
  return error.code == std::errc::permission_denied || error.code == std::errc::operation_not_permitted;
}

// Writes into the destination in place, with no temporary file, so a failure midway can leave it
// partly written.
Result<std::uint64_t> copy_file_to(const fs::path& source, const fs::path& destination) {
  // Non-blocking and regular files only: a FIFO in place of a stored file
  // would otherwise hold the copy until someone writes to it.
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (in < 0) return last_errno();
  struct stat src_st {};
  if (::fstat(in, &src_st) != 0) {
    // The error is taken before `close`, which could overwrite `errno`.
    Error e = last_errno();
    ::close(in);
    return e;
  }
  if (!S_ISREG(src_st.st_mode)) {
    ::close(in);
    if (S_ISDIR(src_st.st_mode)) return errno_error(EISDIR);
    return errno_error(EINVAL, "not a regular file");
  }
  // Truncate only after checking that the destination is not the source:
  // opening it with O_TRUNC would empty the very file being copied.
  const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (out < 0) {
    Error e = last_errno();
    ::close(in);
    return e;
  }
  // From here on both descriptors are open, and each failure must go through this to release them.
  // The argument is built before the body runs, so `errno` is read ahead of the closes.
  auto fail = [&](Error e) -> Result<std::uint64_t> {
    ::close(in);
    ::close(out);
    return e;
  };
  struct stat dst_st {};
  if (::fstat(out, &dst_st) != 0) return fail(last_errno());
  // Device and inode together identify a file, so this also catches a hard link or a symbolic link
  // to the source, where the two paths differ.
  if (dst_st.st_dev == src_st.st_dev && dst_st.st_ino == src_st.st_ino) {
    return fail(errno_error(EINVAL, "source and destination are the same file"));
  }
  // Cuts off old content, which would otherwise remain behind a shorter copy.
  if (::ftruncate(out, 0) != 0) return fail(last_errno());

  std::uint64_t total = 0;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_errno());
    }
    if (n == 0) break;
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(n)) {
      // A short write is continued from `done`, so the next read cannot overwrite bytes in `buf`
      // that are still unwritten.
      const ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n) - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail(last_errno());
      }
      done += static_cast<std::size_t>(w);
    }
    total += static_cast<std::uint64_t>(n);
  }
  ::close(in);
  // The close of the written file is checked, because some file systems report a failed write only
  // then.
  if (::close(out) != 0 && errno != EINTR) return last_errno();
  return total;
}

}  // namespace mossvane
