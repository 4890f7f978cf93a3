/*
 * Loads, saves and fingerprints the editor's files and keeps a recovery snapshot per file. Loading
 * and saving both end in `fingerprint_of`, so a tab can compare what it holds with a later read.
 * Writing, reading and removing a snapshot take the same path: check the folder, derive the name
 * from a hash of `path_key`, then lstat the target so that a link is not followed. The record also
 * stores that key, which the reader compares before it hands out the text. Nothing is kept in
 * memory between calls.
 */
#include "editor/editor_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/ascii.hpp"
#include "base/hash.hpp"
#include "base/json.hpp"
#include "base/record_reader.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "store/fs_atomic.hpp"
#include "store/stale_temporaries.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// The same errno gives the same text, for example "Permission denied (os 13)" on Linux, so an
// error that persists compares equal to the one a tab shows.
std::string file_errno_text(int err) {
  return std::error_code(err, std::generic_category()).message() + " (os " + std::to_string(err) + ")";
}

bool is_real_folder(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder below `parent` that is a real folder, made 0700 when `create`.
bool ensure_real_folder(const fs::path& p, bool create) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (!create || errno != ENOENT) return false;
  // EEXIST means something appeared here since the lstat, perhaps made by another process; it may
  // not be a folder, so the type is checked again below.
  if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return is_real_folder(p);
}

}  // namespace

DiskFingerprint fingerprint_of(std::string_view bytes, std::optional<std::uint64_t> modified_ms) {
  return DiskFingerprint{modified_ms, bytes.size(), fnv1a64(bytes)};
}

std::optional<std::uint64_t> file_modified_ms(const fs::path& path) {
  struct stat st {};
  // A time before 1970 would wrap to a huge number in the unsigned cast, so it counts as unknown.
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
}

std::optional<FileStatStamp> file_stat_stamp(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const auto ns = [](const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
  };
  return FileStatStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                       static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

FileLoad load_file_text(const fs::path& path) {
  FileLoad out;
  // O_NONBLOCK keeps the open of a FIFO without a writer from hanging; the type check below then
  // turns it away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    out.kind = err == ENOENT ? FileLoad::Kind::Missing : FileLoad::Kind::Error;
    if (err != ENOENT) out.error = file_errno_text(err);
    return out;
  }
  struct stat st {};
  // Checked on the open descriptor, so the file tested is the one read even if the path is
  // replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : (errno ? errno : EINVAL);
    ::close(fd);
    out.kind = FileLoad::Kind::Error;
    out.error = file_errno_text(err);
    return out;
  }
  std::string bytes;
  // The size is only a hint: the loop reads until end of file, so a file that has grown or reports
  // 0 is still read to its end.
  bytes.reserve(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)));
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      const int err = errno;
      ::close(fd);
      out.kind = FileLoad::Kind::Error;
      out.error = file_errno_text(err);
      return out;
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  out.kind = FileLoad::Kind::Found;
  // Must come before the move on the next line, after which `bytes` can no longer be hashed.
  out.fingerprint = fingerprint_of(bytes, file_modified_ms(path));
  out.bytes = std::move(bytes);
  return out;
}

Result<DiskFingerprint> write_file_atomically(const fs::path& path, std::string_view bytes) {
  // A link is saved through: its target gets the text, the link stays.
  fs::path target = path;
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    fs::path resolved = fs::weakly_canonical(path, ec);
    if (!ec) target = resolved;
  }
  AtomicWriteOptions options;
  options.create_parents = true;
  options.keep_mode = true;
  options.attempts = 8;
  options.temp_name = TempNameStyle::kEditorSibling;
  // A save killed half-way left its temporary beside the file; the next
  // save of that file clears it.
  (void)remove_stale_temporaries(target.parent_path(), TemporaryKind::EditorSave,
                                 utf8_sanitize(target.filename().string()));
  std::optional<struct stat> written;
  options.written_stat = &written;
  if (Status st = write_file_atomic_with(target, bytes, options); !st) return st.error();
  std::optional<std::uint64_t> ms;
  if (written && written->st_mtim.tv_sec >= 0) {
    ms = static_cast<std::uint64_t>(written->st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(written->st_mtim.tv_nsec) / 1'000'000;
  } else {
    ms = file_modified_ms(target);
  }
  return fingerprint_of(bytes, ms);
}

