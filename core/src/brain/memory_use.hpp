// The two append-only logs of memory use in the workspace brain folder:
// "memory-use-events.jsonl" (one `MemoryUseEvent` per use of memories:
// surfaced in a prompt brief, recalled by a tool, linked as mission
// evidence, credited at completion) and "credit-events.jsonl" (one
// `CreditEvent` per completed mission that credited memories). Both hold one
// compact JSON object a line and are appended by rewriting the whole file
// through a temporary file and a rename.
//
// Threads: any worker thread. Appends run under the brain write lock
// (`record_memory_use` takes it itself; other writers hold it).
// Failures: `record_memory_use` swallows every failure (a lost use record
// never fails the tool that used the memories); `append_jsonl_line` returns
// its I/O error; readers never fail (damaged lines are skipped one by one).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

inline constexpr const char* kMemoryUseEventsFileName = "memory-use-events.jsonl";
inline constexpr const char* kCreditEventsFileName = "credit-events.jsonl";

// Stored as "surfaced", "explicit-recall", "evidence-linked",
// "completion-credited".
enum class MemoryUseKind : std::uint8_t { Surfaced, ExplicitRecall, EvidenceLinked, CompletionCredited };
std::string_view to_string(MemoryUseKind kind);
std::optional<MemoryUseKind> parse_memory_use_kind(std::string_view text);

struct MemoryUseEvent {
  std::string at;
  MemoryUseKind kind = MemoryUseKind::Surfaced;
  std::vector<std::string> memory_ids;    // "memoryIds"
  std::optional<std::string> mission_id;  // "missionId"
  std::optional<std::string> query;
  std::optional<std::string> source;
  bool operator==(const MemoryUseEvent&) const = default;
};

struct CreditEvent {
  std::string at;
  std::string query;                      // the quest's name, trimmed, at most 2000 characters
  std::vector<std::string> memory_ids;    // "memoryIds"
  std::optional<std::string> mission_id;  // "missionId"
  bool operator==(const CreditEvent&) const = default;
};

std::filesystem::path memory_use_events_path(const std::filesystem::path& root);
std::filesystem::path credit_events_path(const std::filesystem::path& root);

// One compact line (no line feed); absent optional values as null.
std::string memory_use_event_line(const MemoryUseEvent& event);
std::string credit_event_line(const CreditEvent& event);

// The events of a file's text, one per line that parses; others skipped.
std::vector<MemoryUseEvent> parse_memory_use_events(std::string_view text);
std::vector<CreditEvent> parse_credit_events(std::string_view text);

// Records one use: ids trimmed (blank ones dropped, order and duplicates
// kept; nothing is written without ids), mission id and source cut to 120
// characters, query to 2000, blank ones null.
void record_memory_use(const std::filesystem::path& root, MemoryUseKind kind,
                       const std::vector<std::string>& memory_ids,
                       const std::optional<std::string>& mission_id, const std::optional<std::string>& query,
                       const std::optional<std::string>& source);

// Appends `line` and a line feed, first ending an unterminated last line. A
// missing file counts as empty; a file that cannot be read (or is not
// UTF-8) is an error and is left alone.
Status append_jsonl_line(const std::filesystem::path& path, std::string_view line);

// Every memory-use event in file order; empty when the file is missing or
// unreadable.
std::vector<MemoryUseEvent> load_memory_use_events(const std::filesystem::path& root);
// Every credit event in file order; empty when the file is missing or
// unreadable.
std::vector<CreditEvent> read_credit_events(const std::filesystem::path& root);

// The entries that, trimmed, begin with "mem_" and are longer than three
// characters, trimmed, in order.
std::vector<std::string> memory_ids_in_evidence(const std::vector<std::string>& evidence);

}  // namespace mossvane
