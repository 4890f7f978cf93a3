// Recall over a workspace brain of 10,000 memories.
//
// The corpus is generated once, deterministically, to read like notes: about
// 40% short everyday words ("is", "run", "fix", "log", ...: terms, but too
// short to be informative) and content words from 20,000 stems drawn with
// Zipf skew (exponent 1), each stem also seen with suffixes ("s", "er",
// "ing", "ed", "ation", ...) so partial term matches occur; about 60
// distinct terms a memory, and a few supersedes and related-to edges.
// Queries are 6-7 words of the same make-up.
//
// Per query (goal: the whole query under 1.5 ms), with the graph cache warm:
// - Activation: `activate_recall_candidates`;
// - RankMemoryCandidates: `rank_recall_candidates` for memories, every
//   candidate in rank order;
// - RankMemories: `rank_recall_results` for memories, limit = all documents
//   (every candidate made a hit; shown for what it costs);
// - RankArtifacts: `rank_recall_results` for artifacts, limit 3;
// - SelectDiversity: `select_with_diversity` at lambda 0.5 over the memory
//   hits, limit 10 (the brief's largest recall limit);
// - Query: as the brief runs them: the activation, every memory candidate,
//   the artifact hits, the diversity over the best memories and the hits of
//   the ten it keeps.
// Reported without a goal: the build of the index (vector cache warm) and
// the opening of the unchanged workspace (the corpus fingerprint and a
// cache hit).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_ratios.hpp"

#include "base/time.hpp"
#include "brain/index.hpp"
#include "memory/edges.hpp"
#include "memory/store.hpp"

namespace {

using namespace mossvane;
namespace fs = std::filesystem;

constexpr int kMemories = 10'000;
constexpr int kStems = 20'000;
constexpr int kQueries = 64;

std::string stem_text(int k) {
  static const char* const kSyllables[] = {"ka",  "lo",  "mi",  "ne",  "ru",  "sa",  "ti",
                                           "vo",  "pe",  "qua", "dri", "fen", "gor", "hul",
                                           "jax", "bre", "clo", "dun", "ept", "yor"};
  std::string s;
  int v = k + 7;
  for (int i = 0; i < 4; ++i) {
    s += kSyllables[v % 20];
    v /= 20;
  }
  return s;
}

class Words {
 public:
  explicit Words(std::uint32_t seed) : rng_(seed) {
    std::vector<double> weights;
    for (int k = 0; k < kStems; ++k) weights.push_back(1.0 / (k + 1.0));
    stems_ = std::discrete_distribution<int>(weights.begin(), weights.end());
  }
  std::string word() {
    static const char* const kShort[] = {
        "is",  "it",  "to",  "of",  "in",  "on",  "we",  "be",  "as",  "at",  "or",  "by",  "an",  "do",
        "if",  "so",  "up",  "no",  "can", "not", "but", "all", "use", "run", "set", "get", "new", "old",
        "add", "fix", "bug", "log", "api", "key", "job", "env", "now", "one", "two", "via"};
    static const char* const kSuffixes[] = {"", "", "", "s", "er", "ing", "ed", "ation", "ers", "ly"};
    if (rng_() % 10 < 4) return kShort[rng_() % 40];
    return stem_text(stems_(rng_)) + kSuffixes[rng_() % 10];
  }