std::optional<fs::path> detect_workspace_root(const std::optional<fs::path>& root, const fs::path& file) {
  if (root) return root;
  // For /w/src/a.cpp the tries are the file path, /w/src, /w and /. A relative path ends when its
  // parent is empty, so the current folder itself is not tried.
  for (fs::path p = file; !p.empty(); p = p.parent_path()) {
    if (is_real_folder(p / ".mossvane") || is_real_folder(p / ".git")) return p;
    // The parent of / is / again; without this the loop would not end.
    if (p == p.parent_path()) break;
  }
  return std::nullopt;
}

fs::path editor_recovery_dir(const fs::path& root) { return root / ".mossvane" / "editor-recovery"; }

// The text is not normalised, so two spellings of one file have two keys; a name with a backslash
// can share its key with a nested path.
std::string path_key(const fs::path& path) {
  std::string text = utf8_sanitize(path.string());
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::string recovery_file_name(const fs::path& path) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::uint64_t h = fnv1a64(path_key(path));
  std::string name(16, '0');
  // Filled from the right, lowest four bits first, so leading zeros stay: a hash of 0x2f becomes
  // 000000000000002f.json.
  for (int i = 15; i >= 0; --i) {
    name[static_cast<std::size_t>(i)] = kHex[h & 0xF];
    h >>= 4;
  }
  return name + ".json";
}

std::string render_recovery_file(const RecoveryFile& record) {
  Json j = Json::object();
  j["path"] = record.path;
  j["updated_unix"] = record.updated_unix;
  j["text"] = record.text;
  return dump_json(j);
}

Result<RecoveryFile> parse_recovery_file(std::string_view text) {
  auto node = record::parse(text);
  if (!node) return node.error();
  RecoveryFile out;
  const record::Field fields[] = {
      record::required("path", out.path),
      record::required("updated_unix", out.updated_unix),
      record::required("text", out.text),
  };
  if (Status read = record::read_record(*node, "struct RecoveryFile", fields); !read) return read.error();
  return out;
}

std::optional<fs::path> recovery_dir_checked(const fs::path& root, bool create) {
  const fs::path state = root / ".mossvane";
  // Parent first: ensure_real_folder makes one level only, and its lstat does not notice a link
  // higher up in the path.
  if (!ensure_real_folder(state, create)) return std::nullopt;
  const fs::path dir = editor_recovery_dir(root);
  if (!ensure_real_folder(dir, create)) return std::nullopt;
  return dir;
}

void prune_recovery_dir(const fs::path& dir, std::chrono::system_clock::time_point now) {
  struct Entry {
    fs::path path;
    std::int64_t mtime_ns = 0;
    std::uint64_t size = 0;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  const std::int64_t now_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  const std::int64_t max_age_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(kRecoveryMaxAge).count();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path p = it->path();
    if (p.extension() != ".json") continue;
    struct stat st {};
    // A link or anything but a plain file is left where it is.
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::int64_t mtime = std::max<std::int64_t>(
        0, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec);
    // A time in the future gives an age of 0, so a clock set back does not delete fresh snapshots
    // by age.
    const std::int64_t age = std::max<std::int64_t>(0, now_ns - mtime);
    if (age > max_age_ns) {
      (void)::unlink(p.c_str());
      continue;
    }
    entries.push_back({p, mtime, static_cast<std::uint64_t>(st.st_size)});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.mtime_ns > b.mtime_ns; });
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // An unsigned sum that wraps is smaller than before; the total then sticks at the maximum.
    total = total + entries[i].size < total ? UINT64_MAX : total + entries[i].size;
    // Index 32 is the 33rd file. The total includes files already deleted, so once it passes the
    // limit the older ones go too: with 10, 7 and 1 MiB, newest first, the second makes 17 and is
    // deleted, and so is the third.
    if (i >= kRecoveryKeepFiles || total > kRecoveryKeepBytes) (void)::unlink(entries[i].path.c_str());
  }
}

