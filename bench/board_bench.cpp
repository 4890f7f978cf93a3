// The mission board on 2,000 missions in 40 campaigns of 50 chained
// missions: the per-frame derivations every board frame runs (the visible
// count and the blueprint's visible missions with their context; goal:
// under 2 ms), and the layout and group boxes a reload or a collapse
// rebuilds (goal: under 10 ms).
#include <benchmark/benchmark.h>

#include <string>

#include "board/board_model.hpp"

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

}  // namespace
