// One frame of the editor widget in the middle of a long file against the
// same frame of a short one, headless, with and without a keystroke: the
// frame's cost should not grow with the document (the 100,000-line frame
// within 1.5 times the 1,000-line one, a keystroke's frame at 100,000 and
// at 1,000,000 lines within 1.2 times the 1,000-line one's), and a
// 1,000,000-line file opens to its first drawn screen within a second. And the whole text tab with the
// code-navigation column open on a Rust file with no server installed (the
// outline from the syntax tree, the problems): a 10,000-line file's frame
// within 1.5 times a 100-line one's.
#include <benchmark/benchmark.h>

#include <imgui_internal.h>

#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "bench_ratios.hpp"
#include "editor/editor_tabs_view.hpp"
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
  std::unique_ptr<EditorTab> tab = new_editor_tab("big.rs", rust_lines(lines));
  // A file past the editable size opens read-only: its keystroke would
  // edit nothing, and a figure for it would flatter the editor.
  if (keystroke && tab->buffer.read_only) {
    state.SkipWithError("the file opened read-only, so a keystroke edits nothing");
    return;
  }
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
void BM_EditorKeystrokeFrame1M(benchmark::State& state) { editor_frame(state, 1000000, true); }
BENCHMARK(BM_EditorFrame1k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditorFrame100k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditorKeystrokeFrame1k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditorKeystrokeFrame100k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditorKeystrokeFrame1M)->Unit(benchmark::kMicrosecond);

// A 1,000,000-line file read from disk into a new tab and its first screen
// drawn.
void BM_EditorOpens1MLinesToAFirstScreen(benchmark::State& state) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("mossvane-editor-bench-" + std::to_string(::getpid()) + ".rs");
  std::ofstream(file) << rust_lines(1000000);
  testing::ViewDriver driver(ImVec2(1200, 800));
  BenchClock clock;
  EditorViewContext ctx;
  ctx.input = &driver.input();
  ctx.font = driver.fonts().mono;
  ctx.text = rgb(220, 220, 220);
  ctx.weak_text = rgb(130, 130, 130);
  ctx.selection = rgb(40, 80, 140);
  ctx.clock = &clock;
  for (auto _ : state) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::unique_ptr<EditorTab> tab = new_editor_tab("big.rs", text);
    driver.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1000, 700));
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      show_editor_tab_body(*tab, ctx);
      ImGui::End();
      clock.now += 1.0 / 60.0;
    });
  }
  std::error_code ec;
  std::filesystem::remove(file, ec);
}
BENCHMARK(BM_EditorOpens1MLinesToAFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(3);

void side_panel_frame(benchmark::State& state, std::size_t lines) {
  testing::ViewDriver driver(ImVec2(1200, 800));
  BenchClock clock;
  EditorTabs tabs;
  std::deque<EditorTabJobs::Result> results;
  tabs.jobs.spawn = [](EditorTabJobs::Job job) {
    job();
    return true;
  };
  tabs.jobs.post = [&](EditorTabJobs::Result r) { results.push_back(std::move(r)); };
  tabs.now = [] { return std::chrono::steady_clock::time_point{}; };
  // No server installed: nothing starts, the outline comes from the syntax
  // tree.
  tabs.lsp_rows = std::make_shared<const std::vector<lsp::LspServerRow>>(
      std::vector<lsp::LspServerRow>{{"rust", "Rust", "rs", "", false}});
  tabs.lsp_probe_at = std::chrono::steady_clock::time_point{};
  tabs.tabs.push_back(new_editor_tab("/nowhere/big.rs", rust_lines(lines)));
  tabs.side_open = true;
  EditorTabsContext ctx;
  ctx.view.input = &driver.input();
  ctx.view.font = driver.fonts().mono;
  ctx.view.text = rgb(220, 220, 220);
  ctx.view.weak_text = rgb(130, 130, 130);
  ctx.view.selection = rgb(40, 80, 140);
  ctx.view.clock = &clock;
  ctx.text_font = driver.fonts().text;
  ctx.mono_font = driver.fonts().mono;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 700));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    show_editor_tabs(tabs, ctx);
    ImGui::End();
    while (!results.empty()) {
      auto r = std::move(results.front());
      results.pop_front();
      r(tabs);
    }
    clock.now += 1.0 / 60.0;
  };
  driver.frames(5, draw);
  for (auto _ : state) driver.frame(draw);
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["outline"] =
      tabs.tabs.front()->outline ? static_cast<double>(tabs.tabs.front()->outline->second.size()) : 0.0;
}

void BM_EditorSidePanel100(benchmark::State& state) { side_panel_frame(state, 100); }
void BM_EditorSidePanel10k(benchmark::State& state) { side_panel_frame(state, 10000); }
BENCHMARK(BM_EditorSidePanel100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditorSidePanel10k)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  using mossvane::bench::Ratio;
  const std::vector<Ratio> ratios = {
      {"a frame at line 50,000 of 100,000 / at line 500 of 1,000", "BM_EditorFrame100k", "BM_EditorFrame1k",
       1.5},
      {"a keystroke frame, 100,000 lines / 1,000 lines", "BM_EditorKeystrokeFrame100k",
       "BM_EditorKeystrokeFrame1k", 1.2},
      {"a keystroke frame, 1,000,000 lines / 1,000 lines", "BM_EditorKeystrokeFrame1M",
       "BM_EditorKeystrokeFrame1k", 1.2},
      {"a 1,000,000-line file opened to its first screen / 1 s goal", "BM_EditorOpens1MLinesToAFirstScreen",
       "Goal_1s", 1.0},
      {"the side panel open, 10,000 lines / 100 lines", "BM_EditorSidePanel10k", "BM_EditorSidePanel100",
       1.5},
  };
  mossvane::bench::record_time("Goal_1s", 1.0);
  return mossvane::bench::run_with_ratios(argc, argv, ratios);
}
