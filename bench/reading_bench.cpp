// The workspace search tools on a large tree, each beside the same work done
// by the usual command-line tools on the same tree, single-threaded:
// - Grep on one thread (content mode with a rare pattern, count mode with a
//   common one) beside `rg -j1 --no-ignore --hidden` with the walk's skipped
//   folders excluded;
// - Grep on its default threads beside `rg` on its default threads;
// - the workspace walk beside `find` with the same folders pruned.
// The tree is generated once, deterministically (about 15,000 source-like
// files in nested folders plus skipped dependency and build folders), so
// the numbers do not depend on what happens to be installed. Each row
// runs ours and the other tool in turn (process start and output included
// for the tool), nine times each after one warm run of each, and reports
// the median of each side and their ratio (ours / theirs; below 1 means
// faster): on a shared machine five runs let one burst of load move the
// median.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "bench_ratios.hpp"
#include "tools/context.hpp"
#include "tools/files/reading_tools.hpp"
#include "tools/search/walk.hpp"

namespace {

using namespace mossvane;
namespace fs = std::filesystem;

constexpr int kFiles = 15'000;

std::string source_file(std::mt19937& rng, int index) {
  static const char* const kLines[] = {
      "    return value;",
      "    if (count > limit) {",
      "    }",
      "static int helper_%d(const char* name, size_t len) {",
      "  for (size_t i = 0; i < len; ++i) total += name[i];",
      "// Keeps the buffer aligned for the fast path.",
      "#include <stdio.h>",
      "struct record_%d { int id; const char* label; };",
      "    printf(\"%s: %d\\n\", label, value);",
      "  const char* msg = \"caf\xC3\xA9 na\xC3\xAFve \xCE\xB1\xCE\xB2\xCE\xB3\";",
      "",
      "}",
  };
  std::string text;
  const int lines = 80 + static_cast<int>(rng() % 240);
  for (int l = 0; l < lines; ++l) {
    std::string line = kLines[rng() % (sizeof(kLines) / sizeof(kLines[0]))];
    const std::size_t at = line.find("%d");
    if (at != std::string::npos) line.replace(at, 2, std::to_string(rng() % 10000));
    text += line;
    text += '\n';
  }
  // A rare identifier in about one file of 300.
  if (index % 300 == 17) text += "void frobnicate_" + std::to_string(index) + "(void);\n";
  return text;
}

const fs::path& tree() {
  static const fs::path root = [] {
    const char* tmp = std::getenv("TMPDIR");
    fs::path dir = fs::path(tmp != nullptr ? tmp : "/tmp") / "mossvane-reading-bench-tree-v1";
    const fs::path done = dir / ".complete";
    if (fs::exists(done)) return dir;
    fs::remove_all(dir);
    std::mt19937 rng(12345);
    for (int i = 0; i < kFiles; ++i) {
      const fs::path folder = dir / ("mod" + std::to_string(i % 40)) /
                              ("sub" + std::to_string((i / 40) % 25)) /
                              ("leaf" + std::to_string((i / 1000) % 3));
      fs::create_directories(folder);
      std::ofstream(folder / ("file" + std::to_string(i) + ".c")) << source_file(rng, i);
    }
    // Folders the walk never enters (and the other tools are told to skip).
    for (const char* skipped : {"node_modules/pkg", "target/debug", ".git/objects", "build/.cache"}) {
      fs::create_directories(dir / skipped);
      for (int i = 0; i < 500; ++i)
        std::ofstream(dir / skipped / ("x" + std::to_string(i) + ".js")) << "return 1;\n";
    }
    std::ofstream(done) << "ok";
    return dir;
  }();
  return root;
}

// One run of the other tool in the tree, process start and output
// included; -1 when it failed.
double run_external_once_ms(const std::string& program, const std::vector<std::string>& args) {
  ProcessLaunch launch;
  launch.program = program;
  launch.args = args;
  launch.working_dir = tree();
  const auto start = std::chrono::steady_clock::now();
  auto child = ChildProcess::spawn(launch);
  if (!child) return -1;
  auto result = child->collect(RunOptions{});
  const auto end = std::chrono::steady_clock::now();
  if (result.status.exit_code > 1) return -1;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n == 0) return 0;
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<std::string> rg_args(std::vector<std::string> extra) {
  std::vector<std::string> args = {"-j1", "--no-ignore", "--hidden", "--no-config"};
  for (auto name : skipped_dir_names()) args.push_back("--glob=!" + std::string(name) + "/");
  for (auto& e : extra) args.push_back(std::move(e));
  return args;
}

std::vector<std::string> find_args() {
  std::vector<std::string> args = {".", "-mindepth", "1", "-type", "d", "("};
  bool first = true;
  for (auto name : skipped_dir_names()) {
    if (!first) args.push_back("-o");
    first = false;
    args.push_back("-name");
    args.push_back(std::string(name));
  }
  for (const char* a : {")", "-prune", "-o", "-type", "f", "-print"}) args.push_back(a);
  return args;
}

// Runs `body` in the benchmark loop with one run of the other tool after
// each of ours, then reports the median of each side by side: on a busy
// machine, runs that alternate meet the same load, and the median leaves
// out the run that met a burst. Both get one untimed run first, so neither
// pays for a cold page cache the other then finds warm.
template <class Body>
void compare(benchmark::State& state, const std::string& row, Body&& body, const std::string& program,
             const std::vector<std::string>& args) {
  body();
  bool theirs_failed = run_external_once_ms(program, args) < 0;
  std::vector<double> ours;
  std::vector<double> theirs;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    body();
    ours.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    state.PauseTiming();
    const double other = run_external_once_ms(program, args);
    if (other < 0) theirs_failed = true;
    theirs.push_back(other);
    state.ResumeTiming();
  }
  const double ours_ms = median_of(ours);
  const double theirs_ms = theirs_failed ? -1 : median_of(theirs);
  state.counters["ours_ms"] = ours_ms;
  state.counters[program + "_ms"] = theirs_ms;
  state.counters["ratio"] = theirs_ms > 0 ? ours_ms / theirs_ms : 0;
  mossvane::bench::record_time(row + ":ours", ours_ms / 1e3);
  if (theirs_ms > 0) mossvane::bench::record_time(row + ":" + program, theirs_ms / 1e3);
}

