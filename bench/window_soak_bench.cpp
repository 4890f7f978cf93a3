// The window after a long stretch of use: the real program under a virtual
// X server on a small git project and a local model on the scripted
// server, driven round after round through prompts, every sidebar tab, the
// memory centre's map and 3D view, Settings, the terminal and the mission
// board (bench/window_soak_script.sh), then left alone for a minute.
// Reports the memory half-way and at the end of the use (each the median
// of five rounds) and its growth between the two (goal: at most 5 %), and
// the frames drawn and the share
// of a core used over the last 10 s of rest (goal: under 1 %). The growth
// is judged on the anonymous part (the process's own memory): the resident
// size also counts the program's and the libraries' pages, which a busy
// machine takes back and reads in again.
// MOSSVANE_SOAK_MINUTES sets the minutes of use (default 20).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/process.hpp"
#include "base/time.hpp"
#include "brain/quest_store.hpp"
#include "file_contents.hpp"
#include "git_repo.hpp"
#include "memory/store.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"
#include "window_bench_run.hpp"

namespace {

using namespace mossvane;
namespace fs = std::filesystem;

MemoryRecord soak_memory(std::string id, MemoryKind kind, std::string text) {
  MemoryRecord m;
  m.id = std::move(id);
  m.kind = kind;
  m.text = m.summary = std::move(text);
  m.created_at = m.updated_at = m.valid_from = "2026-01-01T00:00:00.000Z";
  m.recall_count = 1;
  return m;
}

struct Sample {
  double seconds = 0, rss_kb = 0, anon_kb = 0, threads = 0;
};

int soak_minutes() {
  const char* set = std::getenv("MOSSVANE_SOAK_MINUTES");
  const int minutes = set != nullptr ? std::atoi(set) : 20;
  return minutes > 0 ? minutes : 20;
}

void BM_WindowSoak(benchmark::State& state) {
  const int minutes = soak_minutes();
  testing::ScriptedModelServer server;
  server.set_models({"scripted"});
  // More replies than the rounds can use: each exchange takes the reply and
  // whatever wrap-up the run asks for after it.
  for (int i = 0; i < 40 * minutes; ++i) {
    server.push(testing::ChatStream().text("Hello ").text("there.").finish("stop").done());
  }

  testing::GitTestRepo ws;
  ws.write("README.md", "# Notes\n\nA small project for the soak.\n");
  for (int i = 0; i < 8; ++i) ws.write("src/module" + std::to_string(i) + ".py", "def f():\n    return 1\n");
  ws.git({"add", "."});
  ws.git({"commit", "-q", "-m", "The project"});
  (void)save_project_memories(ws.path(), {soak_memory("lesson1", MemoryKind::Lesson, "Run the linter first"),
                                          soak_memory("handoff1", MemoryKind::Handoff, "Pick up the notes"),
                                          soak_memory("fact1", MemoryKind::Fact, "CI has two cores")});
  Quest quest;
  quest.id = "qst_login";
  quest.name = "Fix the login form";
  quest.description = "Fix the login form validation";
  quest.created_at = now_rfc3339();
  QuestStoreFile store;
  store.quests = {quest};
  (void)save_quest_store(ws.path(), store);

  testing::TempDir dir;
  const fs::path out = dir / "out";
  for (const char* d : {"home", "config/mossvane", "data", "out"}) fs::create_directories(dir / d);
  std::ofstream(dir / "config" / "mossvane" / "settings.json") << R"({"onboarding_done": true})";
  const Json account = {{"id", "local-1"},
                        {"provider", "ollama"},
                        {"mode", "Local"},
                        {"label", "Local"},
                        {"base_url", server.chat_base_url()},
                        {"models", {"scripted"}},
                        {"default_model", "scripted"},
                        {"enabled", true}};
  std::ofstream(dir / "config" / "mossvane" / "accounts.json") << Json{{"accounts", {account}}}.dump();
  std::ofstream(dir / "config" / "mossvane" / "selected-account.txt") << "local-1\tscripted";

  std::vector<Sample> samples;
  int idle_frames = 0;
  double idle_ticks = 0, ticks_per_second = 100;
  for (auto _ : state) {
    const ProcessLaunch launch = window_bench_launch(
        "window_soak_script.sh", {ws.path().string(), out.string(), std::to_string(minutes)}, dir.path());
    RunOptions options;
    options.timeout = std::chrono::minutes(minutes + 5);
    auto ran = run_process(launch, options);
    if (!ran || ran->timed_out || ran->status.exit_code != 0) {
      std::cerr << (ran ? ran->stderr_bytes : ran.error().text())
                << mossvane::testing::file_contents(out / "app.log");
      state.SkipWithError("the soak script did not finish");
      return;
    }
    std::istringstream lines(mossvane::testing::file_contents(out / "memory.txt"));
    Sample s;
    while (lines >> s.seconds >> s.rss_kb >> s.anon_kb >> s.threads) samples.push_back(s);
    std::istringstream(mossvane::testing::file_contents(out / "idle.txt")) >> idle_frames >> idle_ticks >>
        ticks_per_second;
  }
  if (samples.size() < 3) {
    state.SkipWithError("too few rounds of use were recorded");
    return;
  }
  // Half-way through the use, and at its end (the last sample is taken
  // after the rest): each the median of five rounds, by anonymous memory.
  // One round alone can fall between the allocator handing pages back and
  // taking them again (a 3 MB dip every few rounds), and a growth judged on
  // such a dip reads as several per cent where there is none.
  auto median_of = [&](std::size_t from, std::size_t to) {
    std::vector<Sample> part(samples.begin() + static_cast<std::ptrdiff_t>(from),
                             samples.begin() + static_cast<std::ptrdiff_t>(to));
    std::sort(part.begin(), part.end(), [](const Sample& a, const Sample& b) { return a.anon_kb < b.anon_kb; });
    return part[part.size() / 2];
  };
  const double half = minutes * 60.0 / 2;
  std::size_t at_half = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].seconds <= half) at_half = i;
  }
  const std::size_t span = std::min<std::size_t>(5, samples.size() / 2);
  const std::size_t mid_from = at_half >= span / 2 ? at_half - span / 2 : 0;
  const Sample mid = median_of(mid_from, std::min(samples.size(), mid_from + span));
  const Sample last = median_of(samples.size() - span, samples.size());
  const double growth = (last.anon_kb - mid.anon_kb) * 100.0 / mid.anon_kb;
  const double rss_growth = (last.rss_kb - mid.rss_kb) * 100.0 / mid.rss_kb;
  const double cpu = idle_ticks * 100.0 / (10.0 * ticks_per_second);
  state.counters["rounds"] = static_cast<double>(samples.size() - 1);
  state.counters["mid_rss_MB"] = mid.rss_kb / 1024.0;
  state.counters["end_rss_MB"] = last.rss_kb / 1024.0;
  state.counters["mid_anon_MB"] = mid.anon_kb / 1024.0;
  state.counters["end_anon_MB"] = last.anon_kb / 1024.0;
  state.counters["anon_growth_pct"] = growth;
  state.counters["rss_growth_pct"] = rss_growth;
  state.counters["end_threads"] = last.threads;
  state.counters["rest_frames_10s"] = idle_frames;
  state.counters["rest_cpu_pct"] = cpu;
  std::printf("--- after each round (seconds, resident KB, anonymous KB, threads)\n%s",
              mossvane::testing::file_contents(out / "memory.txt").c_str());
  std::printf("\n%-66s %10s %8s\n", "soak", "measured", "goal");
  std::printf("%-66s %9.1f%% %6s5%% %s\n",
              ("anonymous memory growth, middle to end (" + std::to_string(minutes) + " minutes of use)").c_str(),
              growth, "<=", growth <= 5.0 ? "met" : "MISSED");
  std::printf("  (anonymous %.1f -> %.1f MB; resident %.0f -> %.0f MB)\n", mid.anon_kb / 1024.0,
              last.anon_kb / 1024.0, mid.rss_kb / 1024.0, last.rss_kb / 1024.0);
  std::printf("%-66s %9.1f%% %6s1%% %s\n", "CPU over the last 10 s of rest, share of a core", cpu, "<",
              cpu < 1.0 ? "met" : "MISSED");
  std::printf("  (%d frames drawn in those 10 s)\n", idle_frames);
}
BENCHMARK(BM_WindowSoak)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
