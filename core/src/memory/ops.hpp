// Building new memory records and the small operations around them: fresh
// record ids, the one-line summary of a text (also used to title texts
// elsewhere), tag clean-up, reading a folder of single-record files, and
// queuing a publication proposal for a record written into a team brain
// folder. Any worker thread.
//
// Failures: the builders cannot fail. `load_memory_record_dir` returns the
// first listing, read or parse failure (no partial list);
// `queue_team_memory_proposal` returns the outbox's error text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "memory/record.hpp"
#include "store/paths.hpp"

namespace mossvane {

enum class RecordKind : std::uint8_t { Artifact, Skill, Agent, Quest };

// "art_", "skl_", "agt_" or "qst_" followed by a random v4 UUID.
std::string new_record_id(RecordKind kind);
// "mem_" followed by a random v4 UUID.
std::string new_memory_id();

inline constexpr const char* kUntitledMemory = "Untitled memory";
inline constexpr std::size_t kMemorySummaryMaxChars = 120;
inline constexpr const char* kEmptyMemoryTextMessage = "Memory text must not be empty.";

// A fresh active record: new id, summary from the text, tags cleaned, now as
// createdAt, updatedAt and validFrom, provenance actor "agent", source "capture".
MemoryRecord new_memory_record(MemoryKind kind, const std::string& text,
                               const std::vector<std::string>& tags);

// The first sentence (up to 120 characters) of the text with white space
// collapsed, else the text itself when short enough, else its first 117
// characters and "...". Never empty ("Untitled memory").
std::string memory_summary_from_text(std::string_view text);

// Trimmed, non-empty, first occurrence of each, in the given order.
std::vector<std::string> normalize_memory_tags(const std::vector<std::string>& tags);

// Every ".json" entry of the folder as a record, in listing order; a missing
// folder is an empty list; the first failure ends the load.
Result<std::vector<MemoryRecord>> load_memory_record_dir(const std::filesystem::path& folder);
// The same, with every failure read as an empty list.
std::vector<MemoryRecord> load_memory_record_dir_or_empty(const std::filesystem::path& folder);

inline constexpr const char* kLegacyTeamBrainDirName = ".fernvale-team";

// When `memory_root` is a team brain folder, stages a "memory" proposal for
// ".mossvane-team/<id>.json" in the workspace's team outbox; otherwise does
// nothing. An id not in the form the product generates is refused rather
// than turned into a path.
Status queue_team_memory_proposal(const std::filesystem::path& memory_root, std::string_view id);

}  // namespace mossvane
