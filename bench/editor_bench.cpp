// Random one-character inserts into a 10 MB text: the editor's rope alone,
// the rope with a snapshot kept before every insert (as the editor view hands
// a version to its highlight and language-server threads), the editor buffer
// with its undo history, and libstdc++'s crope doing the same in the same run
// for comparison. The goal is at most 2 us per insert.
#include <benchmark/benchmark.h>
#include <ext/rope>

#include <random>
#include <string>

#include "base/rope.hpp"
#include "editor/buffer.hpp"

namespace {

constexpr std::size_t kTenMegabytes = 10 * 1024 * 1024;

std::string ten_megabytes_of_code() {
  std::string line = "    let value = compute(alpha, beta) + 42; // a comment\n";
  std::string text;
  text.reserve(kTenMegabytes + line.size());
  while (text.size() < kTenMegabytes) text += line;
  return text;
}

const std::string& source_text() {
  static const std::string text = ten_megabytes_of_code();
  return text;
}

void BM_RopeRandomInsert(benchmark::State& state) {
  mossvane::Rope rope(source_text());
  std::mt19937_64 rng(7);
  for (auto _ : state) {
    rope.insert(rng() % (rope.len_chars() + 1), "x");
  }
  benchmark::DoNotOptimize(rope.len_chars());
}
BENCHMARK(BM_RopeRandomInsert);

void BM_RopeRandomInsertKeepingSnapshots(benchmark::State& state) {
  mossvane::Rope rope(source_text());
  mossvane::Rope snapshot;
  std::mt19937_64 rng(7);
  for (auto _ : state) {
    snapshot = rope;  // the previous snapshot is released here
    rope.insert(rng() % (rope.len_chars() + 1), "x");
  }
  benchmark::DoNotOptimize(snapshot.len_chars());
}
BENCHMARK(BM_RopeRandomInsertKeepingSnapshots);

void BM_EditorBufferRandomInsert(benchmark::State& state) {
  mossvane::editor::EditorBuffer buffer;
  mossvane::editor::replace_buffer_text(buffer, source_text());
  std::mt19937_64 rng(7);
  for (auto _ : state) {
    mossvane::editor::insert_text(buffer, rng() % (buffer.text.len_chars() + 1), "x");
  }
  benchmark::DoNotOptimize(buffer.version);
}
BENCHMARK(BM_EditorBufferRandomInsert);

void BM_CropeRandomInsert(benchmark::State& state) {
  __gnu_cxx::crope rope(source_text().c_str());
  std::mt19937_64 rng(7);
  for (auto _ : state) {
    rope.insert(rng() % (rope.size() + 1), 'x');
  }
  benchmark::DoNotOptimize(rope.size());
}
BENCHMARK(BM_CropeRandomInsert);

void BM_CropeRandomInsertKeepingSnapshots(benchmark::State& state) {
  __gnu_cxx::crope rope(source_text().c_str());
  __gnu_cxx::crope snapshot;
  std::mt19937_64 rng(7);
  for (auto _ : state) {
    snapshot = rope;
    rope.insert(rng() % (rope.size() + 1), 'x');
  }
  benchmark::DoNotOptimize(snapshot.size());
}
BENCHMARK(BM_CropeRandomInsertKeepingSnapshots);

}  // namespace
