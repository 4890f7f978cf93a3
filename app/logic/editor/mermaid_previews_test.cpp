// The diagram states with real renders on the tabs' jobs (run inline or
// held back by the test), results taken in by `drain_mermaid_results` with
// a recording uploader: one job and one texture for twin diagrams, the
// 64-entry cap, Failed for good, results stored after the window closed,
// and rasters larger than the display refused.
#include "editor/mermaid_previews.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "base/hash.hpp"
#include "base/perf.hpp"
#include "editor/markdown_preview.hpp"

namespace mossvane {
namespace {

constexpr const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Jobs run at once or wait in `held_`, and their results wait in `results_` in both cases. A test
// can therefore look at the Pending state, or change the tabs, before `land` lets anything arrive.
class MermaidCache : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kFace)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    tabs_.previews.mermaid_font_path = kFace;
    tabs_.jobs.spawn = [this](EditorTabJobs::Job job) {
      ++started_;
      if (!can_start_) return false;
      if (hold_) {
        held_.push_back(std::move(job));
      } else {
        job();
      }
      return true;
    };
    tabs_.jobs.post = [this](EditorTabJobs::Result r) { results_.push_back(std::move(r)); };
    textures_.upload = [this](const std::string& name, int w, int h, const std::vector<std::uint8_t>& rgba) {
      uploads_.push_back(name);
      // Accepts only four bytes per pixel. The cast comes first so that the product is computed in
      // the wider type.
      return rgba.size() == static_cast<std::size_t>(w) * h * 4;
    };
    textures_.release = [this](const std::string& name) { releases_.push_back(name); };
    textures_.max_side = 16384;
  }
  // Follows the path of a render in order: the held jobs run and post, the posted results fill the
  // tabs' queue, and the drain uploads from it. The drain also counts as one content pass.
  void land() {
    for (auto& job : held_) job();
    held_.clear();
    while (!results_.empty()) {
      auto r = std::move(results_.front());
      results_.pop_front();
      r(tabs_);
    }
    drain_mermaid_results(tabs_, textures_);
  }
  MermaidPreview request(const std::string& source) {
    return lookup_or_request_mermaid(tabs_, mermaid_key(source), source, textures_);
  }

  EditorTabs tabs_;
  MermaidTextures textures_;
  int started_ = 0;
  bool can_start_ = true;
  bool hold_ = false;
  std::vector<EditorTabJobs::Job> held_;
  std::deque<EditorTabJobs::Result> results_;
  std::vector<std::string> uploads_, releases_;
};

TEST_F(MermaidCache, TwinDiagramsShareOneJobAndOneTexture) {
  const std::string source = "graph TD\nA-->B\n";
  const PerfTraceMode mode = perf_trace_mode();
  set_perf_trace_mode(PerfTraceMode::Always);
  // The counter may already have been raised by other renders, so only its growth is compared.
  const std::uint64_t workers = perf_counter_value("mermaid_worker");
  EXPECT_EQ(request(source).stage, MermaidStage::Pending);
  EXPECT_EQ(request(source).stage, MermaidStage::Pending);
  EXPECT_EQ(started_, 1);
  EXPECT_EQ(perf_counter_value("mermaid_worker"), workers + 1);
  set_perf_trace_mode(mode);
  land();
  const MermaidPreview ready = request(source);
  EXPECT_EQ(ready.stage, MermaidStage::Ready);
  EXPECT_GT(ready.width, 0);
  EXPECT_EQ(uploads_, std::vector<std::string>{"mermaid-" + std::to_string(mermaid_key(source))});
  EXPECT_EQ(started_, 1);
  EXPECT_EQ(mermaid_key(source), fnv1a64(source));
}

TEST_F(MermaidCache, ARejectedBlockStaysFailed) {
  EXPECT_EQ(request("gantt\n title plan\n").stage, MermaidStage::Pending);
  land();
  // The Failed state stays in the cache and is returned like any other, so no second job starts.
  EXPECT_EQ(request("gantt\n title plan\n").stage, MermaidStage::Failed);
  EXPECT_EQ(started_, 1) << "never rendered again";
  EXPECT_TRUE(uploads_.empty());
}

TEST_F(MermaidCache, TheSixtyFifthEvictsTheFirstOfTheMap) {
  hold_ = true;
  for (int i = 0; i < 64; ++i) request("graph TD\nA" + std::to_string(i) + "-->B\n");
  ASSERT_EQ(tabs_.previews.mermaid_previews.size(), 64u);
  // All 64 must be Ready before the next request, since only a Ready entry has a texture to
  // release.
  land();
  const std::uint64_t first = tabs_.previews.mermaid_previews.begin()->first;
  request("pie\n\"a\" : 1\n");
  EXPECT_EQ(tabs_.previews.mermaid_previews.size(), 64u);
  EXPECT_EQ(tabs_.previews.mermaid_previews.count(first), 0u);
  EXPECT_EQ(releases_, std::vector<std::string>{mermaid_texture_name(first)}) << "its texture goes with it";
  EXPECT_EQ(started_, 65);
}

