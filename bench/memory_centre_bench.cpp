// The memory centre: one cached headless frame over a 10,000-memory brain
// (the overview reused, 400 nodes drawn; goal: under 4 ms), and one layout
// step over 400 nodes through the quadtree beside the pairwise step from
// the same layout (goal: at most 0.3x), and the star map's scene rebuilt
// with its packed instance lists for 520 nodes and 2,000 edges (goal:
// under 2 ms).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_ratios.hpp"
#include "brain/memory_search.hpp"
#include "memory/brain_view/brain_view.hpp"
#include "memory/graph_view/graph_layout.hpp"
#include "memory/memory_centre_view.hpp"
#include "view_driver.hpp"

namespace {

using namespace mossvane;

// Fills three parallel pieces of state from one loop: the records, one graph node for each record
// under the same id, and one link for each record after the first. All values come from the index,
// so each run measures the same brain.
void fill_brain(MemoryTabState& state) {
  const char* words[] = {"build", "cache", "linker", "schema", "deploy", "review", "port", "token"};
  for (int i = 0; i < 10000; ++i) {
    MemoryRecord m;
    m.id = "m" + std::to_string(i);
    m.kind = static_cast<MemoryKind>(i % 7);
    // The two words repeat every 64 records, and the number at the end keeps each text distinct: i
    // = 10 gives "note linker cache 10".
    m.text = m.summary =
        std::string("note ") + words[i % 8] + " " + words[(i / 8) % 8] + " " + std::to_string(i);
    m.created_at = m.updated_at = m.valid_from = "2026-01-01T00:00:00.000Z";
    m.recall_count = 1;
    BrainGraphNode node;
    node.id = m.id;
    node.label = m.summary;
    // 7919 shares no factor with 1000, so each run of 1,000 nodes takes every strength from 0 to
    // 0.999 once, in scattered order.
    node.strength = static_cast<float>((i * 7919) % 1000) / 1000.0f;
    state.centre.graph_model.nodes.push_back(node);
    // Starts at the second record, because the remainder by i below would divide by zero at i = 0.
    if (i > 0) {
      BrainGraphLink link;
      link.from = "m" + std::to_string(i);
      link.to = "m" + std::to_string((i * 31) % i);
      link.weight = static_cast<float>(i % 5);
      state.centre.graph_model.links.push_back(link);
    }
    // The move comes last, since the node above still reads the record's id and summary.
    state.project_memories.push_back(std::move(m));
  }
  // Derived from the finished list, so it has to follow the loop.
  state.project_terms = memory_term_lists(state.project_memories);
}

void BM_MemoryCentreCachedFrame(benchmark::State& bench) {
  testing::ViewDriver driver(ImVec2(1400, 900));
  MemoryTabState state;
  fill_brain(state);
  // A folder without a store: the lists and the graph above stay as loaded.
  const std::filesystem::path workspace = "/nonexistent/memory-centre-bench";
  // Both keys must equal the folder that the draw passes in, or the loaded records and graph would
  // count as another folder's.
  state.loaded_workspace = workspace;
  state.centre.graph_key = workspace;
  const MemoryTabJobs jobs;
  const testing::ViewDriver::Draw draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 900));
    ImGui::Begin("##memory_centre_bench");
    show_memory_centre(state, jobs, workspace, false);
    ImGui::End();
  };
  // Warm-up outside the timed loop: the overview is built here, so its cost stays out of the row
  // and the check below has something to read.
  driver.frames(3, draw);
  if (!state.centre.overview || state.centre.overview->shown_nodes.size() != 400) {
    bench.SkipWithError("the overview did not bound the brain to 400 nodes");
    return;
  }
  // Taken after the warm-up, so the builds made there do not count. One more miss during the timed
  // frames turns the row into an error, because its time would no longer be that of a cached
  // frame.
  const std::uint64_t misses = state.centre.overview_misses;
  for (auto _ : bench) driver.frame(draw);
  if (state.centre.overview_misses != misses) bench.SkipWithError("a steady frame rebuilt the overview");
}
BENCHMARK(BM_MemoryCentreCachedFrame)->Unit(benchmark::kMillisecond);

