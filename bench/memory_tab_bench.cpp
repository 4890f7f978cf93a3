// One headless frame of the Memory tab over 10,000 project memories with a
// search text typed: the row passes (the bounded word-overlap search) and
// the virtualised card list. Target: under 4 ms a frame.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "brain/memory_search.hpp"
#include "memory/memory_ui.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

void fill_memories(MemoryTabState& state) {
  const char* words[] = {"build", "cache", "linker", "schema", "deploy", "review", "port", "token"};
  for (int i = 0; i < 10000; ++i) {
    MemoryRecord m;
    m.id = "m" + std::to_string(i);
    m.kind = static_cast<MemoryKind>(i % 7);
    m.text = m.summary =
        std::string("note ") + words[i % 8] + " " + words[(i / 8) % 8] + " " + std::to_string(i);
    m.tags = {words[(i / 3) % 8]};
    m.created_at = m.updated_at = m.valid_from = "2026-01-01T00:00:00.000Z";
    m.recall_count = 1;
    state.project_memories.push_back(std::move(m));
  }
  // As the reload's job keeps them.
  state.project_terms = memory_term_lists(state.project_memories);
}

void BM_MemoryTabFrameWithSearch(benchmark::State& bench) {
  testing::ViewDriver driver;
  MemoryTabState state;
  fill_memories(state);
  // A folder without a store: the lists above stay as loaded.
  const std::filesystem::path workspace = "/nonexistent/memory-tab-bench";
  state.loaded_workspace = workspace;
  state.search_text = "cache linker";
  const MemoryTabJobs jobs;
  const testing::ViewDriver::Draw draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(420, 900));
    ImGui::Begin("##memory_bench");
    memory_ui(state, jobs, workspace);
    ImGui::End();
  };
  driver.frame(draw);
  if (state.figures.rows.empty()) bench.SkipWithError("the search listed no cards");
  for (auto _ : bench) driver.frame(draw);
}
BENCHMARK(BM_MemoryTabFrameWithSearch)->Unit(benchmark::kMillisecond);

// The frame after a keystroke in the search box: the rows are searched
// again (the steady frame above reuses them).
void BM_MemoryTabFrameAfterAKeystroke(benchmark::State& bench) {
  testing::ViewDriver driver;
  MemoryTabState state;
  fill_memories(state);
  const std::filesystem::path workspace = "/nonexistent/memory-tab-bench";
  state.loaded_workspace = workspace;
  const MemoryTabJobs jobs;
  const testing::ViewDriver::Draw draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(420, 900));
    ImGui::Begin("##memory_bench");
    memory_ui(state, jobs, workspace);
    ImGui::End();
  };
  bool flip = false;
  for (auto _ : bench) {
    state.search_text = flip ? "cache linker" : "cache linke";
    flip = !flip;
    driver.frame(draw);
  }
}
BENCHMARK(BM_MemoryTabFrameAfterAKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mossvane
