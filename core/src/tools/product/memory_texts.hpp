// The lines the memory tools answer with: recall hits, list entries, exact
// search hits, and the memory references of the scorecard and review
// reports. Pure functions; any thread; nothing fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brain/brain_ops.hpp"
#include "brain/recall_memories.hpp"
#include "brain/scorecard.hpp"
#include "memory/lifecycle.hpp"

namespace mossvane {

using MemoryRecordMap = std::unordered_map<std::string, const MemoryRecord*>;
MemoryRecordMap memory_record_map(const std::vector<MemoryRecord>& records);

// "- [kind] " and `shown` (the memory's text or summary).
std::string memory_line(const MemoryRecord& record, std::string_view shown);
// "- [kind] text", the tags and, when the memory has a use history, its
// recall and outcome counts.
std::vector<std::string> recall_result_lines(const std::vector<MemoryRecallHit>& hits);
// "- [kind] summary" (the text when detailed or without a summary), at most
// `limit` from the start.
std::vector<std::string> memory_list_lines(const std::vector<MemoryRecord>& records, std::size_t limit,
                                           bool detailed);
// "- [source/label] snippet".
std::vector<std::string> brain_search_lines(const std::vector<BrainSearchHit>& hits);

// The id, " - " and the quoted first 60 characters of the summary (else the
// text); the id alone without a record.
std::string memory_scorecard_label(const MemoryRecordMap& records, const std::string& id);
// The use status and the four use counts of the id.
std::string memory_use_status_text(const MemoryUseTally& tally, const std::string& id);
// The lifecycle tier in lower case ("working", "durable", ...).
std::string_view lifecycle_tier_name(MemoryLifecycleTier tier);
// The scorecard line of one memory.
std::string memory_scorecard_line(const MemoryDigest& entry, const MemoryRecordMap& records,
                                  const MemoryUseTally& tally);
// "{id} [recalled n · outcome n] — "summary"" (first 60 characters); the id
// alone when it is not in the list.
std::string memory_review_line(const std::vector<MemoryRecord>& records, const std::string& id);

// A recall result's prompt cost: its text's bytes / 4, rounded up, at
// least 1.
std::uint64_t recall_token_estimate(std::size_t text_bytes);

// The first `n` characters of the text.
std::string first_chars(std::string_view text, std::size_t n);

}  // namespace mossvane
