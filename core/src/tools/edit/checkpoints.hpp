// File checkpoints: before an agent tool replaces or deletes a workspace
// file, the file's current bytes are saved, so the change can be rolled
// back with the `Restore` tool or by rewinding the conversation.
//
// Storage: per conversation, in ".mossvane/checkpoints/{folder}/" under the
// state root (the run's brain root, so a mission working in a worktree files
// its checkpoints with the operator's project): one blob "{seq}.snap" per
// saved copy (raw bytes, so binary files come back too) and "index.jsonl",
// one compact JSON line {seq, path, at, blob} per checkpoint, oldest first,
// the newest 200 kept. Folders are created 0700 and files 0600: blobs can
// hold anything a file held, secrets included. `path` is the path text as
// the writing tool received it; restoring resolves it inside the workspace.
//
// Threads: any worker thread. Saves into one folder are serialised (a
// process-wide mutex per folder plus an exclusive `flock` on the folder
// across processes), so two saves never take one sequence number; readers
// take no lock (the index is replaced atomically).
//
// Failures: `save_checkpoint` returns the I/O error; the readers treat a
// missing or unreadable index as empty and skip lines they cannot parse;
// `restore_checkpoint` and `read_checkpoint_blob` return the failure text to
// show (`Error::text()`).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

struct ToolContext;

// How many checkpoints a conversation keeps.
inline constexpr std::size_t kCheckpointsKept = 200;

struct CheckpointEntry {
  // The path text the writing tool received.
  std::string path;
  // RFC 3339 time of the save; empty when the line had none.
  std::string at;
  // The blob file: the checkpoint folder joined with the line's `blob`.
  std::filesystem::path blob;
  std::uint64_t seq = 0;
};

// The conversation's folder under `state_root`: ".mossvane/checkpoints/" and
// the session id with every character other than an ASCII letter, digit or
// '-' made '_' ("_local" for a blank id). Creates nothing.
std::filesystem::path checkpoint_dir(const std::filesystem::path& state_root, std::string_view session_id);

// Saves `bytes` as the conversation's next checkpoint of `path_text` and
// prunes the index to the newest 200 lines. Returns the new sequence number.
Result<std::uint64_t> save_checkpoint(const std::filesystem::path& state_root, std::string_view session_id,
                                      std::string_view path_text, std::string_view bytes);
// The same with the save time given (tests).
Result<std::uint64_t> save_checkpoint_at(const std::filesystem::path& state_root, std::string_view session_id,
                                         std::string_view path_text, std::string_view bytes,
                                         std::chrono::system_clock::time_point at);

// The index in file order; empty when there is none.
std::vector<CheckpointEntry> read_checkpoint_index(const std::filesystem::path& state_root,
                                                   std::string_view session_id);

// One index line: a JSON object with a non-negative integer `seq` and string
// `path` and `blob` (`at` taken when it is a string). None otherwise.
std::optional<CheckpointEntry> parse_checkpoint_entry(const std::filesystem::path& dir,
                                                      std::string_view line);

// The highest / lowest sequence number of the index; 0 when it has none. A
// rewind to a point below the lowest one cannot be undone in full, because
// older checkpoints were pruned.
std::uint64_t latest_checkpoint_seq(const std::filesystem::path& state_root, std::string_view session_id);
std::uint64_t lowest_checkpoint_seq(const std::filesystem::path& state_root, std::string_view session_id);

// The saved bytes of an entry. Only a blob named "{seq}.snap" directly in the
// conversation's folder is read, and never through a symbolic link.
Result<std::string> read_checkpoint_blob(const std::filesystem::path& state_root, std::string_view session_id,
                                         const CheckpointEntry& entry);

// Saves the current bytes of the regular file at `real_path` (already
// resolved inside the workspace) under `path_text`, before a tool replaces
// or deletes it. A missing file, something other than a regular file, and
// any failure of the save are ignored: the write goes on either way.
// The context's checkpoint counter is raised to the new number.
void checkpoint_before_write(const ToolContext& context, std::string_view path_text,
                             const std::filesystem::path& real_path);

// Raises `counter` to `seq` when it is lower (any thread).
void raise_checkpoint_counter(std::atomic<std::uint64_t>& counter, std::uint64_t seq);

// Writes checkpoint `seq` back over its file: the entry's path is confined
// to `workspace_root` (a refusal writes nothing), the current content is
// checkpointed first (when there is a regular file), missing folders are
// made, and the write is atomic and keeps the file's mode. Returns
// "Restored {path} from checkpoint #{seq}." or the failure ("no checkpoint
// #{seq}" for a number not in the index). The checkpoint of the replaced
// content raises `counter` when one is given.
Result<std::string> restore_checkpoint(const std::filesystem::path& workspace_root,
                                       const std::filesystem::path& state_root, std::string_view session_id,
                                       std::uint64_t seq, std::atomic<std::uint64_t>* counter = nullptr);

// "2025-03-04T05:06:07.123456789+00:00": UTC, with the fewest fraction
// digits (0, 3, 6 or 9) that show the exact nanosecond value.
std::string checkpoint_time_text(std::chrono::system_clock::time_point at);

}  // namespace mossvane
