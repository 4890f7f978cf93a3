// The derived memory-graph edges: shares-entity, similar-to, supersedes.
#include "brain/consolidate.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "base/ascii.hpp"
#include "base/text_util.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/embed.hpp"
#include "memory/edges.hpp"
#include "memory/lifecycle.hpp"
#include "memory/store.hpp"
#include "store/brain_lock.hpp"

namespace mossvane {
namespace {

constexpr std::size_t kMinEntityBytes = 3;

bool is_derived(EdgeRelation relation) { return is_derived_edge_relation(relation); }

// '1.2.3' or '2024/05/01': every piece between ".", "/" and "_" is a
// non-empty run of digits. Such numbers name nothing in particular.
bool is_bare_number(std::string_view match) {
  std::size_t start = 0;
  while (true) {
    std::size_t end = match.find_first_of("./_", start);
    const std::string_view piece =
        match.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (piece.empty()) return false;
    for (char c : piece) {
      if (c < '0' || c > '9') return false;
    }
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool in_working_set(const MemoryRecord& memory) {
  return memory.status == MemoryStatus::Active && memory.kind != MemoryKind::Event &&
         !is_episode_memory(memory);
}

std::vector<Edge> shares_entity_edges(const std::vector<MemoryRecord>& working, const std::string& now) {
  // Entities in order of first appearance, each with the positions of the
  // memories that have it.
  std::unordered_map<std::string, std::size_t> index;
  std::vector<std::vector<std::size_t>> holders;
  for (std::size_t pos = 0; pos < working.size(); ++pos) {
    for (std::string& entity : memory_entities(working[pos])) {
      auto [it, fresh] = index.try_emplace(std::move(entity), holders.size());
      if (fresh) holders.emplace_back();
      holders[it->second].push_back(pos);
    }
  }
  std::vector<std::size_t> order(holders.size());
  for (std::size_t e = 0; e < order.size(); ++e) order[e] = e;
  // Rare entities claim partners first; equally common ones keep their
  // first-appearance order, so the partner cap picks the same pairs each run.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return holders[a].size() < holders[b].size(); });

  const auto n = static_cast<float>(working.size());
  // The ceiling keeps the pair loop bounded in huge brains; below it the cap
  // grows with the brain.
  const std::size_t cap =
      std::min(kEntityHolderCeiling, std::max<std::size_t>(3, static_cast<std::size_t>(std::ceil(0.1f * n))));
  std::unordered_map<std::string, std::size_t> partners;
  const auto full = [&](const std::string& id) {
    auto it = partners.find(id);
    return it != partners.end() && it->second >= kEntityPartnerCap;
  };
  std::set<std::pair<std::string, std::string>> accepted;
  std::vector<Edge> edges;
  for (std::size_t e : order) {
    const std::vector<std::size_t>& ids = holders[e];
    if (ids.size() < 2 || ids.size() > cap) continue;
    if (std::all_of(ids.begin(), ids.end(), [&](std::size_t pos) { return full(working[pos].id); })) continue;
    for (std::size_t x = 0; x < ids.size(); ++x) {
      const std::string& a = working[ids[x]].id;
      // Partner counts only grow, so a full memory takes no more pairs here.
      if (full(a)) continue;
      for (std::size_t y = x + 1; y < ids.size(); ++y) {
        if (full(a)) break;
        const std::string& b = working[ids[y]].id;
        if (full(b)) continue;
        auto pair = ordered_id_pair(a, b);
        if (pair.first == pair.second || accepted.count(pair) != 0) continue;
        ++partners[a];
        ++partners[b];
        edges.push_back(Edge{pair.first, pair.second, EdgeRelation::SharesEntity, 1.0f, now});
        accepted.insert(std::move(pair));
      }
    }
  }
  return edges;
}

std::vector<Edge> similar_to_edges(const std::vector<MemoryRecord>& working,
                                   const std::vector<ScoredPair>& pairs, const std::string& now) {
  std::vector<const ScoredPair*> candidates;
  for (const ScoredPair& p : pairs) {
    if (p.similarity >= kSimilarToLow && p.similarity < kSimilarToHigh) candidates.push_back(&p);
  }
  std::vector<std::vector<std::size_t>> per_memory(working.size());
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    per_memory[candidates[c]->i].push_back(c);
    per_memory[candidates[c]->j].push_back(c);
  }
  std::vector<bool> marked(candidates.size(), false);
  for (auto& list : per_memory) {
    std::stable_sort(list.begin(), list.end(), [&](std::size_t a, std::size_t b) {
      return candidates[a]->similarity > candidates[b]->similarity;
    });
    for (std::size_t k = 0; k < list.size() && k < kSimilarToPartners; ++k) marked[list[k]] = true;
  }
  std::vector<Edge> edges;
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    if (!marked[c]) continue;
    auto [from, to] = ordered_id_pair(working[candidates[c]->i].id, working[candidates[c]->j].id);
    edges.push_back(
        Edge{std::move(from), std::move(to), EdgeRelation::SimilarTo, candidates[c]->similarity, now});
  }
  return edges;
}

std::vector<std::pair<std::string, std::string>> supersedes_among(const std::vector<MemoryRecord>& memories,
                                                                  const std::vector<ScoredPair>& pairs) {
  std::vector<std::optional<std::chrono::system_clock::time_point>> created;
  created.reserve(memories.size());
  for (const MemoryRecord& m : memories) created.push_back(parse_rfc3339(m.created_at));
  std::vector<std::pair<std::string, std::string>> out;
  for (const ScoredPair& p : pairs) {
    if (!(p.similarity >= kNearDuplicateSimilarity)) continue;
    if (!created[p.i] || !created[p.j]) continue;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(*created[p.j] - *created[p.i]).count();
    const float days = static_cast<float>(secs) / 86'400.0f;
    std::size_t newer = 0;
    std::size_t older = 0;
    if (days >= 1.0f) {
      newer = p.j;
      older = p.i;
    } else if (days <= -1.0f) {
      newer = p.i;
      older = p.j;
    } else {
      continue;
    }
    // The operator pinned the older one: it stays in force.
    if (memories[older].salience.value_or(0) != 0) continue;
    out.emplace_back(memories[newer].id, memories[older].id);
  }
  return out;
}

// Four floats handled as one by the compiler (plain SSE on x86-64); each
// lane is rounded exactly as the scalar loop would round it.
using Lanes = float __attribute__((vector_size(16)));
constexpr std::size_t kLanes = 4;

// acc[j] for every j in [from, to): the sum over the components of `row`,
// in component order, of their products with column j of `columns`
// (component-major, `n` columns). Zero components are passed over: the
// deterministic vectors are mostly zeros.
void dots_with_columns(const std::vector<float>& row, const std::vector<float>& columns, std::size_t n,
                       std::size_t from, std::size_t to, float* acc) {
  std::fill(acc + from, acc + to, 0.0f);
  for (std::size_t k = 0; k < row.size(); ++k) {
    const float ak = row[k];
    if (ak == 0.0f) continue;
    const float* column = columns.data() + k * n;
    std::size_t j = from;
    for (; j + kLanes <= to; j += kLanes) {
      Lanes c;
      Lanes sum;
      std::memcpy(&c, column + j, sizeof c);
      std::memcpy(&sum, acc + j, sizeof sum);
      sum += ak * c;
      std::memcpy(acc + j, &sum, sizeof sum);
    }
    for (; j < to; ++j) acc[j] += ak * column[j];
  }
}

}  // namespace

const std::array<Pcre2Regex, 5>& entity_patterns() {
  static const std::array<Pcre2Regex, 5> patterns = {
      compile_fixed_regex(R"([A-Za-z0-9_]+(?:\.[A-Za-z0-9_]+)+)"),
      compile_fixed_regex(R"([A-Za-z0-9_.-]+(?:/[A-Za-z0-9_.-]+)+)"),
      compile_fixed_regex(R"([a-z][a-z0-9]*(?:_[a-z0-9]+)+)"),
      compile_fixed_regex(R"((?:[A-Z][a-z0-9]+){2,})"),
      compile_fixed_regex(R"([A-Z][A-Z0-9_]{2,})"),
  };
  return patterns;
}

std::vector<std::string> memory_entities(const MemoryRecord& memory) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  auto add = [&](std::string entity) {
    if (entity.size() >= kMinEntityBytes && seen.insert(entity).second) out.push_back(std::move(entity));
  };
  for (const std::string& file : memory.related_files) {
    std::string path(trim_unicode(file));
    std::replace(path.begin(), path.end(), '\\', '/');
    add(memory_text::to_lower_unicode(path));
  }
  const std::string text = memory.summary + " " + memory.text;
  for (const Pcre2Regex& pattern : entity_patterns()) {
    for (const RegexCaptures& match : pattern.find_all(text)) {
      if (match.empty() || !match[0]) continue;
      const std::string_view found =
          std::string_view(text).substr(match[0]->start, match[0]->end - match[0]->start);
      if (is_bare_number(found)) continue;
      add(ascii_lowered(found));
    }
  }
  return out;
}

