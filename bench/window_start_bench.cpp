// The window's start-up: the real program under a virtual X server on a
// fresh profile (no settings, as a new user's first start) and a small git
// project, timed from the program's start to its first frame (the splash)
// and to the first frame of the application's chrome, read from the
// program's probe file. Reports the median of a few starts beside the goal
// (at most 0.5 s from the splash to the chrome) and the memory once the
// window fell quiet (its anonymous part beside the window memory
// benchmark's start-up goal).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "file_contents.hpp"
#include "git_repo.hpp"
#include "temp_dir.hpp"
#include "window_bench_run.hpp"

namespace {

using namespace mossvane;
namespace fs = std::filesystem;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_WindowStart(benchmark::State& state) {
  testing::GitTestRepo ws;
  ws.write("README.md", "# Notes\n\nA small project for the start-up benchmark.\n");
  for (int i = 0; i < 8; ++i) ws.write("src/module" + std::to_string(i) + ".py", "def f():\n    return 1\n");
  ws.git({"add", "."});
  ws.git({"commit", "-q", "-m", "The project"});
  std::vector<double> splash, chrome, anon, rss;
  for (auto _ : state) {
    // A fresh profile each start: nothing cached from the last.
    testing::TempDir dir;
    const fs::path out = dir / "out";
    for (const char* d : {"home", "config", "data", "out"}) fs::create_directories(dir / d);
    if (!run_window_bench("window_start_script.sh", {ws.path().string(), out.string()}, dir.path(), out,
                          std::chrono::seconds(120))) {
      state.SkipWithError("the window script did not finish");
      return;
    }
    std::istringstream line(mossvane::testing::file_contents(out / "start.txt"));
    double s = 0, c = 0, r = 0, a = 0;
    if (!(line >> s >> c >> r >> a)) {
      state.SkipWithError("the script wrote no start-up figures");
      return;
    }
    splash.push_back(s);
    chrome.push_back(c);
    rss.push_back(r / 1024.0);
    anon.push_back(a / 1024.0);
  }
  const double to_chrome = median(chrome) - median(splash);
  state.counters["splash_ms"] = median(splash);
  state.counters["chrome_ms"] = median(chrome);
  state.counters["splash_to_chrome_ms"] = to_chrome;
  state.counters["startup_rss_MB"] = median(rss);
  state.counters["startup_anon_MB"] = median(anon);
  std::printf(
      "goals: splash to drawn chrome <= 500 ms (%.0f ms; %.0f ms from the program's start), "
      "anonymous memory after start-up <= 63 MB (%.0f MB)\n",
      to_chrome, median(chrome), median(anon));
}
BENCHMARK(BM_WindowStart)->Iterations(5)->Unit(benchmark::kSecond);

}  // namespace