 private:
  std::mt19937 rng_;
  std::discrete_distribution<int> stems_;
};

const fs::path& workspace() {
  static const fs::path root = [] {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = fs::path(tmp != nullptr ? tmp : "/tmp") / "mossvane-recall-bench-v2";
    fs::remove_all(dir);
    Words words(4242);
    std::vector<MemoryRecord> records;
    for (int i = 0; i < kMemories; ++i) {
      MemoryRecord r;
      r.id = "mem_bench" + std::to_string(i);
      r.kind = i % 5 == 0 ? MemoryKind::Fact : MemoryKind::Lesson;
      std::string text;
      for (int w = 0; w < 90; ++w) {
        if (!text.empty()) text += ' ';
        text += words.word();
      }
      r.text = text;
      r.summary = text.substr(0, 80);
      r.tags = {"bench"};
      r.created_at = r.updated_at = now_rfc3339();
      r.recall_count = static_cast<std::uint32_t>(i % 7);
      r.outcome_count = static_cast<std::uint32_t>(i % 3);
      records.push_back(std::move(r));
    }
    (void)save_project_memories(dir, records);
    std::vector<Edge> edges;
    for (int i = 0; i + 1 < kMemories; i += 50) {
      edges.push_back({records[i].id, records[i + 1].id, EdgeRelation::RelatedTo, 1.0f, now_rfc3339()});
      edges.push_back({records[i].id, records[i + 2].id, EdgeRelation::Supersedes, 1.0f, now_rfc3339()});
    }
    (void)save_memory_edges(dir, edges);
    return dir;
  }();
  return root;
}

const std::vector<std::string>& queries() {
  static const std::vector<std::string> list = [] {
    Words words(99);
    std::vector<std::string> out;
    for (int q = 0; q < kQueries; ++q) {
      std::string text;
      const int n = 6 + q % 2;
      for (int w = 0; w < n; ++w) {
        if (!text.empty()) text += ' ';
        text += words.word();
      }
      out.push_back(text);
    }
    return out;
  }();
  return list;
}

// The index, opened once, with the graph cache warmed by one query.
std::shared_ptr<const RecallIndex> opened() {
  static const std::shared_ptr<const RecallIndex> index = [] {
    ::setenv("MOSSVANE_MMR_LAMBDA", "0.5", 1);
    auto opened = open_brain_index(workspace());
    (void)activate_recall_candidates(*opened, queries()[0]);
    return opened;
  }();
  return index;
}

void BM_Activation(benchmark::State& state) {
  const auto index = opened();
  std::size_t q = 0;
  for (auto _ : state) {
    auto activation = activate_recall_candidates(*index, queries()[q++ % kQueries]);
    benchmark::DoNotOptimize(activation);
  }
}

void BM_RankMemories(benchmark::State& state) {
  const auto index = opened();
  std::vector<RecallActivation> activations;
  for (const auto& query : queries()) activations.push_back(*activate_recall_candidates(*index, query));
  std::size_t q = 0, hits = 0;  // hits: memory hits per query, reported
  for (auto _ : state) {
    const std::size_t k = q++ % kQueries;
    auto ranked =
        rank_recall_results(*index, activations[k], queries()[k], RecallKind::Memories, index->docs.size());
    hits += ranked.size();
    benchmark::DoNotOptimize(ranked);
  }
  state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

void BM_RankMemoryCandidates(benchmark::State& state) {
  const auto index = opened();
  std::vector<RecallActivation> activations;
  for (const auto& query : queries()) activations.push_back(*activate_recall_candidates(*index, query));
  std::size_t q = 0, ranked = 0;  // ranked: memory candidates per query, reported
  for (auto _ : state) {
    const std::size_t k = q++ % kQueries;
    auto candidates = rank_recall_candidates(*index, activations[k], queries()[k], RecallKind::Memories);
    ranked += candidates.size();
    benchmark::DoNotOptimize(candidates);
  }
  state.counters["ranked"] = static_cast<double>(ranked) / static_cast<double>(state.iterations());
}

void BM_RankArtifacts(benchmark::State& state) {
  const auto index = opened();
  std::vector<RecallActivation> activations;
  for (const auto& query : queries()) activations.push_back(*activate_recall_candidates(*index, query));
  std::size_t q = 0;
  for (auto _ : state) {
    const std::size_t k = q++ % kQueries;
    auto ranked = rank_recall_results(*index, activations[k], queries()[k], RecallKind::Artifacts, 3);
    benchmark::DoNotOptimize(ranked);
  }
}

std::vector<RecallCandidate> memory_candidates(const RecallIndex& index, const std::vector<RecallHit>& hits) {
  std::vector<RecallCandidate> out;
  for (const RecallHit& hit : hits) {
    for (std::size_t i = 0; i < index.docs.size(); ++i) {
      if (index.docs[i].id == hit.id && index.docs[i].scope == hit.scope) {
        out.push_back({i, hit.score, 0, 0, hit.score});
        break;
      }
    }
  }
  return out;
}

void BM_SelectDiversity(benchmark::State& state) {
  const auto index = opened();
  std::vector<std::vector<RecallCandidate>> lists;
  for (const auto& query : queries()) {
    auto activation = *activate_recall_candidates(*index, query);
    lists.push_back(memory_candidates(
        *index, rank_recall_results(*index, activation, query, RecallKind::Memories, index->docs.size())));
  }
  std::size_t q = 0;
  for (auto _ : state) {
    std::vector<RecallCandidate> list = lists[q++ % kQueries];
    select_with_diversity(*index, list, 10);
    benchmark::DoNotOptimize(list);
  }
}

void BM_Query(benchmark::State& state) {
  const auto index = opened();
  std::size_t q = 0;
  for (auto _ : state) {
    const std::string& query = queries()[q++ % kQueries];
    auto activation = *activate_recall_candidates(*index, query);
    auto memories = rank_recall_candidates(*index, activation, query, RecallKind::Memories);
    auto artifacts = rank_recall_results(*index, activation, query, RecallKind::Artifacts, 3);
    // The brief diversifies the memory candidates it resolved (all of them
    // here; the pool is the first 40 at its largest limit) and makes hits
    // of those it keeps.
    std::vector<RecallCandidate> list(
        memories.begin(),
        memories.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(memories.size(), 40)));
    select_with_diversity(*index, list, 10);
    std::vector<RecallHit> kept;
    for (const RecallCandidate& c : list) kept.push_back(recall_hit(*index, activation, c));
    benchmark::DoNotOptimize(artifacts);
    benchmark::DoNotOptimize(kept);
  }
  state.counters["goal_ms"] = 1.5;
}

void BM_BuildIndex(benchmark::State& state) {
  (void)opened();  // the vector cache file exists from here on
  for (auto _ : state) {
    RecallIndex index = build_brain_index(workspace(), false);
    benchmark::DoNotOptimize(index);
  }
}

void BM_OpenUnchanged(benchmark::State& state) {
  (void)opened();
  for (auto _ : state) {
    auto index = open_brain_index(workspace());
    benchmark::DoNotOptimize(index);
  }
}

BENCHMARK(BM_Activation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankMemoryCandidates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankMemories)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankArtifacts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectDiversity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Query)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  using mossvane::bench::Ratio;
  mossvane::bench::record_time("Goal_1_5ms", 0.0015);
  return mossvane::bench::run_with_ratios(
      argc, argv, {Ratio{"a query over 10,000 memories / 1.5 ms goal", "BM_Query", "Goal_1_5ms", 1.0}});
}
