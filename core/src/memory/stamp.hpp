// The memory corpus stamp: a 64-bit structural fingerprint of a memory list
// (the fields that matter for recall and liveness), the length and
// modification time of a file, and "recall-stamp.json" in the brain's
// ".index" folder pairing the two, so the recall index can tell cheaply
// whether memories.json changed since it was hashed. Any worker thread.
// Nothing here reports a failure: probes give none, the stamp write is
// best-effort (a missing stamp only costs the reader a full load).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "memory/record.hpp"

namespace mossvane {

inline constexpr std::uint32_t kCorpusStampVersion = 2;
inline constexpr const char* kRecallStampName = "recall-stamp.json";

struct SizedFileStamp {
  std::uint64_t len = 0;
  std::uint64_t mtime_secs = 0;
  std::uint32_t mtime_nanos = 0;
  bool operator==(const SizedFileStamp&) const = default;
};

struct RecallCorpusStamp {
  std::uint32_t version = kCorpusStampVersion;
  std::uint64_t structural_hash = 0;
  std::uint64_t file_len = 0;
  std::uint64_t file_mtime_secs = 0;
  std::uint32_t file_mtime_nanos = 0;
  bool operator==(const RecallCorpusStamp&) const = default;
};

// Length and modification time (following symbolic links); none when the
// metadata cannot be read or the time lies before the epoch.
std::optional<SizedFileStamp> probe_file_stamp(const std::filesystem::path& path);

// SipHash-1-3 (zero key) over the recall-relevant fields of every record.
// The lifecycle tier enters too, so the hash moves when a record turns
// dormant. The empty list hashes to 15130871412783076140.
std::uint64_t memory_structural_hash(const std::vector<MemoryRecord>& records);
std::uint64_t memory_structural_hash(const std::vector<MemoryRecord>& records,
                                     std::chrono::system_clock::time_point now);

// root/.mossvane/brain/.index/recall-stamp.json
std::filesystem::path recall_stamp_path(const std::filesystem::path& root);

// Compact JSON of a stamp followed by one newline.
std::string write_corpus_stamp_text(const RecallCorpusStamp& stamp);
// Reads a stamp file's text; none when it is not a stamp.
std::optional<RecallCorpusStamp> parse_corpus_stamp(std::string_view text);

// Probes memories.json, hashes `records` and replaces the stamp file.
void write_recall_stamp(const std::filesystem::path& root, const std::vector<MemoryRecord>& records);

}  // namespace mossvane
