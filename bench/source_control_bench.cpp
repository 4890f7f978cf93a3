// One headless frame of the Source Control sidebar over a snapshot of
// 20,000 changed paths, against the same frame over 240: a section draws
// at most 240 rows until asked and only the visible ones of those, so the
// large frame must stay within 1.5× the small one, and under 8 ms. The
// expanded section (every row asked for) is judged the same way.
// Applying a 20,000-entry snapshot while 64 diffs are cached (every key
// checked against the new snapshot) must stay under 2 ms, and a Change
// Review frame of a 100,000-row diff, every row asked for, within 1.5× the
// frame of a 1,000-row diff: only the visible rows are laid out. A commit
// graph panel frame over 400 commits on four branches stays within 1.5× the
// frame over 40: the list clipper draws only the visible rows.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench_ratios.hpp"
#include "source_control/change_review.hpp"
#include "source_control/file_diff.hpp"
#include "source_control/graph_panel_view.hpp"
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

void BM_ApplySnapshot20000With64CachedDiffs(benchmark::State& bench) {
  SourceControlState state;
  ScmServices services;
  lend_file_diffs(services);
  state.workspace_root = "/nonexistent/scm-bench";
  // Two snapshots of equal content: each apply hashes every entry again
  // and finds every cached key still current.
  const std::shared_ptr<const GitStatusSnapshot> a = snapshot_of(20000);
  const auto b = std::make_shared<const GitStatusSnapshot>(*a);
  state.status = a;
  for (int i = 0; i < 64; ++i) {
    const DiffCacheKey key = diff_cache_key(state, a->unstaged[static_cast<std::size_t>(i)].path, false, std::nullopt);
    state.diff_cache.emplace(key, DiffLoaded{});
    remember_diff_key(state, key);
  }
  bool flip = false;
  for (auto _ : bench) {
    apply_git_status(state, services, (flip = !flip) ? b : a);
  }
  if (state.diff_cache.size() != 64) bench.SkipWithError("the cached diffs went stale");
}
BENCHMARK(BM_ApplySnapshot20000With64CachedDiffs)->Unit(benchmark::kMillisecond);

void review_frames(benchmark::State& bench, std::size_t rows) {
  testing::ViewDriver driver;
  SourceControlState state;
  ScmServices services;
  state.workspace_root = "/nonexistent/scm-bench";
  state.status = snapshot_of(1);
  state.focus = ChangeReviewFocus{"src/big.cpp", false, std::nullopt, std::nullopt};
  std::vector<DiffLine> diff;
  diff.reserve(rows);
  diff.push_back(DiffLine{DiffLineKind::HunkHeader, std::nullopt, std::nullopt, "@@ -1,1 +1,1 @@ fn big"});
  for (std::size_t i = 1; i < rows; ++i) {
    const std::uint32_t n = static_cast<std::uint32_t>(i);
    diff.push_back(i % 5 == 0 ? DiffLine{DiffLineKind::Added, n, std::nullopt, "let added = line + 1;"}
                   : i % 7 == 0 ? DiffLine{DiffLineKind::Removed, n, std::nullopt, "let removed = line;"}
                                : DiffLine{DiffLineKind::Context, n, n, "    context(line);"});
  }
  set_loaded_diff(state, std::move(diff), {}, true);
  state.show_full_diff = true;
  const FrameInputList input;
  const testing::ViewDriver::Draw draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1100, 900));
    ImGui::Begin("##review_bench", nullptr, ImGuiWindowFlags_NoDecoration);
    show_change_review(state, services, &input);
    ImGui::End();
  };
  driver.frames(2, draw);
  for (auto _ : bench) driver.frame(draw);
  bench.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
}
void BM_ReviewFrame1000Rows(benchmark::State& bench) { review_frames(bench, 1000); }
void BM_ReviewFrame100000Rows(benchmark::State& bench) { review_frames(bench, 100000); }
BENCHMARK(BM_ReviewFrame1000Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReviewFrame100000Rows)->Unit(benchmark::kMillisecond);

// Four branches side by side, each commit's parent four rows below it, and
// every twentieth commit merging the next branch in.
std::vector<CommitRecord> four_lane_history(int commits) {
  std::vector<CommitRecord> out;
  const auto hash = [](int i) { return std::string(32, 'c') + std::to_string(10000000 + i); };
  for (int i = 0; i < commits; ++i) {
    CommitRecord c;
    c.hash = hash(i);
    if (i + 4 < commits) c.parents.push_back(hash(i + 4));
    if (i % 20 == 0 && i + 5 < commits) c.parents.push_back(hash(i + 5));
    if (i == 0) c.refs = {"HEAD -> main", "origin/main", "tag: v1"};
    c.author_name = "Dev " + std::to_string(i % 7);
    c.author_email = "dev" + std::to_string(i % 7) + "@example.com";
    c.subject = "Change number " + std::to_string(i) + " of the history";
    c.date_text = "Mar 5, 2026 at 3:07 PM";
    c.relative_age = "2 days ago";
    out.push_back(std::move(c));
  }
  return out;
}

void graph_frames(benchmark::State& bench, int commits) {
  testing::ViewDriver driver;
  SourceControlState state;
  ScmServices services;  // no job runner: a frame starts nothing
  CommitGraph graph = build_commit_graph(four_lane_history(commits));
  state.graph_rows = std::move(graph.rows);
  state.graph_lane_count = graph.lane_count;
  const testing::ViewDriver::Draw draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(360, 900));
    ImGui::Begin("##graph_bench", nullptr, ImGuiWindowFlags_NoDecoration);
    show_graph_panel(state, services, 600.0f);
    ImGui::End();
  };
  driver.frames(2, draw);
  for (auto _ : bench) driver.frame(draw);
  bench.counters["lanes"] = state.graph_lane_count;
  bench.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
}
void BM_GraphPanelFrame40Commits(benchmark::State& bench) { graph_frames(bench, 40); }
void BM_GraphPanelFrame400Commits(benchmark::State& bench) { graph_frames(bench, 400); }
BENCHMARK(BM_GraphPanelFrame40Commits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphPanelFrame400Commits)->Unit(benchmark::kMillisecond);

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
                               "BM_SidebarFrame20000PathsExpanded", "BM_SidebarFrame240Paths", 1.5},
                              {"Change Review frame: 100,000-row diff / 1,000 rows", "BM_ReviewFrame100000Rows",
                               "BM_ReviewFrame1000Rows", 1.5},
                              {"commit graph panel frame: 400 commits / 40, four branches",
                               "BM_GraphPanelFrame400Commits", "BM_GraphPanelFrame40Commits", 1.5}});
  std::printf("\n%-66s %12s %12s\n", "limit", "measured", "limit");
  print_limit("sidebar frame over 20,000 changed paths", "BM_SidebarFrame20000Paths", 8.0);
  print_limit("sidebar frame over 20,000 changed paths, expanded", "BM_SidebarFrame20000PathsExpanded", 8.0);
  print_limit("applying a 20,000-entry snapshot with 64 cached diffs", "BM_ApplySnapshot20000With64CachedDiffs", 2.0);
  std::fflush(stdout);
  return rc;
}
