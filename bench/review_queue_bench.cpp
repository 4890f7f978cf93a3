// One frame of the Review Queue's body with 5,000 entries against the same
// frame with 50, headless: only the rows inside the scroll area are laid
// out (and no more than 500 take part until asked), so the long queue's
// frame stays within 1.5 times the short one's.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_ratios.hpp"
#include "review_queue/review_queue_view.hpp"
#include "view_driver.hpp"

namespace {

using namespace mossvane;

// Builds n entries from the index alone, so each run draws the same queue and the first 50 of the
// long one equal the short one.
std::vector<AttentionItem> queue(std::size_t n) {
  std::vector<AttentionItem> items;
  items.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    AttentionItem it;
    it.kind = static_cast<AttentionKind>(i % 8);
    it.id = "merge:qst_" + std::to_string(i);
    it.title = "Merge \"Mission number " + std::to_string(i) + " with a title long enough to wrap\"";
    // The two escapes are the UTF-8 bytes of a middle dot. The space after them also ends the
    // second escape, which would otherwise take in a following hex digit.
    it.source = "worktree \xC2\xB7 mission qst_" + std::to_string(i);
    // Mixes the links: entry 0 has a mission and a campaign, 1 has neither, 2 only a mission, 3
    // only a campaign.
    if (i % 2 == 0) it.mission = "qst_0123456789abcdef" + std::to_string(i);
    if (i % 3 == 0) it.campaign = "cmp_0123456789abcdef";
    items.push_back(std::move(it));
  }
  return items;
}

void review_queue_frame(benchmark::State& state, std::size_t n) {
  testing::ViewDriver driver(ImVec2(1200, 900));
  const std::vector<AttentionItem> items = queue(n);
  // These live outside the lambda because the body gets pointers to them, so their state carries
  // over from frame to frame.
  bool open = true;
  bool center = false;
  bool show_all = false;
  std::array<float, 2> drag{};
  std::optional<std::string> notice;
  std::optional<std::size_t> picked;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(560, 760));
    ImGui::Begin("Review Queue", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ReviewQueueBody body;
    body.open = &open;
    body.drag = &drag;
    body.command_center_open = &center;
    body.notice = &notice;
    body.show_all = &show_all;
    // Must match the height given to SetNextWindowSize above.
    body.window_height = 760;
    show_review_queue(body, items, picked);
    ImGui::End();
  };
  // Untimed frames first, so ImGui's first-appearance work and size settling stay out of the
  // measurement.
  driver.frames(3, draw);
  for (auto _ : state) driver.frame(draw);
}

void BM_ReviewQueueFrame50(benchmark::State& state) { review_queue_frame(state, 50); }
void BM_ReviewQueueFrame5000(benchmark::State& state) { review_queue_frame(state, 5000); }
BENCHMARK(BM_ReviewQueueFrame50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReviewQueueFrame5000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  using mossvane::bench::Ratio;
  // The two names must match the registered benchmarks' names exactly, numerator first.
  const std::vector<Ratio> ratios = {
      {"review queue frame: 5,000 / 50 entries", "BM_ReviewQueueFrame5000", "BM_ReviewQueueFrame50", 1.5},
  };
  return mossvane::bench::run_with_ratios(argc, argv, ratios);
}
