// The editor's background colouring and local completions on large files:
// one keystroke followed by a request for a screen of lines (60) in each of
// the highlight thread's three modes, the injection highlighter recolouring
// a long Markdown file, outline symbols of a long Rust file, and the buffer
// word scan. A keystroke's highlight pass should stay well inside a frame.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_ratios.hpp"

#include "editor/completion_sources.hpp"
#include "editor/highlight_service.hpp"
#include "editor/outline.hpp"

namespace {

using namespace mossvane;
using namespace mossvane::editor;

std::string repeat(std::string_view unit, std::size_t times) {
  std::string text;
  text.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text;
}

// 10,000 lines of Rust.
const std::string& rust_text() {
  static const std::string text = repeat(
      "/// Adds two numbers.\nfn add(a: i32, b: i32) -> i32 {\n    let s = \"sum\";\n    a + b // "
      "plain\n}\n\n"
      "struct Point { x: f64, y: f64 }\nimpl Point {\n    fn norm(&self) -> f64 { (self.x * self.x).sqrt() "
      "}\n}\n",
      1000);
  return text;
}

// 4,000 lines of Markdown with fenced Rust and inline markup.
const std::string& markdown_text() {
  static const std::string text = repeat(
      "## Section\n\nSome *emphasis* and `code` with a [link](http://x).\n\n```rust\nfn f() { let x = 1; "
      "}\n```\n\n",
      500);
  return text;
}

// 10,000 lines of Ruby, coloured by the grammar definitions.
const std::string& ruby_text() {
  static const std::string text =
      repeat("# A comment\ndef greet(name)\n  puts \"Hello, #{name}\" if name\nend\n\n", 2000);
  return text;
}

void keystroke_then_screen(benchmark::State& state, std::string_view language, const std::string& source) {
  HighlightServiceState service;
  Rope text(source);
  std::uint64_t version = 1;
  service.apply_update(HighlightUpdate{std::string(language), text, version, 0, true});
  const std::size_t middle = text.len_lines() / 2;
  service.serve_lines(HighlightLines{version, middle, middle + 60});
  // What the highlight thread does between the first screen and the first
  // keystroke.
  while (service.refine()) {
  }
  for (auto _ : state) {
    const std::size_t at = text.line_to_char(middle + 10);
    text.insert(at, "x");
    ++version;
    service.apply_update(HighlightUpdate{std::string(language), text, version, middle + 10, true});
    benchmark::DoNotOptimize(service.serve_lines(HighlightLines{version, middle, middle + 60}));
  }
}

void BM_TreeQueryKeystroke(benchmark::State& state) { keystroke_then_screen(state, "rs", rust_text()); }
BENCHMARK(BM_TreeQueryKeystroke)->Unit(benchmark::kMillisecond);

void BM_InjectedKeystroke(benchmark::State& state) { keystroke_then_screen(state, "md", markdown_text()); }
BENCHMARK(BM_InjectedKeystroke)->Unit(benchmark::kMillisecond);

void BM_GrammarDefinitionKeystroke(benchmark::State& state) {
  keystroke_then_screen(state, "rb", ruby_text());
}
BENCHMARK(BM_GrammarDefinitionKeystroke)->Unit(benchmark::kMillisecond);

void BM_OutlineSymbols(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(extract_outline_symbols("rs", "lib.rs", rust_text(), 80));
  }
}
BENCHMARK(BM_OutlineSymbols)->Unit(benchmark::kMillisecond);

void BM_BufferWordsRebuild(benchmark::State& state) {
  EditorBuffer buffer;
  buffer.text = Rope(rust_text());
  BufferWordSource source;
  for (auto _ : state) {
    ++buffer.version;
    benchmark::DoNotOptimize(source.complete(CompletionContext{buffer, "no", "rs", false}));
  }
}
BENCHMARK(BM_BufferWordsRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  using mossvane::bench::Ratio;
  mossvane::bench::record_time("Goal_0_5ms", 0.0005);
  mossvane::bench::record_time("Goal_1_5ms", 0.0015);
  return mossvane::bench::run_with_ratios(
      argc, argv,
      {Ratio{"a keystroke and a screen, tree query (Rust) / 0.5 ms goal", "BM_TreeQueryKeystroke",
             "Goal_0_5ms", 1.0},
       Ratio{"a keystroke and a screen, injected grammar (Markdown) / 1.5 ms goal", "BM_InjectedKeystroke",
             "Goal_1_5ms", 1.0}});
}
