// One frame of the editor widget in the middle of a long file against the
// same frame of a short one, headless, with and without a keystroke: the
// frame's cost should not grow with the document (the 100,000-line frame
// within 1.5 times the 1,000-line one).
#include <benchmark/benchmark.h>

#include <imgui_internal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "editor/find_bars.hpp"
#include "editor/selection.hpp"
#include "view_driver.hpp"

namespace {

using namespace mossvane;

std::string rust_lines(std::size_t count) {
  static const char* const kLines[] = {"/// Adds two numbers.",
                                       "fn add(a: i32, b: i32) -> i32 {",
                                       "    let s = \"sum\";",
                                       "    a + b // plain",
                                       "}",
                                       "",
                                       "struct Point { x: f64, y: f64 }"};
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += kLines[i % std::size(kLines)];
    text += '\n';
  }
  return text;
}

class BenchClock final : public InterfaceClock {
 public:
  double now_seconds() const override { return now; }
  double now = 10.0;
};

void editor_frame(benchmark::State& state, std::size_t lines, bool keystroke) {
  testing::ViewDriver driver(ImVec2(1200, 800));
  BenchClock clock;
  std::unique_ptr<EditorTabState> tab = new_editor_tab("big.rs", rust_lines(lines));
  EditorViewContext ctx;
  ctx.input = &driver.input();
  ctx.font = driver.fonts().mono;
  ctx.text = rgb(220, 220, 220);
  ctx.weak_text = rgb(130, 130, 130);
  ctx.selection = rgb(40, 80, 140);
  ctx.clock = &clock;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 700));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    show_editor_tab_body(*tab, ctx);
    ImGui::End();
    clock.now += 1.0 / 60.0;
  };
  // Middle of the document, focused, with the caret there and the visible
  // lines coloured.
  const std::size_t middle = lines / 2;
  driver.frames(2, draw);
  driver.click_at(ImVec2(300, 200), draw);
  editor::goto_line(tab->view, tab->buffer, middle);
  for (int i = 0; i < 200; ++i) {
    driver.frame(draw);
    if (tab->view.line_spans.count(middle) && !tab->view.line_spans.at(middle + 1).empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The keystroke is a space: it edits, re-lays out and re-colours the
  // line without asking the completion sources (whose own cost on a word
  // char is the completion benchmarks' business).
  for (auto _ : state) {
    if (keystroke) {
      driver.type(" ", draw);
    } else {
      driver.frame(draw);
    }
  }
  state.counters["lines"] = static_cast<double>(lines);
}

void BM_EditorFrame1k(benchmark::State& state) { editor_frame(state, 1000, false); }
void BM_EditorFrame100k(benchmark::State& state) { editor_frame(state, 100000, false); }
void BM_EditorKeystrokeFrame1k(benchmark::State& state) { editor_frame(state, 1000, true); }
void BM_EditorKeystrokeFrame100k(benchmark::State& state) { editor_frame(state, 100000, true); }
BENCHMARK(BM_EditorFrame1k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditorFrame100k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditorKeystrokeFrame1k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditorKeystrokeFrame100k)->Unit(benchmark::kMicrosecond);

}  // namespace
