/*
 * Ranks memories by how many terms they share with a query. A search splits the query into terms
 * plus the word still being typed, counts shared terms against each memory's sorted list, and only
 * then checks lifecycle and computes the score. The overload without term lists builds them and
 * calls the one that takes them. Hits point into the caller's memory vector, so it must outlive
 * them and not be resized or moved from meanwhile.
 */
#include "brain/memory_search.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "base/ascii.hpp"
#include "base/text_format.hpp"
#include "memory/lifecycle.hpp"
#include "memory/store.hpp"

namespace mossvane {

namespace {

// The spaces between the parts keep the last word of one from fusing with the first word of the
// next.
TermSet own_terms(const MemoryRecord& memory) {
  return query_term_set(memory.text + " " + memory.summary + " " + join_strings(memory.tags, " "));
}

std::optional<float> overlap_score(std::size_t own, std::size_t shared, const TermSet& query,
                                   const MemoryRecord& memory) {
  // Size of the union: a memory of 8 terms and a query of 3 sharing 2 give 9, so the overlap is
  // 2/9, about 0.22, and a salience of 2 lifts it to about 0.42.
  const std::size_t either = own + query.size() - shared;
  if (either == 0) return std::nullopt;
  const float overlap = static_cast<float>(shared) / static_cast<float>(either);
  // Leaving before the bonus keeps a memory that shares nothing from becoming a hit on salience
  // alone.
  if (!(overlap > 0.0f)) return std::nullopt;
  if (!memory.salience) return overlap;
  return overlap + 0.1f * static_cast<float>(std::min<std::uint8_t>(*memory.salience, 3));
}

// The query as a search box holds it: its terms, and the last word, which
// may still be being typed, so it also matches the terms it begins.
struct SearchWords {
  TermSet terms;
  std::string typed_term;  // empty when the query does not end in a word
  std::string typed_word;
};

SearchWords search_words(std::string_view query) {
  SearchWords out{query_term_set(query), {}, {}};
  // A space after the last word says it is finished.
  const std::size_t end = query.size();
  // Walks back over the trailing letters and digits: "run pytes" stops at 4 and yields "pytes",
  // while a trailing space leaves an empty word and so no prefix matching.
  std::size_t start = end;
  while (start > 0 && std::isalnum(static_cast<unsigned char>(query[start - 1]))) --start;
  const std::string word = ascii_lowered(query.substr(start, end - start));
  // A single character or a function word would begin too many unrelated terms, so it gets no
  // prefix matching.
  if (word.size() < 2 || is_recall_function_word(word)) return out;
  std::string term = recall_term(word);
  if (!out.terms.contains(term)) return out;
  out.typed_term = std::move(term);
  out.typed_word = word;
  return out;
}

bool begins_any(const MemoryTerms& sorted, std::string_view prefix) {
  // Strings that share a prefix lie side by side in sorted order, starting at the lower bound, so
  // testing one element is enough.
  auto it = std::lower_bound(sorted.begin(), sorted.end(), prefix,
                             [](const std::string& a, std::string_view b) { return a < b; });
  return it != sorted.end() && std::string_view(*it).starts_with(prefix);
}

// A query term adds at most one, so the count cannot exceed the query's size and the subtraction
// in `overlap_score` cannot wrap.
std::size_t shared_terms(const SearchWords& query, const MemoryTerms& sorted) {
  std::size_t shared = 0;
  for (const std::string& term : query.terms) {
    if (term == query.typed_term) {
      // The term may differ from the word as typed, so either form may match, still counting once.
      if (begins_any(sorted, term) || begins_any(sorted, query.typed_word)) ++shared;
    } else if (std::binary_search(sorted.begin(), sorted.end(), term)) {
      ++shared;
    }
  }
  return shared;
}

MemoryTerms sorted_terms(const MemoryRecord& memory) {
  MemoryTerms terms = own_terms(memory).terms();
  // `shared_terms` uses binary searches, which need this order.
  std::sort(terms.begin(), terms.end());
  return terms;
}

std::vector<MemoryOverlapHit> best_hits(std::vector<MemoryOverlapHit> hits, std::size_t limit) {
  std::stable_sort(hits.begin(), hits.end(),
                   [](const MemoryOverlapHit& a, const MemoryOverlapHit& b) { return a.score > b.score; });
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

}  // namespace

// Counts exact matches only; the prefix rule for the last word belongs to the search.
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
  for (const MemoryRecord& memory : memories) out.push_back(sorted_terms(memory));
  return out;
}

std::vector<MemoryOverlapHit> search_memories_by_overlap(const std::vector<MemoryRecord>& memories,
                                                         const std::vector<MemoryTerms>& terms,
                                                         std::string_view query, std::size_t limit) {
  // This cannot recurse endlessly, because the fallback builds one list per memory.
  if (terms.size() != memories.size()) return search_memories_by_overlap(memories, query, limit);
  const SearchWords wanted = search_words(query);
  if (wanted.terms.empty()) return {};
  // One clock reading judges the whole list at the same moment.
  const auto now = MemoryClock::now();
  std::vector<MemoryOverlapHit> hits;
  for (std::size_t i = 0; i < memories.size(); ++i) {
    // The query's few terms looked up in the memory's sorted ones.
    const std::size_t shared = shared_terms(wanted, terms[i]);
    if (shared == 0) continue;
    const MemoryRecord& memory = memories[i];
    if (!memory_is_live(memory, MemoryStoreScope::Project, now)) continue;
    if (memory_lifecycle_tier(memory, now) == MemoryLifecycleTier::Episode) continue;
    if (auto score = overlap_score(terms[i].size(), shared, wanted.terms, memory))
      hits.push_back(MemoryOverlapHit{&memory, *score});
  }
  return best_hits(std::move(hits), limit);
}

std::vector<MemoryOverlapHit> search_memories_by_overlap(const std::vector<MemoryRecord>& memories,
                                                         std::string_view query, std::size_t limit) {
  return search_memories_by_overlap(memories, memory_term_lists(memories), query, limit);
}

std::vector<MemoryRecord> active_knowledge_memories(const std::filesystem::path& root) {
  std::vector<MemoryRecord> out;
  for (MemoryRecord& m : load_project_memories_or_empty(root)) {
    // Looks at the stored status and kind only, without the clock or tier checks of the search.
    if (m.status == MemoryStatus::Active && m.kind != MemoryKind::Event) out.push_back(std::move(m));
  }
  return out;
}

}  // namespace mossvane
