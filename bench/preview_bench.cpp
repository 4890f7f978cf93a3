// One frame of the markdown preview scrolled to the middle of a 256 KiB
// document against the same frame of an 8 KiB one, headless: only the
// parts near the viewport are laid out, so the large document's frame
// stays within twice the small one's.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_ratios.hpp"
#include "editor/markdown_preview.hpp"
#include "editor/markdown_preview_view.hpp"
#include "view_driver.hpp"

namespace {

using namespace mossvane;

// Sections of a heading, two paragraphs, a list and a code block, repeated
// to `bytes` (cut at a line).
std::string document(std::size_t bytes) {
  static const std::string kSection =
      "## Section\n\nThe editor keeps every open file in a tab and previews markdown beside it, "
      "laying out only what is near the viewport.\n\nA second paragraph with `inline code`, *emphasis* "
      "and a [link](https://example.com) to wrap across lines.\n\n- one item\n- two items\n- three items\n\n"
      "```cpp\nint main() { return 0; }\n```\n\n";
  std::string text;
  while (text.size() + kSection.size() <= bytes) text += kSection;
  while (text.size() < bytes) text += "x\n";
  text.resize(bytes);
  return text;
}

void preview_frame(benchmark::State& state, std::size_t bytes) {
  testing::ViewDriver driver(ImVec2(1200, 800));
  EditorTabs tabs;
  const std::filesystem::path path = "/bench/notes.md";
  tabs.preview_windows = {path};
  tabs.previews.preview_text_cache[path] = PreviewTextEntry{document(bytes), 1};
  MarkdownPreviewContext ctx;
  ctx.highlight = rgb(40, 80, 140);
  float target = 0;
  bool scrolled = false;
  auto draw = [&] {
    auto doc = prepare_preview_frame(tabs);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(700, 700));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::BeginChild("scroll");
    if (!scrolled && target > 0) {
      ImGui::SetScrollY(target);
      scrolled = true;
    }
    const float top = ImGui::GetScrollY();
    show_markdown_preview_content(tabs, Rect{0, top, 700, top + ImGui::GetWindowHeight()}, *doc, ctx);
    target = ImGui::GetScrollMaxY() * 0.5f;
    ImGui::EndChild();
    ImGui::End();
  };
  // Until the middle is reached and its parts are measured.
  driver.frames(3, draw);
  driver.frames(10, draw);
  for (auto _ : state) driver.frame(draw);
  state.counters["parts"] = static_cast<double>(tabs.previews.preview_window_state[path].parts.size());
}

void BM_PreviewFrame8K(benchmark::State& state) { preview_frame(state, 8 * 1024); }
void BM_PreviewFrame256K(benchmark::State& state) { preview_frame(state, 256 * 1024); }
BENCHMARK(BM_PreviewFrame8K)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewFrame256K)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  using mossvane::bench::Ratio;
  const std::vector<Ratio> ratios = {
      {"preview frame: 256 KiB / 8 KiB document", "BM_PreviewFrame256K", "BM_PreviewFrame8K", 2.0},
  };
  return mossvane::bench::run_with_ratios(argc, argv, ratios);
}
