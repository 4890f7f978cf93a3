// One headless frame of the Source Control sidebar over a snapshot of
// 20,000 changed paths, against the same frame over 240: a section draws
// at most 240 rows until asked and only the visible ones of those, so the
// large frame must stay within 1.5× the small one, and under 8 ms. The
// expanded section (every row asked for) is judged the same way.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench_ratios.hpp"
#include "source_control/scm_sidebar.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

std::shared_ptr<const GitStatusSnapshot> snapshot_of(int paths) {
  auto s = std::make_shared<GitStatusSnapshot>();
  s->is_repo = true;
  s->branch = "main";
  s->upstream = "origin/main";
  s->repo_root = "/nonexistent/scm-bench";
  for (int i = 0; i < paths; ++i) {
    GitStatusEntry e;
    e.path = "src/module" + std::to_string(i % 97) + "/file" + std::to_string(i) + ".cpp";
    e.index_status = '.';
    e.worktree_status = 'M';
    e.additions = 3;
    e.deletions = 1;
    s->unstaged.push_back(std::move(e));
  }
  return s;
}

void sidebar_frames(benchmark::State& bench, int paths, bool expanded) {
  testing::ViewDriver driver;
  SourceControlState state;
  ScmServices services;  // no job runner: a frame starts nothing
  state.workspace_root = "/nonexistent/scm-bench";
  state.status = snapshot_of(paths);
  if (expanded) state.expanded_sections.insert(static_cast<std::uint8_t>(1));
  const ScmSidebarContext context;
  const testing::ViewDriver::Draw draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(360, 900));
    ImGui::Begin("##scm_bench", nullptr, ImGuiWindowFlags_NoDecoration);
    scm_sidebar(state, services, context);
    ImGui::End();
  };
  driver.frames(2, draw);
  for (auto _ : bench) driver.frame(draw);
  bench.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
}

void BM_SidebarFrame240Paths(benchmark::State& bench) { sidebar_frames(bench, 240, false); }
void BM_SidebarFrame20000Paths(benchmark::State& bench) { sidebar_frames(bench, 20000, false); }
void BM_SidebarFrame20000PathsExpanded(benchmark::State& bench) { sidebar_frames(bench, 20000, true); }
BENCHMARK(BM_SidebarFrame240Paths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SidebarFrame20000Paths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SidebarFrame20000PathsExpanded)->Unit(benchmark::kMillisecond);

void print_limit(const char* label, const char* name, double limit_ms) {
  const auto& times = bench::bench_times();
  const auto found = times.find(name);
  if (found == times.end()) {
    std::printf("%-66s %12s\n", label, "-");
    return;
  }
  const double ms = found->second * 1e3;
  std::printf("%-66s %10.3fms %10.3fms %s\n", label, ms, limit_ms, ms < limit_ms ? "met" : "MISSED");
}

}  // namespace
}  // namespace mossvane

int main(int argc, char** argv) {
  using namespace mossvane;
  const int rc =
      bench::run_with_ratios(argc, argv,
                             {{"sidebar frame: 20,000 changed paths / 240", "BM_SidebarFrame20000Paths",
                               "BM_SidebarFrame240Paths", 1.5},
                              {"sidebar frame: 20,000 paths, section expanded / 240",
                               "BM_SidebarFrame20000PathsExpanded", "BM_SidebarFrame240Paths", 1.5}});
  std::printf("\n%-66s %12s %12s\n", "limit", "measured", "limit");
  print_limit("sidebar frame over 20,000 changed paths", "BM_SidebarFrame20000Paths", 8.0);
  print_limit("sidebar frame over 20,000 changed paths, expanded", "BM_SidebarFrame20000PathsExpanded", 8.0);
  std::fflush(stdout);
  return rc;
}
