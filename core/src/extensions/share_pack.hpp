// Extension folders as files: the folder-name slug rule, the starter
// "extension.json" a new extension receives, and the share pack (an
// extension read into memory as a list of files, from its folder or from a
// zip archive, and installed into a new extension folder).
//
// Packs are bounded (64 files, 512 KiB a file, 2 MiB in all, shallow
// folders) and checked before anything is written: a zip entry that is
// absolute or climbs with ".." refuses the whole archive, hidden files are
// dropped, symbolic links are never packed, and an install never writes
// over an existing folder.
//
// Threads: any worker thread (reads and writes the disk). Failures are
// final texts for the model or the operator.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

inline constexpr const char* kExtensionManifestName = "extension.json";
inline constexpr std::size_t kPackMaxFiles = 64;
inline constexpr std::size_t kPackMaxFileBytes = 524'288;
inline constexpr std::size_t kPackMaxTotalBytes = 2'097'152;

struct PackFile {
  std::string path;  // relative, "/"-separated
  std::string bytes;
  bool operator==(const PackFile&) const = default;
};
using ExtensionPack = std::vector<PackFile>;

// root/.mossvane/extensions.
std::filesystem::path project_extensions_dir(const std::filesystem::path& root);
// The per-user data folder's "extensions"; none when it is unknown.
std::optional<std::filesystem::path> global_extensions_dir();

// 1-64 bytes of lower-case ASCII letters, digits and single hyphens,
// beginning with a letter or digit and not ending with a hyphen.
bool is_valid_slug(std::string_view text);

// ASCII letters lower-cased, every other character but a digit "-".
std::string slugify_id_segment(std::string_view text);

// The starter manifest (two-space indent, no final newline); a blank name
// falls back on the id, a blank description on the starter text.
std::string starter_manifest_json(std::string_view id, std::string_view name, std::string_view description);

// "untitled", else "untitled-2" .. "untitled-999", the first name nothing
// in `folder` has; "untitled-<pid>" when all are taken.
std::string unique_untitled_name(const std::filesystem::path& folder);

// Whether the path's extension is "zip" in any ASCII case.
bool is_zip_path(const std::filesystem::path& path);

// The files of an extension folder (hidden entries and links skipped, at
// most three folders deep); it must hold "extension.json".
Result<ExtensionPack> collect_extension_files(const std::filesystem::path& folder);

// Writes the pack as a share-pack zip (deflated entries in pack order, no
// top folder, fixed 1980 times, mode 0644) to a path that must not exist.
// Errors: "cannot create {zip}: ...", "cannot add {entry} to zip: ...",
// "cannot write {entry} to zip: ...", "cannot finish zip {zip}: ...".
Status write_share_pack_zip(const ExtensionPack& pack, const std::filesystem::path& zip_path);

// Packs an extension folder into a share-pack at `zip_path`, which may
// exist (it is replaced): the collector's error, "cannot create {parent}:
// ..." when the missing parent folders cannot be made, or the writer's
// errors naming `zip_path`. The zip is written under a fresh name beside
// the target and renamed over it on success, so a failure leaves an older
// file unchanged and no partial file behind.
Status export_share_pack(const std::filesystem::path& folder, const std::filesystem::path& zip_path);

// Reads a share-pack zip (optionally wrapped in one top folder) and
// installs it into `extensions_dir`; the new folder.
Result<std::filesystem::path> read_share_pack_zip(const std::filesystem::path& zip_path,
                                                  const std::filesystem::path& extensions_dir);

// Installs a pack under a folder named after the source (else the
// manifest id's last segment, else "ext"); never over an existing folder.
Result<std::filesystem::path> install_extension_files(const std::filesystem::path& extensions_dir,
                                                      std::string_view source_name,
                                                      const ExtensionPack& pack);

}  // namespace mossvane
