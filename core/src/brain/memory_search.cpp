#include "brain/memory_search.hpp"

#include <algorithm>
#include <string>

#include "base/text_format.hpp"
#include "memory/lifecycle.hpp"
#include "memory/store.hpp"

namespace mossvane {

namespace {

TermSet own_terms(const MemoryRecord& memory) {
  return query_term_set(memory.text + " " + memory.summary + " " + join_strings(memory.tags, " "));
}

std::optional<float> overlap_score(std::size_t own, std::size_t shared, const TermSet& query,
                                   const MemoryRecord& memory) {
  const std::size_t either = own + query.size() - shared;
  if (either == 0) return std::nullopt;
  const float overlap = static_cast<float>(shared) / static_cast<float>(either);
  if (!(overlap > 0.0f)) return std::nullopt;
  if (!memory.salience) return overlap;
  return overlap + 0.1f * static_cast<float>(std::min<std::uint8_t>(*memory.salience, 3));
}

std::vector<MemoryOverlapHit> best_hits(std::vector<MemoryOverlapHit> hits, std::size_t limit) {
  std::stable_sort(hits.begin(), hits.end(),
                   [](const MemoryOverlapHit& a, const MemoryOverlapHit& b) { return a.score > b.score; });
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

}  // namespace

std::optional<float> memory_overlap_score(const TermSet& query, const MemoryRecord& memory) {
  const TermSet own = own_terms(memory);
  std::size_t shared = 0;
  for (const std::string& term : own) {
    if (query.contains(term)) ++shared;
  }
  return overlap_score(own.size(), shared, query, memory);
}

std::vector<MemoryTerms> memory_term_lists(const std::vector<MemoryRecord>& memories) {
  std::vector<MemoryTerms> out;
  out.reserve(memories.size());
  for (const MemoryRecord& memory : memories) {
    MemoryTerms terms = own_terms(memory).terms();
    std::sort(terms.begin(), terms.end());
    out.push_back(std::move(terms));
  }
  return out;
}

std::vector<MemoryOverlapHit> search_memories_by_overlap(const std::vector<MemoryRecord>& memories,
                                                         const std::vector<MemoryTerms>& terms,
                                                         std::string_view query, std::size_t limit) {
  if (terms.size() != memories.size()) return search_memories_by_overlap(memories, query, limit);
  const TermSet wanted = query_term_set(query);
  if (wanted.empty()) return {};
  const auto now = MemoryClock::now();
  std::vector<MemoryOverlapHit> hits;
  for (std::size_t i = 0; i < memories.size(); ++i) {
    // The query's few terms looked up in the memory's sorted ones.
    std::size_t shared = 0;
    for (const std::string& term : wanted) {
      if (std::binary_search(terms[i].begin(), terms[i].end(), term)) ++shared;
    }
    if (shared == 0) continue;
    const MemoryRecord& memory = memories[i];
    if (!memory_is_live(memory, MemoryStoreScope::Project, now)) continue;
    if (memory_lifecycle_tier(memory, now) == MemoryLifecycleTier::Episode) continue;
    if (auto score = overlap_score(terms[i].size(), shared, wanted, memory))
      hits.push_back(MemoryOverlapHit{&memory, *score});
  }
  return best_hits(std::move(hits), limit);
}

std::vector<MemoryOverlapHit> search_memories_by_overlap(const std::vector<MemoryRecord>& memories,
                                                         std::string_view query, std::size_t limit) {
  const TermSet terms = query_term_set(query);
  if (terms.empty()) return {};
  const auto now = MemoryClock::now();
  std::vector<MemoryOverlapHit> hits;
  for (const MemoryRecord& memory : memories) {
    if (!memory_is_live(memory, MemoryStoreScope::Project, now)) continue;
    if (memory_lifecycle_tier(memory, now) == MemoryLifecycleTier::Episode) continue;
    if (auto score = memory_overlap_score(terms, memory)) hits.push_back(MemoryOverlapHit{&memory, *score});
  }
  return best_hits(std::move(hits), limit);
}

std::vector<MemoryRecord> active_knowledge_memories(const std::filesystem::path& root) {
  std::vector<MemoryRecord> out;
  for (MemoryRecord& m : load_project_memories_or_empty(root)) {
    if (m.status == MemoryStatus::Active && m.kind != MemoryKind::Event) out.push_back(std::move(m));
  }
  return out;
}

}  // namespace mossvane
