// What a hostile diagram costs before the preview refuses it: a 300 KB
// sequence diagram (10,000 messages among 3,000 participants), a complete
// graph of 120 nodes (14,280 edges), a node with 20,000 children and a
// 3,000-state chain with back edges. Each should be refused in
// milliseconds, with the process's resident high-water mark reported
// ("peak_rss_MiB", reset before each row). The last row renders a small
// chain with back edges, for scale.
//
// The "Bound" rows are diagrams inside the caps that once held dot for
// 21-83 s each: 300 nodes and about 600 lines as a chain with random back
// edges, a state diagram and a flowchart with random lines. Goal: each
// refused by the rank check in well under a second ("refused" 1); and a
// same-sized graph that passes the check, its lines crossing thousands of
// ranks ("LongLines"), laid out in the quick mode ("quick" 1) well within
// the layout's processor-time limit (5 s), then refused as wider than the largest
// texture.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "editor/mermaid/mermaid_layout.hpp"
#include "editor/mermaid/mermaid_render.hpp"
#include "hostile_diagrams.hpp"
#include "peak_rss.hpp"

namespace {

using namespace mossvane;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

using bench::peak_rss_mib;
using bench::reset_peak_rss;

std::string sequence_diagram() {
  std::string s = "sequenceDiagram\n";
  for (int m = 0; m < 10000; ++m)
    s += " p" + std::to_string(m % 3000) + "->>p" + std::to_string((m * 7 + 1) % 3000) + ": m\n";
  return s;
}

std::string complete_graph(int nodes) {
  std::string s = "graph TD\n";
  for (int a = 0; a < nodes; ++a)
    for (int b = 0; b < nodes; ++b)
      if (a != b) s += " n" + std::to_string(a) + "-->n" + std::to_string(b) + "\n";
  return s;
}

std::string star() {
  std::string s = "graph LR\n";
  for (int i = 0; i < 20000; ++i) s += " hub-->c" + std::to_string(i) + "\n";
  return s;
}

std::string chain_with_back_edges(int states) {
  std::string s = "stateDiagram-v2\n";
  for (int i = 0; i < states; ++i) {
    s += " s" + std::to_string(i) + " --> s" + std::to_string(i + 1) + "\n";
    if (i % 3 == 0) s += " s" + std::to_string(i + 1) + " --> s" + std::to_string(i / 2) + "\n";
  }
  return s;
}

void run(benchmark::State& state, const std::string& source, bool expect_refused) {
  if (!std::filesystem::exists(kFont)) {
    state.SkipWithError("fonts-dejavu-core is not installed");
    return;
  }
  reset_peak_rss();
  bool refused = false;
  for (auto _ : state) {
    auto r = mermaid::render_mermaid_diagram(source, kFont);
    refused = !r;
    benchmark::DoNotOptimize(r);
  }
  if (refused != expect_refused) state.SkipWithError(expect_refused ? "was drawn" : "was refused");
  state.counters["source_KB"] = static_cast<double>(source.size()) / 1000.0;
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}

void BM_RefuseSequence10000Messages3000Participants(benchmark::State& state) {
  run(state, sequence_diagram(), true);
}
BENCHMARK(BM_RefuseSequence10000Messages3000Participants)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_RefuseCompleteGraph120Nodes(benchmark::State& state) { run(state, complete_graph(120), true); }
BENCHMARK(BM_RefuseCompleteGraph120Nodes)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_RefuseNodeWith20000Children(benchmark::State& state) { run(state, star(), true); }
BENCHMARK(BM_RefuseNodeWith20000Children)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_RefuseChain3000WithBackEdges(benchmark::State& state) {
  run(state, chain_with_back_edges(3000), true);
}
BENCHMARK(BM_RefuseChain3000WithBackEdges)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_RenderChain40WithBackEdges(benchmark::State& state) { run(state, chain_with_back_edges(40), false); }
BENCHMARK(BM_RenderChain40WithBackEdges)->Iterations(1)->Unit(benchmark::kMillisecond);

// A graph diagram through parsing and layout, as the render does it: the
// row reports whether it was refused and whether the quick mode laid it out.
void run_bounded(benchmark::State& state, const std::string& source) {
  if (!std::filesystem::exists(kFont)) {
    state.SkipWithError("fonts-dejavu-core is not installed");
    return;
  }
  reset_peak_rss();
  bool refused = false, quick = false;
  for (auto _ : state) {
    auto r = mermaid::render_mermaid_diagram(source, kFont);
    refused = !r;
    benchmark::DoNotOptimize(r);
  }
  const auto parsed = source.starts_with("stateDiagram") ? mermaid::parse_state_diagram(source)
                                                         : mermaid::parse_flowchart(source);
  if (parsed) {
    auto font = mermaid::FontFace::open(kFont);
    if (font) {
      mermaid::FontFace* face = font->get();
      auto laid = mermaid::layout_graph(
          *parsed, [face](std::string_view text, double size) { return face->width(text, size); });
      quick = laid && laid->quick;
    }
  }
  state.counters["source_KB"] = static_cast<double>(source.size()) / 1000.0;
  state.counters["nodes"] = parsed ? static_cast<double>(parsed->nodes.size()) : 0;
  state.counters["edges"] = parsed ? static_cast<double>(parsed->edges.size()) : 0;
  state.counters["refused"] = refused ? 1 : 0;
  state.counters["quick"] = quick ? 1 : 0;
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}

void BM_BoundChain300RandomBackEdges(benchmark::State& state) {
  run_bounded(state, testing::chain_with_random_back_edges());
}
BENCHMARK(BM_BoundChain300RandomBackEdges)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_BoundStates300RandomTransitions(benchmark::State& state) {
  run_bounded(state, testing::state_diagram_with_random_transitions());
}
BENCHMARK(BM_BoundStates300RandomTransitions)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_BoundFlowchart300RandomEdges(benchmark::State& state) {
  run_bounded(state, testing::flowchart_with_random_edges());
}
BENCHMARK(BM_BoundFlowchart300RandomEdges)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_BoundLongLinesFlowchart300(benchmark::State& state) {
  run_bounded(state, testing::long_lines_flowchart());
}
BENCHMARK(BM_BoundLongLinesFlowchart300)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
