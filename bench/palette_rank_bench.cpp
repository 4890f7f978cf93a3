// The file finder's ranking per keystroke over 20,000 repository-like
// paths, the queries typed a key at a time, beside two references measured
// in the same run: the ranking as its rules read (every path lowered and
// compacted per keystroke, a full sort) and fuzzysort (node, pinned in
// third_party/bench-peers) over the same paths and keystrokes. The goal is
// at most 0.4x the plain reading and under 2 ms per keystroke.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/uuid.hpp"
#include "bench_ratios.hpp"
#include "checkout_paths.hpp"
#include "command_palette/file_rank.hpp"
#include "command_palette/rank_reference_test_support.hpp"

namespace {

using namespace mossvane;

constexpr std::size_t kPaths = 20'000;
constexpr double kGoalMs = 2.0;

const std::vector<FileIndexEntry>& files() {
  static const std::vector<FileIndexEntry> f = testing::generated_repository(kPaths);
  return f;
}
const std::vector<std::string>& keys() {
  static const std::vector<std::string> k = testing::keystrokes();
  return k;
}
// A few recently opened files, as a session has.
const std::vector<std::string>& recents() {
  static const std::vector<std::string> r = [] {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < 20; ++i) out.push_back(files()[i * 997].abs_path.string());
    return out;
  }();
  return r;
}

void BM_PaletteRankKeystroke(benchmark::State& state) {
  PaletteState palette;
  toggle_file_finder(palette,
                     PaletteIndexCopy{make_file_index_list(files()), recents(), 1, false, std::nullopt});
  std::size_t i = 0;
  for (auto _ : state) {
    palette.query = keys()[i++ % keys().size()];
    rank_palette_files(palette);
    benchmark::DoNotOptimize(palette.file_entries.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_PaletteRankKeystroke)->Unit(benchmark::kMillisecond);

// The first key of a query: nothing to narrow from, the whole index scored.
void BM_PaletteRankFirstKey(benchmark::State& state) {
  PaletteState palette;
  toggle_file_finder(palette,
                     PaletteIndexCopy{make_file_index_list(files()), recents(), 1, false, std::nullopt});
  static const char* const kFirst[] = {"m", "s", "r", "a", "c", "z", "t", "p"};
  std::size_t i = 0;
  for (auto _ : state) {
    palette.query = kFirst[i++ % 8];
    rank_palette_files(palette);
    benchmark::DoNotOptimize(palette.file_entries.data());
  }
}
BENCHMARK(BM_PaletteRankFirstKey)->Unit(benchmark::kMillisecond);

void BM_PaletteRankLiteral(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    auto entries = testing::literal_palette_ranking(files(), recents(), keys()[i++ % keys().size()]);
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_PaletteRankLiteral)->Unit(benchmark::kMillisecond);

// fuzzysort's seconds per keystroke, or none when node or the package is
// missing.
std::optional<double> fuzzysort_reference() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("mossvane-rank-" + new_uuid_v4());
  fs::create_directories(dir);
  {
    std::ofstream paths(dir / "paths.txt");
    for (const FileIndexEntry& e : files()) paths << e.rel_path << '\n';
    std::ofstream typed(dir / "keys.txt");
    for (const std::string& k : keys()) typed << k << '\n';
  }
  const fs::path script = testing::source_dir() / "bench" / "palette_fuzzysort.mjs";
  const std::string command = "node '" + script.string() + "' '" + (dir / "paths.txt").string() + "' '" +
                              (dir / "keys.txt").string() + "' 2";
  std::optional<double> seconds;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    if (::pclose(pipe) == 0) {
      auto parsed = parse_json(output);
      if (parsed && parsed->is_object() && parsed->contains("seconds_per_keystroke"))
        seconds = (*parsed)["seconds_per_keystroke"].get<double>();
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  using mossvane::bench::Ratio;
  if (auto seconds = fuzzysort_reference()) mossvane::bench::record_time("JS_FuzzysortKeystroke", *seconds);
  const int rc = mossvane::bench::run_with_ratios(
      argc, argv,
      {Ratio{"file ranking per keystroke, over the rules read literally", "BM_PaletteRankKeystroke",
             "BM_PaletteRankLiteral", 0.4},
       Ratio{"file ranking per keystroke, over fuzzysort (node)", "BM_PaletteRankKeystroke",
             "JS_FuzzysortKeystroke", 1.0, false, /*judged=*/false}});
  const auto& times = mossvane::bench::bench_times();
  if (auto it = times.find("BM_PaletteRankKeystroke"); it != times.end()) {
    const double ms = it->second * 1e3;
    std::printf("%-66s %10.3fms %12s %9s %s%.2fms %s\n", "file ranking per keystroke (20,000 paths)", ms, "",
                "", "<=", kGoalMs, ms <= kGoalMs ? "met" : "MISSED");
  }
  return rc;
}
