// The editor's file side: reading a file with what is needed to notice a
// later change on disk (length and FNV-1a hash, never the modification
// time), saving through a hidden temporary sibling and a rename, the
// workspace root a file's recovery copy belongs to, the recovery copies
// themselves (naming, record, pruning), and the small path helpers the tabs
// and their views share.
//
// Everything that touches the disk here blocks: callers run it on the
// editor's file job line, never in the frame. The pure helpers run
// anywhere. Failures are values (an error text); nothing throws.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

// What a file looked like when it was last loaded, saved or acknowledged.
struct DiskFingerprint {
  std::optional<std::uint64_t> modified_ms;
  std::uint64_t length = 0;
  std::uint64_t hash = 0;
  // Change detection: length and hash only.
  bool same_bytes(const DiskFingerprint& other) const { return length == other.length && hash == other.hash; }
  friend bool operator==(const DiskFingerprint&, const DiskFingerprint&) = default;
};

DiskFingerprint fingerprint_of(std::string_view bytes, std::optional<std::uint64_t> modified_ms);

// One read of a file: its bytes (not checked for UTF-8: callers decide),
// or that it does not exist, or why it could not be read.
struct FileLoad {
  enum class Kind { Found, Missing, Error };
  Kind kind = Kind::Missing;
  std::string bytes;
  DiskFingerprint fingerprint;
  std::string error;
};

FileLoad load_file_text(const std::filesystem::path& path);
std::optional<std::uint64_t> file_modified_ms(const std::filesystem::path& path);

// Replaces the file (a symbolic link's target when the path is a link)
// through ".<name>.<pid>.<ns>.mossvane-tmp" beside it, keeping the file's
// permission bits; missing parent folders are created. On success the
// fingerprint of what was written.
Result<DiskFingerprint> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The given root; else the nearest of the file's folders (the file path
// itself first) holding a folder (not a file, not a link) ".mossvane" or
// ".git". A worktree's ".git" file therefore names no root.
std::optional<std::filesystem::path> detect_workspace_root(const std::optional<std::filesystem::path>& root,
                                                           const std::filesystem::path& file);

std::filesystem::path editor_recovery_dir(const std::filesystem::path& root);
// The path as text, invalid UTF-8 replaced, every backslash a slash.
std::string path_key(const std::filesystem::path& path);
// FNV-1a of `path_key` in 16 lower-case hex digits, then ".json".
std::string recovery_file_name(const std::filesystem::path& path);

inline constexpr std::uint64_t kRecoveryTextLimit = 2'097'152;
// Files larger than a recovery snapshot holds open read-only: unsaved edits
// of them could not be kept, and their whole-text work (highlighting, the
// outline, re-reading every byte on each disk pass) is what makes a huge
// file cost while nobody touches it.
inline constexpr std::uint64_t kReadOnlyOpenBytes = kRecoveryTextLimit;

// A file's identity, size and times as stat gives them: a read-only tab's
// file is read again only once these moved.
struct FileStatStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  friend bool operator==(const FileStatStamp&, const FileStatStamp&) = default;
};
std::optional<FileStatStamp> file_stat_stamp(const std::filesystem::path& path);
inline constexpr std::size_t kRecoveryKeepFiles = 32;
inline constexpr std::uint64_t kRecoveryKeepBytes = 16'777'216;
inline constexpr std::chrono::seconds kRecoveryMaxAge{604'800};

struct RecoveryFile {
  std::string path;
  std::uint64_t updated_unix = 0;
  std::string text;
};
// Compact JSON, keys "path", "updated_unix", "text" in that order.
std::string render_recovery_file(const RecoveryFile& record);
// An object (any key order, unknown keys skipped, a key twice refused, all
// three needed) or an array [path, updated_unix, text].
Result<RecoveryFile> parse_recovery_file(std::string_view text);

// The recovery folder of `root`, only when `.mossvane` and
// "editor-recovery" are real folders (no link is followed); `create` makes
// them (0700) when missing.
std::optional<std::filesystem::path> recovery_dir_checked(const std::filesystem::path& root, bool create);
// Deletes snapshots older than the maximum age, beyond the newest 32 or
// beyond 16 MiB counted newest first. Links and other non-files are left.
void prune_recovery_dir(const std::filesystem::path& dir, std::chrono::system_clock::time_point now);
// Writes the tab's snapshot (0600) after creating and pruning the folder;
// false when anything failed (the caller tries again on the next pass).
bool write_recovery_snapshot(const std::filesystem::path& root, const std::filesystem::path& file,
                             std::string_view text, std::chrono::system_clock::time_point now);
// The kept text for `file` when there is a readable snapshot whose "path"
// is the file's path key and whose text is within the limit.
std::optional<std::string> read_recovery_text(const std::filesystem::path& root,
                                              const std::filesystem::path& file);
void remove_recovery_file(const std::filesystem::path& root, const std::filesystem::path& file);

// The first 16,384 chars; a line feed and "…" follow when there were more.
std::string disk_text_preview(std::string_view text);

std::string file_name_string(const std::filesystem::path& path);
// The extension lower-cased (full Unicode rules for the characters the
// case tables know); empty without one.
std::string file_extension_lower(const std::filesystem::path& path);
bool is_markdown_path(const std::filesystem::path& path);
bool is_image_tab_path(const std::filesystem::path& path);
bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b);
// 1-6 for an ATX heading line (leading white space already removed), else 0.
int markdown_heading_level(std::string_view line);

}  // namespace mossvane
