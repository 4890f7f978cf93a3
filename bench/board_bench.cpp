// The mission board on 2,000 missions in 40 campaigns of 50 chained
// missions: the per-frame derivations every board frame runs (the visible
// count and the blueprint's visible missions with their context; goal:
// under 2 ms), and the layout and group boxes a reload or a collapse
// rebuilds (goal: under 10 ms).
//
// The blueprint canvas drawn headless on 1,000 missions in 20 campaigns of
// 50 chained missions, a few of them driven by an agent: one whole frame
// (visible missions, geometry, interaction and paint) with every card in
// view (goal: under 8 ms); the camera on about 40 cards (goal: at most a
// quarter of that frame, since the rest is culled); and a steady frame
// against the first frame after a reload, which builds the group boxes anew
// (goal: the steady frame at most 0.3 of it). The first two move the camera
// by half a point each frame, as a pan does: a still camera would repaint
// from what the previous frame kept and say nothing about culling.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "board/board_blueprint.hpp"
#include "board/board_model.hpp"
#include "view_driver.hpp"

namespace {

using namespace mossvane;

BoardState big_board() {
  BoardState board;
  for (int c = 0; c < 40; ++c) {
    Campaign campaign;
    campaign.id = "cmp_" + std::to_string(c);
    campaign.title = "Campaign " + std::to_string(c);
    campaign.status = CampaignState::Running;
    campaign.created_at = "2024-01-" + std::to_string(10 + c % 18) + "T00:00:00.000Z";
    board.campaigns.push_back(campaign);
    for (int m = 0; m < 50; ++m) {
      Quest q;
      q.id = "qst_" + std::to_string(c) + "_" + std::to_string(m);
      q.name = "Mission " + std::to_string(m) + " of campaign " + std::to_string(c);
      q.description = "Make step " + std::to_string(m) + " work end to end";
      q.campaign_id = campaign.id;
      q.created_at = campaign.created_at;
      if (m > 0) q.depends_on = {"qst_" + std::to_string(c) + "_" + std::to_string(m - 1)};
      if (m % 5 == 0) q.column = BoardColumn::Done;
      board.missions.push_back(std::move(q));
    }
  }
  board.search = "step 1";
  return board;
}

void BM_BoardFrameDerivations(benchmark::State& state) {
  const BoardState board = big_board();
  for (auto _ : state) {
    benchmark::DoNotOptimize(count_visible_missions(board));
    benchmark::DoNotOptimize(blueprint_visible_missions(board));
  }
}
BENCHMARK(BM_BoardFrameDerivations)->Unit(benchmark::kMillisecond);

void BM_BoardLayoutAndGroups(benchmark::State& state) {
  BoardState board = big_board();
  board.search.clear();
  for (auto _ : state) {
    rebuild_board_layout(board);
    compute_blueprint_geometry(board, blueprint_visible_missions(board));
    benchmark::DoNotOptimize(board.blueprint_groups.size());
  }
}
BENCHMARK(BM_BoardLayoutAndGroups)->Unit(benchmark::kMillisecond);

BoardState blueprint_board() {
  BoardState board;
  for (int c = 0; c < 20; ++c) {
    Campaign campaign;
    campaign.id = "cmp_" + std::to_string(c);
    campaign.title = "Campaign " + std::to_string(c);
    campaign.status = CampaignState::Running;
    campaign.created_at = "2024-01-" + std::to_string(10 + c) + "T00:00:00.000Z";
    board.campaigns.push_back(campaign);
    board.collapsed_campaigns[campaign.id] = false;
    for (int m = 0; m < 50; ++m) {
      Quest q;
      q.id = "qst_" + std::to_string(c) + "_" + std::to_string(m);
      q.name = "Mission " + std::to_string(m) + " of campaign " + std::to_string(c);
      q.campaign_id = campaign.id;
      q.created_at = campaign.created_at;
      q.next_action = "Write the step " + std::to_string(m) + " tests";
      q.todos = {TodoItem{"one", TodoStatus::Done}, TodoItem{"two", TodoStatus::Pending}};
      if (m > 0) q.depends_on = {"qst_" + std::to_string(c) + "_" + std::to_string(m - 1)};
      if (m < 10) {
        q.status = QuestStatus::Completed;
        q.column = BoardColumn::Done;
      }
      if (m == 10) board.live_mission_ids.insert(q.id);
      board.missions.push_back(std::move(q));
    }
  }
  return board;
}

// 20 lanes of 50 cards fill 8,000 × 5,800 units: all of them fit a
// 2,400 × 1,400 canvas at the smallest zoom.
const ImVec2 kBenchDisplay(2400, 1400);

// A headless context whose renderer takes draw lists past 65,536 vertices,
// as the window's OpenGL renderer does.
struct BenchCanvas {
  testing::ViewDriver driver{kBenchDisplay};
  BenchCanvas() { ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset; }
};

void draw_blueprint_frame(testing::ViewDriver& driver, BoardState& board) {
  driver.frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(kBenchDisplay);
    ImGui::Begin("##blueprint_bench", nullptr, ImGuiWindowFlags_NoDecoration);
    benchmark::DoNotOptimize(board_blueprint(board, BlueprintServices{}));
    ImGui::End();
  });
}

// Frames at a fixed zoom whose camera moves by half a point each time, so
// they measure the culled drawing rather than the still-frame replay.
void MovingCameraFrames(benchmark::State& state, float zoom, float units_x, float units_y) {
  BenchCanvas canvas;
  testing::ViewDriver& driver = canvas.driver;
  BoardState board = blueprint_board();
  draw_blueprint_frame(driver, board);  // lays out and fits
  board.fit_requested = false;
  board.view_zoom = zoom;
  board.view_pan = {-zoom * units_x, -zoom * units_y};
  float nudge = 0.5f;
  for (auto _ : state) {
    board.view_pan.x += nudge;
    nudge = -nudge;
    draw_blueprint_frame(driver, board);
  }
}

void BM_BlueprintFrameEveryCardInView(benchmark::State& state) { MovingCameraFrames(state, 0.2f, 3900.0f, 2850.0f); }
BENCHMARK(BM_BlueprintFrameEveryCardInView)->Unit(benchmark::kMillisecond);

// 1,600 × 930 units in view: about four lanes of eight cards.
void BM_BlueprintFrameZoomedOnFortyCards(benchmark::State& state) {
  MovingCameraFrames(state, 1.5f, 4100.0f, 2900.0f);
}
BENCHMARK(BM_BlueprintFrameZoomedOnFortyCards)->Unit(benchmark::kMillisecond);

void BM_BlueprintFirstFrameAfterReload(benchmark::State& state) {
  BenchCanvas canvas;
  testing::ViewDriver& driver = canvas.driver;
  BoardState board = blueprint_board();
  draw_blueprint_frame(driver, board);
  for (auto _ : state) {
    // What a reload leaves: the cards laid out afresh, the boxes stale. The
    // reload's own work is not the frame's.
    state.PauseTiming();
    rebuild_board_layout(board);
    state.ResumeTiming();
    draw_blueprint_frame(driver, board);
  }
}
BENCHMARK(BM_BlueprintFirstFrameAfterReload)->Unit(benchmark::kMillisecond);

void BM_BlueprintSteadyFrame(benchmark::State& state) {
  BenchCanvas canvas;
  testing::ViewDriver& driver = canvas.driver;
  BoardState board = blueprint_board();
  draw_blueprint_frame(driver, board);
  for (auto _ : state) draw_blueprint_frame(driver, board);
}
BENCHMARK(BM_BlueprintSteadyFrame)->Unit(benchmark::kMillisecond);

}  // namespace
