// The backup folder's description and its checks: "manifest.json" (written
// in a fixed key order, read strictly), the folder names of projects inside
// it (`backup_slug`) and "checksums.sha256", the digest list in the format
// `sha256sum -c` reads.
//
// Pure functions over values, any thread; `read_backup_manifest` reads one
// file. Failures: the record reader's texts ("missing field `x`",
// "duplicate field `x`" with their positions), then the format check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/hash.hpp"
#include "base/result.hpp"
#include "brain/backup_copy.hpp"

namespace mossvane {

inline constexpr const char* kBackupFormat = "mossvane-backup/1";
inline constexpr const char* kManifestFileName = "manifest.json";
inline constexpr const char* kChecksumsFileName = "checksums.sha256";

struct ProjectEntry {
  std::string name;
  std::string original_path;
  std::string slug;
  BrainSummary summary;
  bool operator==(const ProjectEntry&) const = default;
};

struct BackupManifest {
  std::string format = kBackupFormat;
  std::uint64_t created_epoch = 0;
  std::string created_display;
  std::string machine;
  std::string app_version;
  std::vector<std::string> categories;
  bool has_settings = false;
  bool has_themes = false;
  std::uint64_t theme_count = 0;
  bool has_global_agents = false;
  bool has_global_brain = false;
  BrainSummary global_summary;
  std::vector<ProjectEntry> projects;
  bool operator==(const BackupManifest&) const = default;
};

// Pretty-printed with a two-space indent, keys in declaration order, ending
// in a line feed.
std::string manifest_json(const BackupManifest& manifest);

// Every key is required but `global_summary` and `projects`; a key given
// twice is refused; unknown keys are ignored. A slug must be one folder
// name of ASCII letters, digits, "_" and "-", so it can never lead out of
// the backup's "projects" folder.
Result<BackupManifest> parse_manifest(std::string_view text);

// "manifest.json" of `backup_folder`, read and parsed.
Result<BackupManifest> read_backup_manifest(const std::filesystem::path& backup_folder);

// A project's folder name in a backup: every character but ASCII letters,
// digits and "_" becomes "-", the "-" at both ends go, and an empty result
// is "project".
std::string backup_slug(std::string_view name);
// `backup_slug`, then "-2", "-3", ... on the base until it is not in
// `taken`; the result is added to `taken`.
std::string unique_backup_slug(std::string_view name, std::vector<std::string>& taken);
bool is_valid_backup_slug(std::string_view slug);

// One line per file, "<hex>  <path>", paths relative to the backup folder
// with "/" between components; a path holding a line feed or a backslash is
// escaped the way sha256sum does (a leading backslash, "\\n" and "\\\\").
std::string checksums_text(const std::map<std::string, Sha256Digest>& digests);
// Path to lower-case hex digest. A line that is not of the format fails.
Result<std::map<std::string, std::string>> parse_checksums(std::string_view text);

}  // namespace mossvane
