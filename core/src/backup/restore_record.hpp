// What this computer knows about the content of the files a restore would
// replace, so that "changed here after this backup" means it: for each such
// file, whether its content is the backup's own, what the program writes
// there by itself (a fresh profile's settings, the built-in themes, a new
// brain's seeds), or content a backup was made of or a restore put there,
// and as of when.
//
// The last kind is kept in "backup-record.json" beside the data: in the
// configuration folder for its files, in a brain's ".mossvane" folder for
// the brain and its installed skills. Each entry holds the digest of the
// file's comparable content and the creation time of the backup that content
// belongs to. Comparable content leaves out what the program rewrites on its
// own: the bookkeeping of "settings.json" (the project last open, the recent
// folders, the relay room, first-run flags, the sidebar tab), the edges a
// brain derives again from its memories on every open, and the brain's tidy
// cadence ("maintenance-state.json") as a whole.
//
// Threads: any worker thread (reads and writes files). Failures: reads never
// fail (a missing or damaged record is an empty one, which only makes the
// check ask more often); `note_known_content` reports a write that failed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

inline constexpr const char* kBackupRecordFileName = "backup-record.json";

struct KnownContent {
  std::string sha256;       // of the comparable content
  std::uint64_t as_of = 0;  // creation time of the backup it belongs to
  bool operator==(const KnownContent&) const = default;
};

// Path inside the area folder ("/"-separated) to what is known of it.
using KnownContents = std::map<std::string, KnownContent>;

// The record of the area folder `area`; empty when missing or unreadable.
KnownContents read_known_contents(const std::filesystem::path& area);
// Adds (or replaces) `entries` in the record of `area` and writes it.
Status note_known_content(const std::filesystem::path& area, const KnownContents& entries);

// The digest of `bytes` as the check compares them, for the file `rel`
// inside its area ("settings.json", "brain/edges.json", ...): the bytes
// themselves but for the three files whose bookkeeping is left out.
std::string comparable_digest(std::string_view rel, std::string_view bytes);

// Whether `bytes`, the content of the file `rel` inside the area `area`, is
// only what the program writes there by itself: the settings of a fresh
// profile, a built-in skill's text, a brain holding nothing but the first
// open's own runbook and memory, the default team, untouched skill
// statistics, no edges but derived ones. `seeded` answers for files the
// caller knows the seeds of (the built-in themes); it may be empty.
using SeededCheck = std::function<bool(std::string_view rel, std::string_view bytes)>;
bool program_made(const std::filesystem::path& area, std::string_view rel, std::string_view bytes,
                  const SeededCheck& seeded = {});

// The check for one file a restore would replace: changed here when it
// exists, its content is not the backup's (`backup_bytes`), and either a
// backup or restore knew the file and it holds other content now, or
// content newer than this backup (`created_epoch`), or none knew it and it
// holds more than the program's own. An unreadable file counts as
// unchanged.
bool changed_since_backup(const std::filesystem::path& area, std::string_view rel,
                          const std::filesystem::path& local_file, std::string_view backup_bytes,
                          std::uint64_t created_epoch, const KnownContents& known,
                          const SeededCheck& seeded = {});

}  // namespace mossvane
