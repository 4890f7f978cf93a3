// The mission detail window's body drawn headless for one mission of a
// board of 2,000 missions (the body looks up prerequisites and child
// missions among them), with 200 events, 30 checklist items, 10 skill
// awards, 20 prerequisites and 40 route choices: one frame of the body
// (goal: under 1 ms, an eighth of the frame budget), and the same frame
// with the route picker's popup open.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "board/mission_detail_view.hpp"
#include "view_driver.hpp"

namespace {

using namespace mossvane;

// Only mission 0 gets the filled sections; the other 1,999 are there for the body's lookups to
// search through.
BoardState detail_board() {
  BoardState board;
  Campaign campaign;
  campaign.id = "cmp_bench";
  campaign.title = "Bench campaign";
  campaign.goal = "Keep the detail window quick on a busy board";
  campaign.status = CampaignState::Running;
  campaign.created_at = "2026-01-01T00:00:00.000Z";
  board.campaigns = {campaign};
  for (int i = 0; i < 2000; ++i) {
    Quest q;
    q.id = "qst_" + std::to_string(i);
    q.name = "Mission " + std::to_string(i) + " with a name long enough to be clipped in the list";
    q.campaign_id = campaign.id;
    q.created_at = "2026-01-02T00:00:00.000Z";
    // Makes missions 1, 51, 101 and so on up to 1951 children of mission 0, 40 in all, spread over
    // the whole list.
    if (i % 50 == 1) q.parent_mission = "qst_0";
    board.missions.push_back(std::move(q));
  }
  // Taken only once the list is complete, since a later push_back could move the missions and
  // leave this reference dangling.
  Quest& q = board.missions[0];
  q.description = "Measure how long one frame of the detail takes\nwith every section filled.";
  q.next_action = "profile the body";
  // Every third event, starting with the first, is "claimed": 67 of the 200, against 133
  // checkpoints.
  for (int i = 0; i < 200; ++i)
    q.event_log.push_back(MissionEvent{"2026-01-02T00:00:00.000Z",
                                       i % 3 ? "checkpoint" : "claimed",
                                       "event " + std::to_string(i) +
                                           " with a summary that runs past sixty "
                                           "characters so it is clipped",
                                       {}});
  // The remainder gives each of three status values ten items.
  for (int i = 0; i < 30; ++i)
    q.todos.push_back(TodoItem{"step " + std::to_string(i), static_cast<TodoStatus>(i % 3)});
  for (int i = 0; i < 10; ++i)
    q.xp_awards.push_back(XpAward{"skill-" + std::to_string(i), 20, i % 2 == 0, 1, 2, 0.5f});
  // Names missions 1000, 1007 and so on up to 1133. All of them exist, none is a child of mission
  // 0, and they sit in the middle of the list rather than at its front.
  for (int i = 0; i < 20; ++i) q.depends_on.push_back("qst_" + std::to_string(1000 + i * 7));
  q.acceptance_criteria = {"the frame stays quick", "nothing is lost"};
  q.verification_plan = {VerificationStep{"command", "make bench"}};
  // The first 20 choices share one provider and the last 20 the other; the number runs on across
  // both, so no model name repeats.
  for (int i = 0; i < 40; ++i)
    board.model_options.push_back(ModelOption{i < 20 ? "grok" : "codex", i < 20 ? "Grok" : "Codex",
                                              "model-" + std::to_string(i), true});
  return board;
}

// Draws one whole frame in a window of fixed place and size, so each frame lays out the same area.
// The board must hold at least one mission.
void draw_body(testing::ViewDriver& driver, const BoardState& board) {
  driver.frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(440, 560));
    ImGui::Begin("detail", nullptr, ImGuiWindowFlags_NoDecoration);
    benchmark::DoNotOptimize(draw_mission_detail(board, board.missions[0]));
    ImGui::End();
  });
}

void BM_MissionDetailFrame(benchmark::State& state) {
  const BoardState board = detail_board();
  testing::ViewDriver driver{ImVec2(1200, 800)};
  // The first frame, in which ImGui creates the window, is kept out of the timing.
  draw_body(driver, board);
  for (auto _ : state) draw_body(driver, board);
}
BENCHMARK(BM_MissionDetailFrame)->Unit(benchmark::kMicrosecond);

void BM_MissionDetailFrameWithRoutePopup(benchmark::State& state) {
  const BoardState board = detail_board();
  testing::ViewDriver driver{ImVec2(1200, 800)};
  draw_body(driver, board);
  // Must open the same window, by name and size, as draw_body: the click opens the popup through
  // this callback, and the timed frames then draw it through draw_body.
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(440, 560));
    ImGui::Begin("detail", nullptr, ImGuiWindowFlags_NoDecoration);
    benchmark::DoNotOptimize(draw_mission_detail(board, board.missions[0]));
    ImGui::End();
  };
  // The click happens once, before timing. The loop sends no further input, so the popup stays
  // open from frame to frame; if the picker cannot be found, the row reports an error instead of
  // timing the plain body.
  if (!driver.click("Route picker", draw)) {
    state.SkipWithError("the route picker was not drawn");
    return;
  }
  for (auto _ : state) draw_body(driver, board);
}
BENCHMARK(BM_MissionDetailFrameWithRoutePopup)->Unit(benchmark::kMicrosecond);

}  // namespace
