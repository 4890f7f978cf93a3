// The file operations of brain backup and restore: counting what a brain
// holds (`brain_summary`), copying the chosen categories of one brain folder
// into another, and copying a plain folder (the themes) with a count of its
// files. The recall index folder ".index" is never copied; it is rebuilt
// from the text files.
//
// Symbolic links are neither followed nor copied, on either side: an entry
// of the source that is a link is passed over, and a folder of the
// destination that is a link is refused, so a restore can never pull a
// link's target into a live brain nor write through one. Files are written
// through a temporary file and a rename, so no reader sees half a file.
//
// Threads: a worker thread (the backup dialog's job); never the interface
// thread.
// Failures: the file system's own error (creating, listing, reading,
// writing), the first one ends the copy; a missing source entry is no error.
// A summary never fails (unreadable files count 0).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

// The manifest's keys, in this order.
struct BrainSummary {
  std::uint64_t memories = 0;
  std::uint64_t skills = 0;
  std::uint64_t agents = 0;
  std::uint64_t artifacts = 0;
  bool operator==(const BrainSummary&) const = default;
};

BrainSummary brain_summary(const std::filesystem::path& brain_folder);

// The length of the file's top-level JSON array, or of the array under `key`
// of its top-level object; 0 otherwise.
std::uint64_t json_array_count(const std::filesystem::path& file, std::string_view key);

// A brain file larger than this is refused rather than copied.
inline constexpr std::uint64_t kMaxBrainFileBytes = 256ull * 1024 * 1024;

// "brain.toml" and ".gitignore", then the entries of each category code (see
// `BackupCategory`) in order. Unknown codes copy nothing. Into a
// workspace's ".mossvane/brain" the copy runs under that workspace's brain
// write lock.
Status copy_brain_categories(const std::filesystem::path& source, const std::filesystem::path& destination,
                             const std::vector<std::uint8_t>& categories);

// The files directly in `source` are copied and counted; its sub-folders are
// copied too (without ".index"), uncounted.
Result<std::uint64_t> copy_folder_counting_files(const std::filesystem::path& source,
                                                 const std::filesystem::path& destination);

// One entry of a brain folder by name: a folder as a tree, a file as a
// file; a missing (or linked) entry is passed over.
Status copy_brain_entry(const std::filesystem::path& source_folder,
                        const std::filesystem::path& destination_folder, std::string_view name);
// The tree without any entry named ".index".
Status copy_tree_skipping_index(const std::filesystem::path& source,
                                const std::filesystem::path& destination);

}  // namespace mossvane
