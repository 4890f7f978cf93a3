// The window's memory: the real program under a virtual X server on a
// fresh profile and a small git project, after start-up and after every
// sidebar tab has been opened once. Reports the resident memory, its
// anonymous part (the process's own, without the mapped program and
// libraries) and the thread count, and judges the anonymous part against
// its goals: at most 50 MB after start-up and 55 MB after every tab. The
// largest mappings and the threads by name are printed for where it goes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "base/process.hpp"
#include "file_contents.hpp"
#include "git_repo.hpp"
#include "temp_dir.hpp"
#include "window_bench_run.hpp"

namespace {

using namespace mossvane;
namespace fs = std::filesystem;

struct Stage {
  double rss_kb = 0, anon_kb = 0, threads = 0;
};

void BM_WindowMemory(benchmark::State& state) {
  testing::GitTestRepo ws;
  ws.write("README.md", "# Notes\n\nA small project for the memory benchmark.\n");
  for (int i = 0; i < 8; ++i) ws.write("src/module" + std::to_string(i) + ".py", "def f():\n    return 1\n");
  ws.git({"add", "."});
  ws.git({"commit", "-q", "-m", "The project"});
  testing::TempDir dir;
  const fs::path out = dir / "out";
  for (const char* d : {"home", "config/mossvane", "data", "out"}) fs::create_directories(dir / d);
  std::ofstream(dir / "config" / "mossvane" / "settings.json") << R"({"onboarding_done": true})";

  std::map<std::string, Stage> stages;
  for (auto _ : state) {
    if (!run_window_bench("window_memory_script.sh", {ws.path().string(), out.string()}, dir.path(), out,
                          std::chrono::seconds(240))) {
      state.SkipWithError("the window script did not finish");
      return;
    }
    std::istringstream lines(mossvane::testing::file_contents(out / "memory.txt"));
    std::string name;
    Stage s;
    while (lines >> name >> s.rss_kb >> s.anon_kb >> s.threads) stages[name] = s;
  }
  for (const auto& [name, s] : stages) {
    state.counters[name + "_rss_MB"] = s.rss_kb / 1024.0;
    state.counters[name + "_anon_MB"] = s.anon_kb / 1024.0;
    state.counters[name + "_threads"] = s.threads;
  }
  for (const char* stage : {"startup", "tabs"}) {
    std::printf("--- %s: largest mappings (rss KB, anonymous KB, name)\n%s", stage,
                mossvane::testing::file_contents(out / (std::string("smaps-") + stage + ".txt")).c_str());
    std::printf("--- %s: threads by name\n%s", stage,
                mossvane::testing::file_contents(out / (std::string("threads-") + stage + ".txt")).c_str());
  }
  const auto judge = [&](const char* label, const char* stage, double goal_mb) {
    const auto it = stages.find(stage);
    if (it == stages.end()) {
      std::printf("%-40s %10s %10s\n", label, "-", "-");
      return;
    }
    const double mb = it->second.anon_kb / 1024.0;
    std::printf("%-40s %8.1fMB %7s%.0fMB %s\n", label, mb, "<=", goal_mb, mb <= goal_mb ? "met" : "MISSED");
  };
  std::printf("\n%-40s %10s %10s\n", "anonymous memory", "measured", "goal");
  judge("after start-up", "startup", 50);
  judge("after every sidebar tab opened once", "tabs", 55);
}
BENCHMARK(BM_WindowMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