std::vector<std::vector<float>> memory_text_vectors(const std::vector<MemoryRecord>& memories) {
  std::vector<std::vector<float>> vectors;
  vectors.reserve(memories.size());
  for (const MemoryRecord& m : memories) vectors.push_back(embed_text_deterministic(m.text));
  return vectors;
}

std::pair<std::string, std::string> ordered_id_pair(const std::string& a, const std::string& b) {
  return a <= b ? std::make_pair(a, b) : std::make_pair(b, a);
}

std::vector<ScoredPair> pairs_at_least(const std::vector<std::vector<float>>& vectors, float threshold) {
  std::vector<ScoredPair> out;
  const std::size_t n = vectors.size();
  if (n < 2) return out;
  const std::size_t dims = vectors[0].size();
  const bool uniform = std::all_of(vectors.begin(), vectors.end(),
                                   [&](const std::vector<float>& v) { return v.size() == dims; });
  if (!uniform || dims == 0) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        if (vectors[i].size() != vectors[j].size()) continue;
        const float s = vector_dot(vectors[i], vectors[j]);
        if (s >= threshold) out.push_back(ScoredPair{i, j, s});
      }
    }
    return out;
  }

  std::vector<float> columns(dims * n);
  std::vector<double> norms(n);
  for (std::size_t j = 0; j < n; ++j) {
    double sq = 0;
    for (std::size_t k = 0; k < dims; ++k) {
      columns[k * n + j] = vectors[j][k];
      sq += static_cast<double>(vectors[j][k]) * vectors[j][k];
    }
    norms[j] = std::sqrt(sq);
  }
  // Both sums round each of their `dims` additions (the screen passes over
  // products with a zero factor, which add nothing); their difference stays
  // within about 2 × dims × 2^-24 × |a| × |b|. Anything that close to the
  // threshold is recomputed in index order.
  const double slack = 2.5e-7 * static_cast<double>(dims) + 1e-4;
  // Columns are visited in blocks small enough to stay in the cache while
  // every earlier row passes over them.
  constexpr std::size_t kBlock = 256;
  std::vector<float> acc(n);
  for (std::size_t block = 0; block < n; block += kBlock) {
    const std::size_t block_end = std::min(n, block + kBlock);
    for (std::size_t i = 0; i + 1 < block_end; ++i) {
      const std::size_t from = std::max(block, i + 1);
      dots_with_columns(vectors[i], columns, n, from, block_end, acc.data());
      for (std::size_t j = from; j < block_end; ++j) {
        const double margin = slack * norms[i] * norms[j];
        if (!(static_cast<double>(acc[j]) + margin >= threshold)) continue;
        const float s = vector_dot(vectors[i], vectors[j]);
        if (s >= threshold) out.push_back(ScoredPair{i, j, s});
      }
    }
  }
  // Blocks find pairs column block by column block; callers take them in
  // (i, j) order.
  std::sort(out.begin(), out.end(),
            [](const ScoredPair& a, const ScoredPair& b) { return a.i != b.i ? a.i < b.i : a.j < b.j; });
  return out;
}

