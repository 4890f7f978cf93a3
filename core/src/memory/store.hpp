// The memory store file: a brain's memories as one JSON document,
// "memories.json" in the brain folder ({"schemaVersion":1,"memories":[...]}
// compact, one newline), with the store of earlier versions
// (.mossvane/project-memories.json) read while the new one is missing.
// Every change is a whole load, change and save under the brain write lock;
// a save first re-reads the present store and refuses to overwrite one it
// cannot read or parse, then replaces the file atomically and refreshes the
// recall stamp.
//
// Threads: any worker thread (reads retry with short sleeps; saves take the
// brain write lock). Never the interface thread.
//
// Failures: I/O errors. A missing store is an empty list; a store that
// cannot be read or parsed is an error (kind invalid data for parse errors,
// with line and column), never a partial list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "memory/record.hpp"

namespace mossvane {

struct MemoryStoreFile {
  std::uint32_t schema_version = 1;
  std::vector<MemoryRecord> memories;
};

// root/.mossvane/brain/memories.json
std::filesystem::path brain_memories_path(const std::filesystem::path& root);
// root/.mossvane/project-memories.json (the store of earlier versions)
std::filesystem::path legacy_memories_path(const std::filesystem::path& root);

// Reads a store document (text or raw bytes; the rules are the same).
Result<MemoryStoreFile> parse_memory_store_file(std::string_view text);
// The compact document for a list, with its trailing newline.
std::string write_memory_store_file(const std::vector<MemoryRecord>& records);

// The records of the store, in file order. Takes no lock.
Result<std::vector<MemoryRecord>> load_project_memories(const std::filesystem::path& root);
// The same, with every failure read as an empty list (for readers that show
// or recall memories and must not fail because of a damaged store).
std::vector<MemoryRecord> load_project_memories_or_empty(const std::filesystem::path& root);

// Replaces the store with `records` (in order). Takes the brain write lock
// itself (re-entrant, so a caller that holds it passes through).
Status save_project_memories(const std::filesystem::path& root, const std::vector<MemoryRecord>& records);

// One record from `folder`/`entry_name` when the name ends in ".json" and
// the file holds a record; none otherwise (failures are skipped silently).
// A link, a FIFO or a device is never read, nor a file over the team limit.
std::optional<MemoryRecord> read_memory_record_entry(const std::filesystem::path& folder,
                                                     const std::filesystem::path& entry_name);

inline constexpr const char* kKeeperVanishedMessage = "Keeper memory vanished during merge.";
// The merge's kept record, or "Keeper memory vanished during merge.".
Result<MemoryRecord> take_merge_keeper(std::optional<MemoryRecord> keeper);

// True for the not-found kind of I/O error.
bool is_not_found(const Error& error);

}  // namespace mossvane