void BM_GrepContentRare(benchmark::State& state) {
  const ToolContext context = headless_tool_context(tree(), kSandboxAdvisory);
  const Json args = {{"pattern", "frobnicate_\\d+"}};
  std::size_t size = 0;
  compare(
      state, "BM_GrepContentRare",
      [&] {
        auto r = grep_with_threads(args, context, 1);
        size = r.text.size();
        benchmark::DoNotOptimize(r);
      },
      "rg", rg_args({"-n", "frobnicate_\\d+", "."}));
  state.counters["answer_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_GrepContentRare)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_GrepCountCommon(benchmark::State& state) {
  const ToolContext context = headless_tool_context(tree(), kSandboxAdvisory);
  const Json args = {{"pattern", "return\\s+\\w+"}, {"output_mode", "count"}};
  compare(
      state, "BM_GrepCountCommon", [&] { benchmark::DoNotOptimize(grep_with_threads(args, context, 1)); }, "rg",
      rg_args({"-c", "return\\s+\\w+", "."}));
}
BENCHMARK(BM_GrepCountCommon)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_GrepCountLiteral(benchmark::State& state) {
  const ToolContext context = headless_tool_context(tree(), kSandboxAdvisory);
  const Json args = {{"pattern", "printf"}, {"output_mode", "count"}};
  compare(
      state, "BM_GrepCountLiteral", [&] { benchmark::DoNotOptimize(grep_with_threads(args, context, 1)); }, "rg",
      rg_args({"-c", "printf", "."}));
}
BENCHMARK(BM_GrepCountLiteral)->Unit(benchmark::kMillisecond)->Iterations(9);

// Both on their default threads.
void BM_GrepCountCommonThreads(benchmark::State& state) {
  const ToolContext context = headless_tool_context(tree(), kSandboxAdvisory);
  const Json args = {{"pattern", "return\\s+\\w+"}, {"output_mode", "count"}};
  std::vector<std::string> rg = rg_args({"-c", "return\\s+\\w+", "."});
  rg.erase(rg.begin());  // no -j1
  compare(
      state, "BM_GrepCountCommonThreads", [&] { benchmark::DoNotOptimize(grep_tool(args, context)); }, "rg", rg);
  state.counters["threads"] = static_cast<double>(grep_default_threads());
}
BENCHMARK(BM_GrepCountCommonThreads)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();

void BM_Walk(benchmark::State& state) {
  std::size_t files = 0;
  compare(
      state, "BM_Walk",
      [&] {
        auto walk = walk_workspace_files(tree(), tree(), kWalkCapSearch);
        files = walk.entries.size();
        benchmark::DoNotOptimize(walk);
      },
      "find", find_args());
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_Walk)->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace

int main(int argc, char** argv) {
  using mossvane::bench::Ratio;
  Ratio walk{"workspace walk / find", "BM_Walk:ours", "BM_Walk:find"};
  walk.judged = false;
  return mossvane::bench::run_with_ratios(
      argc, argv,
      {Ratio{"Grep content, rare pattern, one thread / rg -j1", "BM_GrepContentRare:ours", "BM_GrepContentRare:rg",
             1.0},
       Ratio{"Grep count, common pattern, one thread / rg -j1", "BM_GrepCountCommon:ours", "BM_GrepCountCommon:rg",
             1.0},
       Ratio{"Grep count, literal, one thread / rg -j1", "BM_GrepCountLiteral:ours", "BM_GrepCountLiteral:rg", 1.0},
       Ratio{"Grep count, common pattern, default threads / rg", "BM_GrepCountCommonThreads:ours",
             "BM_GrepCountCommonThreads:rg", 1.0},
       walk});
}