// The star map from scratch: placing the nodes, choosing and bending the
// edges, then the per-node highlights and the float lists with their stamps.
void BM_StarMapSceneAndInstances(benchmark::State& bench) {
  std::vector<BrainGraphNode> nodes;
  for (int i = 0; i < 520; ++i) {
    nodes.push_back(BrainGraphNode{"m" + std::to_string(i), "memory " + std::to_string(i),
                                   static_cast<float>((i * 7919) % 1000) / 400.0f, BrainNodeKind::Memory});
  }
  std::vector<BrainGraphLink> edges;
  for (int i = 0; i < 2000; ++i) {
    // No edge joins a node to itself: 36i + 11 is odd and 520 is even. The pairs repeat every 520
    // edges with another relation: edges 0 and 520 both join m0 to m11, with relations 0 and 7.
    edges.push_back(BrainGraphLink{"m" + std::to_string(i % 520), "m" + std::to_string((i * 37 + 11) % 520),
                                   static_cast<float>(i % 10) / 10.0f, static_cast<EdgeRelation>(i % 9)});
  }
  MemoryCentreState centre;
  centre.view_mode = GraphViewMode::ThreeD;
  centre.brain_view.selected = "m3";
  centre.brain_view.hovered = 5;
  centre.brain_view.pulse_intensity = {{"m7", 0.5f}, {"m9", 0.25f}};
  BrainViewInput in;
  in.width = 900;
  in.height = 600;
  std::uint64_t key = 0;
  for (auto _ : bench) {
    // The key is new on each pass (1, 2, 3 and so on), so no pass offers the key of the scene
    // before it. The build must come before the prepare call, which works on this scene.
    build_glow_scene(centre.brain_view.scene, nodes, edges, ++key, {}, 0);
    if (!prepare_glow_frame(centre, in)) {
      bench.SkipWithError("no frame was made");
      return;
    }
    benchmark::DoNotOptimize(centre.brain_view.frame->node_stamp);
  }
  // Checked after the loop to keep it out of the timing; 400 of the 520 nodes must remain.
  if (centre.brain_view.scene.nodes.size() != 400 || centre.brain_view.scene.segments.empty()) {
    bench.SkipWithError("the scene was not built as expected");
  }
}
BENCHMARK(BM_StarMapSceneAndInstances)->Unit(benchmark::kMicrosecond);

// 400 nodes on the overview's sunflower, chained, spread by a few steps.
struct Layout400 {
  std::vector<LayoutNode> nodes;
  std::vector<BrainGraphLink> edges;
  // Edges name their ends by id, and this gives each id's position in nodes, so nodes must not be
  // reordered once it is filled.
  std::unordered_map<std::string, std::size_t> index;
};

// Built once, on the first call, and then shared as const, so both repulsion methods start from
// identical positions.
const Layout400& layout400() {
  static const Layout400 layout = [] {
    Layout400 l;
    for (std::size_t i = 0; i < 400; ++i) {
      // The square root makes the rings closer together outwards: the radius runs from about 43.8
      // at i = 0 to about 255.9 at i = 399.
      const float r = std::sqrt((static_cast<float>(i) + 0.5f) / 400.0f) * 220.0f + 36.0f;
      const float a = r * 0.0045f + static_cast<float>(i) * 2.3999631f * 0.12f;
      l.nodes.push_back(LayoutNode{r * std::cos(a), r * std::sin(a), 0, 0, false});
      l.index.emplace("n" + std::to_string(i), i);
      // Gives 399 edges for 400 nodes; without the test, i - 1 would wrap round at zero.
      if (i > 0) {
        BrainGraphLink e;
        e.from = "n" + std::to_string(i - 1);
        e.to = "n" + std::to_string(i);
        e.weight = 1;
        l.edges.push_back(e);
      }
    }
    for (int step = 0; step < 30; ++step) (void)graph_force_step(l.nodes, l.edges, l.index, false, 0);
    return l;
  }();
  return layout;
}

// Fetches the shared layout before the loop, so building it and its 30 settling steps are never
// timed.
void step_with(benchmark::State& bench, RepulsionMethod method) {
  const Layout400& start = layout400();
  std::vector<LayoutNode> nodes = start.nodes;
  for (auto _ : bench) {
    // Each pass steps from the same layout; otherwise later passes would time an ever more settled
    // one. The copy is timed, equally for both methods, and reuses the vector's storage.
    nodes = start.nodes;
    benchmark::DoNotOptimize(graph_force_step(nodes, start.edges, start.index, false, 0, method));
  }
}

void BM_LayoutStep400Quadtree(benchmark::State& bench) { step_with(bench, RepulsionMethod::Quadtree); }
void BM_LayoutStep400Pairwise(benchmark::State& bench) { step_with(bench, RepulsionMethod::Pairwise); }
BENCHMARK(BM_LayoutStep400Quadtree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutStep400Pairwise)->Unit(benchmark::kMicrosecond);

}  // namespace

// The rows must run before their times can be read. The ratio and the lookups below find rows by
// function name, so a renamed benchmark needs its string changed too. The two absolute goals are
// only printed and do not alter the return code.
int main(int argc, char** argv) {
  const int rc =
      mossvane::bench::run_with_ratios(argc, argv,
                                       {{"layout step, 400 nodes: quadtree / pairwise",
                                         "BM_LayoutStep400Quadtree", "BM_LayoutStep400Pairwise", 0.3}});
  const auto& times = mossvane::bench::bench_times();
  // A row that did not run, for example one filtered out on the command line, prints no line.
  if (const auto found = times.find("BM_MemoryCentreCachedFrame"); found != times.end()) {
    // Times are held in seconds whatever unit the row displays: 0.0035 becomes 3.5 ms and is met,
    // while exactly 4.0 is missed.
    const double ms = found->second * 1e3;
    std::printf("%-66s %10.3fms %10.3fms %s\n", "cached centre frame, 10,000 memories", ms, 4.0,
                ms < 4.0 ? "met" : "MISSED");
  }
  if (const auto found = times.find("BM_StarMapSceneAndInstances"); found != times.end()) {
    const double ms = found->second * 1e3;
    std::printf("%-66s %10.3fms %10.3fms %s\n", "star map scene and instances, 520 nodes, 2,000 edges", ms,
                2.0, ms < 2.0 ? "met" : "MISSED");
  }
  std::fflush(stdout);
  return rc;
}
