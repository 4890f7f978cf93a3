// The memory tab's word-overlap search (no recall index), the list of
// memories it shows as knowledge, and the one word-overlap score that brain
// maintenance shares (`memory_similarity` is the same rule over a token
// list). The token estimate of a text is `estimate_text_tokens`
// (sessions/run_telemetry.hpp).
//
// Threads: any. The search is pure; `active_knowledge_memories` reads the
// store (a worker thread). Nothing fails: an unreadable store lists nothing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "brain/embed.hpp"
#include "memory/record.hpp"
#include "sessions/run_telemetry.hpp"

namespace mossvane {

struct MemoryOverlapHit {
  const MemoryRecord* memory = nullptr;  // into the list searched
  float score = 0;
};

// Jaccard index of the query's terms and the memory's (text, summary and
// tags), plus 0.1 per point of salience up to 3; none when they share
// nothing.
std::optional<float> memory_overlap_score(const TermSet& query, const MemoryRecord& memory);

// Live project memories outside the Episode tier that share a term with the
// query, best first (ties in list order), at most `limit`. The query's last
// word is taken as still being typed: it also matches the terms it begins
// ("pytes" finds "pytest").
std::vector<MemoryOverlapHit> search_memories_by_overlap(const std::vector<MemoryRecord>& memories,
                                                         std::string_view query, std::size_t limit);

// Each memory's own terms (text, summary and tags), sorted: what a search
// compares the query with, kept by a caller that searches the same list
// many times.
using MemoryTerms = std::vector<std::string>;
std::vector<MemoryTerms> memory_term_lists(const std::vector<MemoryRecord>& memories);
// The same search over terms kept beside the list (`terms[i]` of
// `memories[i]`; a list of another length falls back to the plain search).
std::vector<MemoryOverlapHit> search_memories_by_overlap(const std::vector<MemoryRecord>& memories,
                                                         const std::vector<MemoryTerms>& terms,
                                                         std::string_view query, std::size_t limit);

// The store's active memories that are not events, in store order.
std::vector<MemoryRecord> active_knowledge_memories(const std::filesystem::path& root);

}  // namespace mossvane
