// The deterministic consolidation of a workspace brain of 2,000 working
// memories: the largest brain for which every pair is compared.
//
// The pass holds the brain write lock, and another process waits at most
// about 0.45 s for it (12 tries), so the whole pass must stay well inside
// that. Each memory reads like a note of about 25 words from a vocabulary of
// 3,000 (Zipf skewed, so texts overlap partly), names a file or two of a
// few hundred, an identifier or a constant now and then; a few are
// rephrasings of others, some exact repeats created days later, and the
// store holds a hundred earned edges that the pass keeps.
//
// - ConsolidateBrain: `consolidate_brain`, load to save (goal: under 0.3 s);
// - PairsAtLeast: the all-pairs similarity step alone;
// - Entities: the entity extraction of every memory alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/time.hpp"
#include "base/uuid.hpp"
#include "brain/consolidate.hpp"
#include "brain/embed.hpp"
#include "memory/edges.hpp"
#include "memory/store.hpp"

namespace {

using namespace mossvane;

constexpr int kMemories = 2000;
constexpr int kVocabulary = 3000;

std::string vocabulary_word(int k) {
  static const char* const kSyllables[] = {"ka",  "lo",  "mi",  "ne",  "ru",  "sa",  "ti",
                                           "vo",  "pe",  "dri", "fen", "gor", "hul", "bre",
                                           "clo", "dun", "yor", "zap", "wex", "tam"};
  std::string s;
  int v = k * 7 + 3;
  for (int i = 0; i < 3; ++i) {
    s += kSyllables[v % 20];
    v /= 20;
  }
  return s;
}

std::vector<MemoryRecord> make_memories() {
  std::mt19937 rng(20260301);
  std::vector<double> weights;
  for (int k = 1; k <= kVocabulary; ++k) weights.push_back(1.0 / k);
  std::discrete_distribution<int> zipf(weights.begin(), weights.end());
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> file(0, 399);
  const auto base = *parse_rfc3339("2026-01-01T00:00:00Z");

  std::vector<MemoryRecord> memories;
  for (int i = 0; i < kMemories; ++i) {
    MemoryRecord m;
    m.id = "mem_" + std::to_string(100000 + i);
    const int roll = percent(rng);
    if (i > 10 && roll < 3) {
      m.text = memories[static_cast<std::size_t>(i - 7)].text;  // repeated days later
    } else if (i > 10 && roll < 8) {
      m.text = memories[static_cast<std::size_t>(i - 3)].text + " " + vocabulary_word(zipf(rng));
    } else {
      for (int w = 0; w < 25; ++w) m.text += (w ? " " : "") + vocabulary_word(zipf(rng));
      if (percent(rng) < 30) m.text += " in src/mod" + std::to_string(file(rng)) + "/main.rs";
      if (percent(rng) < 15) m.text += " see parse_" + vocabulary_word(file(rng));
      if (percent(rng) < 10) m.text += " with MAX_" + std::to_string(file(rng) % 40) + "_LIMIT";
    }
    if (percent(rng) < 40) m.related_files = {"docs/topic" + std::to_string(file(rng)) + ".md"};
    m.summary = m.text.substr(0, 60);
    m.created_at = m.updated_at = format_rfc3339_millis(base + std::chrono::hours(6 * i));
    memories.push_back(std::move(m));
  }
  return memories;
}

std::vector<Edge> earned_edges() {
  std::vector<Edge> edges;
  for (int i = 0; i < 100; ++i) {
    edges.push_back(Edge{"mem_" + std::to_string(100000 + i), "mem_" + std::to_string(100000 + 3 * i + 1),
                         EdgeRelation::RelatedTo, 1.0f, "2026-02-01T00:00:00.000Z"});
  }
  return edges;
}

// A workspace folder of its own, removed again afterwards.
struct Workspace {
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("mossvane-consolidate-bench-" + new_uuid_v4());
  Workspace() { std::filesystem::create_directories(root); }
  ~Workspace() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  const std::filesystem::path& path() const { return root; }
};

void ConsolidateBrain(benchmark::State& state) {
  Workspace dir;
  if (!save_project_memories(dir.path(), make_memories()) || !save_memory_edges(dir.path(), earned_edges())) {
    state.SkipWithError("could not write the brain");
    return;
  }
  std::size_t derived = 0;
  for (auto _ : state) {
    auto result = consolidate_brain(dir.path());
    if (!result) {
      state.SkipWithError(result.error().text().c_str());
      return;
    }
    derived = *result;
  }
  state.counters["derived_edges"] = static_cast<double>(derived);
}
BENCHMARK(ConsolidateBrain)->Unit(benchmark::kMillisecond);

void PairsAtLeast(benchmark::State& state) {
  std::vector<std::vector<float>> vectors;
  for (const MemoryRecord& m : make_memories()) vectors.push_back(embed_text_deterministic(m.text));
  std::size_t pairs = 0;
  for (auto _ : state) pairs = pairs_at_least(vectors, kSimilarToLow).size();
  state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(PairsAtLeast)->Unit(benchmark::kMillisecond);

void Entities(benchmark::State& state) {
  const std::vector<MemoryRecord> memories = make_memories();
  std::size_t entities = 0;
  for (auto _ : state) {
    entities = 0;
    for (const MemoryRecord& m : memories) entities += memory_entities(m).size();
  }
  state.counters["entities"] = static_cast<double>(entities);
}
BENCHMARK(Entities)->Unit(benchmark::kMillisecond);

}  // namespace