std::vector<std::pair<std::string, std::string>> superseding_pairs(
    const std::vector<MemoryRecord>& memories, const std::vector<std::vector<float>>& vectors) {
  return supersedes_among(memories, pairs_at_least(vectors, kNearDuplicateSimilarity));
}

Result<std::size_t> consolidate_brain(const std::filesystem::path& root) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  const std::string now = now_rfc3339();
  std::vector<MemoryRecord> working;
  // An unreadable store must not read as an empty brain: that would drop
  // every derived edge until the store is mended.
  auto memories = load_project_memories(root);
  if (!memories) return memories.error();
  for (MemoryRecord& memory : *memories) {
    if (in_working_set(memory)) working.push_back(std::move(memory));
  }
  // A graph that cannot be read would otherwise be replaced by derived
  // edges alone, losing every earned link.
  auto stored = load_memory_edges_strict(root);
  if (!stored) return stored.error();
  std::vector<Edge> edges;
  for (Edge& edge : *stored) {
    if (!is_derived(edge.relation)) edges.push_back(std::move(edge));
  }
  const std::size_t kept = edges.size();

  std::vector<Edge> shares = shares_entity_edges(working, now);
  edges.insert(edges.end(), std::make_move_iterator(shares.begin()), std::make_move_iterator(shares.end()));
  if (working.size() <= kSimilarityMaxMemories) {
    const std::vector<ScoredPair> pairs = pairs_at_least(memory_text_vectors(working), kSimilarToLow);
    std::vector<Edge> similar = similar_to_edges(working, pairs, now);
    edges.insert(edges.end(), std::make_move_iterator(similar.begin()),
                 std::make_move_iterator(similar.end()));
    for (auto& [newer, older] : supersedes_among(working, pairs)) {
      edges.push_back(Edge{std::move(newer), std::move(older), EdgeRelation::Supersedes, 1.0f, now});
    }
  }
  if (auto saved = save_memory_edges(root, edges); !saved) return saved.error();
  return edges.size() - kept;
}

std::size_t run_brain_consolidation(const std::filesystem::path& root) {
  try {
    auto derived = consolidate_brain(root);
    return derived ? *derived : 0;
  } catch (...) {
    return 0;
  }
}

bool consolidation_pressure(const ConsolidationScan& scan) {
  constexpr std::size_t kOneList = 3;
  constexpr std::size_t kAllLists = 5;
  const std::size_t clusters = scan.duplicate_clusters.size();
  const std::size_t pairs = scan.supersede_pairs.size();
  const std::size_t skills = scan.unused_skills.size();
  return clusters >= kOneList || pairs >= kOneList || skills >= kOneList || clusters + pairs + skills >= kAllLists;
}

}  // namespace mossvane