bool write_recovery_snapshot(const fs::path& root, const fs::path& file, std::string_view text,
                             std::chrono::system_clock::time_point now) {
  // Refused before the folder is touched, so an oversized text creates nothing.
  if (text.size() > kRecoveryTextLimit) return false;
  const auto dir = recovery_dir_checked(root, true);
  if (!dir) return false;
  // Pruned before writing, so the new snapshot is not itself up for deletion; an old one of the
  // same file may be, and is replaced below anyway.
  prune_recovery_dir(*dir, now);
  const fs::path target = *dir / recovery_file_name(file);
  struct stat st {};
  // A missing target is fine; a link or folder under this name is not written over.
  if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  RecoveryFile record{path_key(file), static_cast<std::uint64_t>(std::max<long long>(secs, 0)),
                      std::string(text)};
  AtomicWriteOptions options;
  options.private_file = true;
  options.attempts = 8;
  options.temp_name = TempNameStyle::kEditorSibling;
  (void)remove_stale_temporaries(target.parent_path(), TemporaryKind::EditorSave, target.filename().string());
  return static_cast<bool>(write_file_atomic_with(target, render_recovery_file(record), options));
}

std::optional<std::string> read_recovery_text(const fs::path& root, const fs::path& file) {
  const auto dir = recovery_dir_checked(root, false);
  if (!dir) return std::nullopt;
  const fs::path target = *dir / recovery_file_name(file);
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The record holds at most the limit in text, escaped: a file far larger
  // is not worth reading.
  if (static_cast<std::uint64_t>(st.st_size) > kRecoveryTextLimit * 7 + 4096) return std::nullopt;
  FileLoad read = load_file_text(target);
  if (read.kind != FileLoad::Kind::Found || !utf8_is_valid(read.bytes)) return std::nullopt;
  auto record = parse_recovery_file(read.bytes);
  // The limit applies to the decoded text; the size check above only bounds the escaped form.
  if (!record || record->text.size() > kRecoveryTextLimit) return std::nullopt;
  // A snapshot written for another path text (a hash collision, or a file
  // planted under this name) is not this tab's.
  if (record->path != path_key(file)) return std::nullopt;
  return std::move(record->text);
}

void remove_recovery_file(const fs::path& root, const fs::path& file) {
  const auto dir = recovery_dir_checked(root, false);
  if (!dir) return;
  const fs::path target = *dir / recovery_file_name(file);
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::unlink(target.c_str());
}

std::string disk_text_preview(std::string_view text) {
  constexpr std::size_t kChars = 16'384;
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < text.size() && chars < kChars) {
    // Advances by one whatever the byte is, so a stray continuation byte at the start cannot stall
    // the loop. For "é" (C3 A9) the next line takes A9 too, and both count as one char.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  // Exactly 16,384 chars also end here, without the ellipsis.
  if (i >= text.size()) return std::string(text);
  return std::string(text.substr(0, i)) + "\n\xE2\x80\xA6";
}

std::string file_name_string(const fs::path& path) {
  if (!path.has_filename()) return {};
  return utf8_sanitize(path.filename().string());
}

std::string file_extension_lower(const fs::path& path) {
  const std::string ext = path.extension().string();
  // Below 2 there is no extension or a bare dot, as in "name.".
  if (ext.size() < 2 || !utf8_is_valid(ext)) return {};
  return unicode_lower(std::string_view(ext).substr(1));
}

bool is_markdown_path(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ascii_iequal(ext, ".md") || ascii_iequal(ext, ".markdown");
}

bool is_image_tab_path(const fs::path& path) {
  const std::string ext = path.extension().string();
  if (ext.size() < 2 || !utf8_is_valid(ext)) return false;
  const std::string lower = ascii_lowered(std::string_view(ext).substr(1));
  for (std::string_view e : {"png", "jpg", "jpeg", "gif", "bmp", "webp", "ico"}) {
    if (lower == e) return true;
  }
  return false;
}

bool same_file_path(const fs::path& a, const fs::path& b) {
  // Equal paths match even when no such file exists; canonical fails on a missing one, and then
  // different spellings count as different files.
  if (a == b) return true;
  std::error_code ea;
  std::error_code eb;
  const fs::path ca = fs::canonical(a, ea);
  const fs::path cb = fs::canonical(b, eb);
  return !ea && !eb && ca == cb;
}

int markdown_heading_level(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == '#') ++n;
  // "###### x" passes with 6, while seven signs give 0.
  if (n < 1 || n > 6) return 0;
  // A lone "#" is a level 1 heading; "#tag" is none.
  if (n == line.size() || line[n] == ' ' || line[n] == '\t') return static_cast<int>(n);
  return 0;
}

}  // namespace mossvane