TEST_F(MermaidCache, AResultAfterTheWindowClosedIsStored) {
  hold_ = true;
  const std::string source = "sequenceDiagram\nA->>B: hi\n";
  request(source);
  tabs_.preview_windows.clear();
  // Only the states are cleared. The entry in `mermaid_renders` is still there, and by it the
  // drain knows that the result is wanted.
  tabs_.previews.mermaid_previews.clear();  // evicted meanwhile
  land();
  ASSERT_EQ(tabs_.previews.mermaid_previews.count(mermaid_key(source)), 1u);
  EXPECT_EQ(tabs_.previews.mermaid_previews[mermaid_key(source)].stage, MermaidStage::Ready);
}

TEST_F(MermaidCache, AJobThatCannotStartOrARasterTooLargeIsFailed) {
  can_start_ = false;
  EXPECT_EQ(request("graph TD\nA-->B\n").stage, MermaidStage::Failed);
  can_start_ = true;
  // The limit reaches both the renderer and the check before the upload; whichever refuses,
  // nothing is uploaded and the state is Failed.
  textures_.max_side = 8;
  request("graph TD\nC-->D\n");
  land();
  EXPECT_EQ(request("graph TD\nC-->D\n").stage, MermaidStage::Failed);
  EXPECT_TRUE(uploads_.empty());
}

TEST_F(MermaidCache, ADiagramOverTheCapsFailsWithItsReason) {
  std::string graph = "graph TD\n";
  // A chain of 400 links from n0 to n400, which makes 401 nodes.
  for (int i = 0; i < 400; ++i) graph += "n" + std::to_string(i) + "-->n" + std::to_string(i + 1) + "\n";
  request(graph);
  land();
  const MermaidPreview failed = request(graph);
  EXPECT_EQ(failed.stage, MermaidStage::Failed);
  EXPECT_EQ(failed.reason, "the diagram has 401 nodes; the preview draws at most 300");
}

TEST_F(MermaidCache, ARenderNoPassDrewIsGivenUpAndAsksAgainWhenDrawn) {
  hold_ = true;
  const std::string source = "graph TD\nA-->B\n";
  request(source);
  // Counting from 0 up to and including 120 makes 121 drains. The render was drawn in pass 0, and
  // only in the last one does the difference, 121, exceed 120.
  for (std::uint64_t pass = 0; pass <= kMermaidStalePasses; ++pass) drain_mermaid_results(tabs_, textures_);
  EXPECT_EQ(tabs_.previews.mermaid_previews.count(mermaid_key(source)), 0u);
  land();  // the job finds itself given up and posts nothing
  EXPECT_EQ(tabs_.previews.mermaid_previews.count(mermaid_key(source)), 0u);
  EXPECT_TRUE(uploads_.empty());
  EXPECT_EQ(request(source).stage, MermaidStage::Pending) << "drawn again, it is asked for anew";
  EXPECT_EQ(started_, 2);
  land();
  EXPECT_EQ(request(source).stage, MermaidStage::Ready);
}

TEST_F(MermaidCache, ADiagramStillDrawnIsNeverGivenUp) {
  hold_ = true;
  const std::string source = "graph TD\nA-->B\n";
  // Runs 241 passes, twice the allowed age and one more. Each request renews the drawn pass, so
  // every drain sees a difference of 1.
  for (std::uint64_t pass = 0; pass <= 2 * kMermaidStalePasses; ++pass) {
    request(source);
    drain_mermaid_results(tabs_, textures_);
  }
  land();
  EXPECT_EQ(request(source).stage, MermaidStage::Ready);
  EXPECT_EQ(started_, 1);
}

TEST_F(MermaidCache, ClosingTheLastPreviewWindowGivesUpItsRenders) {
  hold_ = true;
  const std::filesystem::path md = "/tmp/notes.md";
  tabs_.preview_windows = {md};
  request("graph TD\nA-->B\n");
  // Closing the last window sets the flag while the job is still held. When `land` runs the job it
  // posts nothing, and the Pending state went with the render.
  close_preview_window(tabs_, md);
  land();
  EXPECT_TRUE(tabs_.previews.mermaid_previews.empty());
  EXPECT_TRUE(uploads_.empty());
}

}  // namespace
}  // namespace mossvane
