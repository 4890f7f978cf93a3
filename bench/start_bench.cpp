// Start-up: `mossvane-headless run` started as a process on a small
// temporary workspace (a project guide, a few source files, a git
// repository) against the scripted model server, timed from the spawn to
// the model request arriving at the server. The run goes through the real
// run start (system prompt, guides, brief) before that request leaves.
// The time is printed beside the goal of 100 ms, with the program's bare
// start (library loading and nothing else) for scale.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "base/process.hpp"
#include "bench_ratios.hpp"
#include "git_repo.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"

namespace {

using namespace mossvane;
using testing::ChatStream;
using testing::ScriptedModelServer;

void fill_workspace(const testing::GitTestRepo& dir) {
  dir.write("AGENTS.md",
            "# Project guide\n\nRun `make check` before committing. Keep functions short and named for what "
            "they do.\n");
  dir.write("README.md", "A small project for the start-up benchmark.\n");
  for (int i = 0; i < 8; ++i) {
    dir.write("src/module" + std::to_string(i) + ".cpp",
              "int module" + std::to_string(i) + "() { return " + std::to_string(i) + "; }\n");
  }
}

// The headless program with `args`, its output thrown away.
ProcessLaunch quiet_headless(std::vector<std::string> args) {
  ProcessLaunch launch;
  launch.program = MOSSVANE_HEADLESS_BIN;
  launch.args = std::move(args);
  launch.stdout_mode = OutputMode::Null;
  launch.stderr_mode = OutputMode::Null;
  return launch;
}

void BM_HeadlessRunToFirstRequest(benchmark::State& state) {
  ScriptedModelServer server;
  testing::TempDir home;
  testing::GitTestRepo workspace;
  fill_workspace(workspace);
  workspace.git({"add", "."});
  workspace.git({"commit", "-q", "-m", "The project"});
  std::size_t requests = 0;
  for (auto _ : state) {
    server.push(ChatStream().text("ok").finish("stop").done());
    ProcessLaunch launch = quiet_headless({"run", "--workspace", workspace.path().string(), "--base-url",
                                           server.chat_base_url(), "--api", "chat", "--model",
                                           "scripted-model", "--prompt", "Summarise the project guide."});
    launch.set_env = {{"HOME", home.path().string()},
                      {"XDG_CONFIG_HOME", (home.path() / ".config").string()}};
    const auto start = std::chrono::steady_clock::now();
    auto child = ChildProcess::spawn(launch);
    if (!child) {
      state.SkipWithError("the program did not start");
      break;
    }
    const bool arrived = server.wait_for_requests(++requests, std::chrono::seconds(10));
    const auto arrival = std::chrono::steady_clock::now();
    const ExitStatus status = child->wait();
    if (!arrived || !status.success()) {
      state.SkipWithError("the run did not reach the model or did not finish");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(arrival - start).count());
  }
}
BENCHMARK(BM_HeadlessRunToFirstRequest)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The floor under any run: the same program started only to print its
// usage (loading its libraries, nothing of a run), spawn to exit.
void BM_HeadlessProcessFloor(benchmark::State& state) {
  for (auto _ : state) {
    const ProcessLaunch launch = quiet_headless({"--help"});
    const auto start = std::chrono::steady_clock::now();
    auto child = ChildProcess::spawn(launch);
    if (!child) {
      state.SkipWithError("the program did not start");
      break;
    }
    (void)child->wait();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_HeadlessProcessFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  using mossvane::bench::Ratio;
  mossvane::bench::record_time("Goal_100ms", 0.100);
  return mossvane::bench::run_with_ratios(argc, argv,
                                          {Ratio{"headless run, spawn to first model request / 100 ms goal",
                                                 "BM_HeadlessRunToFirstRequest", "Goal_100ms", 1.0},
                                           Ratio{"the program's bare start (--help) / 100 ms goal",
                                                 "BM_HeadlessProcessFloor", "Goal_100ms", 1.0}});
}
