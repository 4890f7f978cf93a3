// The Explorer and the Search tab on a generated tree of about 100,000
// entries (100 folders of 10 folders of 99 small text files), every folder
// expanded: rebuilding the tree's rows from cached listings (goal: under
// 30 ms), a steady frame's logic, the status letters' fingerprint and the
// row cache's key check (goal: under 1 ms), and a search without hits over
// the same tree beside `grep -rniF` run on it (goal: at most 2x).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "bench_ratios.hpp"
#include "file_tree/file_tree.hpp"
#include "search_tab/search_tab.hpp"

namespace {

using namespace mossvane;
namespace fs = std::filesystem;

// Measures the Explorer's row building and the workspace search on files that tree() writes to the
// temporary folder and keeps between runs. expanded_tree() returns a state that has already been
// through one file_tree_rows call, so the first reading of the folders stays out of the timing.
// One tree benchmark then changes the cache key in each iteration, while the other keeps its
// inputs the same. The two search benchmarks look for the same pattern in the same folder.
constexpr const char* kNoHits = "zzqx_nowhere_to_be_found";

// Builds the folder on the first call in a process and returns the same path afterwards. The
// marker file is written last, so a tree left half made has none and is removed and built again. A
// finished tree is reused as it is: after changing the layout or the file text, delete the folder,
// or the old files are measured. It holds 100 * 10 * 99 = 99,000 text files in 1,100 folders.
const fs::path& tree() {
  static const fs::path root = [] {
    const fs::path dir = fs::temp_directory_path() / "mossvane-file-tree-bench";
    const fs::path done = dir / ".generated";
    if (fs::exists(done)) return dir;
    fs::remove_all(dir);
    for (int a = 0; a < 100; ++a) {
      for (int b = 0; b < 10; ++b) {
        const fs::path folder = dir / ("area_" + std::to_string(a)) / ("part_" + std::to_string(b));
        fs::create_directories(folder);
        for (int f = 0; f < 99; ++f) {
          std::ofstream(folder / ("file_" + std::to_string(f) + ".txt"))
              << "line one of an ordinary file " << f << "\nanother line with some words in it\n";
        }
      }
    }
    std::ofstream(done) << "ok";
    return dir;
  }();
  return root;
}

// Every folder expanded and every listing read once.
FileTreeState expanded_tree() {
  FileTreeState state;
  state.root = tree();
  state.show_all_rows = true;
  for (const auto& entry : fs::recursive_directory_iterator(tree())) {
    if (entry.is_directory()) state.expanded.insert(entry.path());
  }
  (void)file_tree_rows(state, {});
  return state;
}

GitStatusSnapshot some_changes() {
  GitStatusSnapshot snapshot;
  snapshot.repo_root = tree();
  for (int i = 0; i < 200; ++i) {
    // The two remainders do not repeat as a pair within 200 steps, so these are 200 different
    // files, two in each area: i = 99 gives file_0 in area_99 and i = 199 gives file_1 there.
    snapshot.unstaged.push_back(
        {"area_" + std::to_string(i % 100) + "/part_1/file_" + std::to_string(i % 99) + ".txt",
         {},
         {},
         {},
         '.',
         'M'});
  }
  snapshot.ignored = {"area_99/"};
  return snapshot;
}

void BM_TreeRowsRebuiltFromCachedListings(benchmark::State& state) {
  FileTreeState tree_state = expanded_tree();
  const StatusLetters letters = build_status_letters(nullptr, tree());
  std::size_t rows = 0;
  for (auto _ : state) {
    ++tree_state.generation;  // the key changes: the rows are rebuilt
    const TreeFrame frame = file_tree_rows(tree_state, letters);
    rows = frame.rows->size();
    benchmark::DoNotOptimize(frame);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["cached_dirs"] = static_cast<double>(tree_state.dir_cache.size());
}
BENCHMARK(BM_TreeRowsRebuiltFromCachedListings)->Unit(benchmark::kMillisecond);

void BM_TreeSteadyFrameLogic(benchmark::State& state) {
  FileTreeState tree_state = expanded_tree();
  const GitStatusSnapshot snapshot = some_changes();
  (void)file_tree_rows(tree_state, build_status_letters(&snapshot, tree()));
  for (auto _ : state) {
    // Built again from the same snapshot each time, so making the letters is part of the timed
    // work while the inputs match the call before the loop.
    const StatusLetters letters = build_status_letters(&snapshot, tree());
    const TreeFrame frame = file_tree_rows(tree_state, letters);
    benchmark::DoNotOptimize(frame);
  }
  // This total belongs to the state and not to the loop; a value that rises with the iteration
  // count would mean the row cache is being missed.
  state.counters["rebuilds"] = static_cast<double>(tree_state.stats.rebuilds);
}
BENCHMARK(BM_TreeSteadyFrameLogic)->Unit(benchmark::kMicrosecond);

void BM_SearchWithoutHits(benchmark::State& state) {
  std::size_t hits = 0;
  for (auto _ : state) {
    const SearchResult result = run_workspace_search(kNoHits, tree());
    hits = result.hits.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_SearchWithoutHits)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GrepWithoutHits(benchmark::State& state) {
  ProcessLaunch launch;
  launch.program = "grep";
  launch.args = {"-rniF", kNoHits, "."};
  launch.working_dir = tree();
  for (auto _ : state) {
    auto child = ChildProcess::spawn(launch);
    if (!child) {
      state.SkipWithError("grep could not start");
      return;
    }
    auto result = child->collect(RunOptions{});
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_GrepWithoutHits)->Unit(benchmark::kMillisecond)->Iterations(3);

void print_limit(const char* label, const char* name, double limit_ms) {
  const auto& times = bench::bench_times();
  const auto found = times.find(name);
  if (found == times.end()) {
    std::printf("%-66s %12s\n", label, "-");
    return;
  }
  // Recorded times are in seconds: 0.012 becomes 12.000 ms, which meets a limit of 30. The
  // comparison is strict, so a time equal to the limit counts as missed.
  const double ms = found->second * 1e3;
  std::printf("%-66s %10.3fms %10.3fms %s\n", label, ms, limit_ms, ms < limit_ms ? "met" : "MISSED");
}

}  // namespace

// tree() runs first because BM_SearchWithoutHits calls it inside its timed loop, where writing
// 99,000 files would count as search time. The limits come after the run because they read the
// times it recorded, and a missed one leaves the exit code unchanged.
int main(int argc, char** argv) {
  (void)tree();
  const int rc = bench::run_with_ratios(
      argc, argv, {{"search without hits / grep -rniF", "BM_SearchWithoutHits", "BM_GrepWithoutHits", 2.0}});
  std::printf("\n%-66s %12s %12s\n", "limit", "measured", "limit");
  print_limit("rows rebuilt from cached listings (100,000 entries)", "BM_TreeRowsRebuiltFromCachedListings",
              30.0);
  print_limit("steady frame: letters, fingerprint, key check", "BM_TreeSteadyFrameLogic", 1.0);
  std::fflush(stdout);
  return rc;
}
