// The board's derived values over records as the stores give them: the
// filter rule, the blueprint's visible missions with their context, the
// lane layout with dependency layers, and the group boxes.
#include "board/board_model.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

// Builds a minimal record; status, column and parent keep `Quest`'s defaults unless a test sets
// them. Creation times are compared as bytes, so short strings such as "1" and "2" order missions
// as well as full dates do.
Quest mission(std::string id, std::optional<std::string> campaign, std::string created,
              std::vector<std::string> deps = {}) {
  Quest q;
  q.id = std::move(id);
  // Reads `q.id`, since `id` has already been moved from.
  q.name = "Mission " + q.id;
  q.campaign_id = std::move(campaign);
  q.created_at = std::move(created);
  q.depends_on = std::move(deps);
  return q;
}

// The title set here is what a group box shows as its label, so id "two" is later expected as
// "Campaign two".
Campaign campaign(std::string id, CampaignState status, std::string created) {
  Campaign c;
  c.id = std::move(id);
  c.title = "Campaign " + c.id;
  c.status = status;
  c.created_at = std::move(created);
  return c;
}

// Sets status and column together so the two agree. It works on its own copy, leaving the caller's
// mission unchanged.
Quest done(Quest q) {
  q.status = QuestStatus::Completed;
  q.column = BoardColumn::Done;
  return q;
}

// `at` throws for a mission without a card, so a missing position fails the test instead of
// passing as the point (0, 0).
BoardPoint at(const BoardState& b, const std::string& id) { return b.card_positions.at(id); }

TEST(BoardModel, TheFilterRuleTakesItsFirstMatch) {
  BoardState board;
  board.campaigns = {campaign("run", CampaignState::Running, "1"), campaign("fin", CampaignState::Done, "2")};
  board.collapsed_campaigns = {{"run", false}, {"fin", true}};
  Quest archived = mission("a", std::nullopt, "1");
  archived.archived = true;
  // The Hailing switch is on by default, so only the archived flag can hide this mission.
  archived.column = BoardColumn::Hailing;
  struct Row {
    Quest q;
    bool shown;
  } rows[] = {
      {archived, false},
      {mission("h", std::nullopt, "1"), true},
      {done(mission("d", std::nullopt, "1")), false},
      {done(mission("dr", std::string("run"), "1")), true},  // done of a running campaign
      {mission("hf", std::string("fin"), "1"), false},       // its campaign is collapsed
  };
  // Runs before `show_archived` is set below, because the first row needs it off. The id is
  // printed to tell which row failed.
  for (const Row& row : rows) EXPECT_EQ(mission_visible_under_filters(board, row.q), row.shown) << row.q.id;
  board.show_archived = true;
  EXPECT_TRUE(mission_visible_under_filters(board, archived));
  // Only done switched on, and nothing done: nothing counts.
  board.column_filters.fill(false);
  board.column_filters[static_cast<std::size_t>(BoardColumn::Done)] = true;
  board.missions = {mission("h", std::nullopt, "1")};
  EXPECT_EQ(count_visible_missions(board), 0u);
}

TEST(BoardModel, ASearchShowsTheParentAndPrerequisitesButFinishedContextObeysTheFilters) {
  BoardState board;
  Quest parent = mission("p", std::nullopt, "1");
  Quest dep_open = mission("o", std::nullopt, "2");
  Quest dep_done = done(mission("f", std::nullopt, "3"));
  Quest child = mission("c", std::nullopt, "4", {"o", "f"});
  child.parent_mission = "p";
  child.description = "Wire the GATE check";
  board.missions = {parent, dep_open, dep_done, child, mission("x", std::nullopt, "5")};
  board.search = "  gate ";
  // The query becomes "gate" and matches only c, through its description. Its parent p (0) and
  // open prerequisite o (1) come along as context; f (2) is finished while the done switch is off,
  // and x (4) has no tie to c.
  EXPECT_EQ(blueprint_visible_missions(board), (std::vector<std::size_t>{0, 1, 3}));
  // Context missions are not counted: only c itself matches the search.
  EXPECT_EQ(count_visible_missions(board), 1u);
  board.column_filters[static_cast<std::size_t>(BoardColumn::Done)] = true;
  EXPECT_EQ(blueprint_visible_missions(board), (std::vector<std::size_t>{0, 1, 2, 3}));
  board.search.clear();
  board.column_filters[static_cast<std::size_t>(BoardColumn::Done)] = false;
  // With no search x returns, while f stays hidden although c depends on it.
  EXPECT_EQ(blueprint_visible_missions(board), (std::vector<std::size_t>{0, 1, 3, 4}));
}

TEST(BoardModel, DependenciesStackCardsInLayersAndLanesAdvanceByTheirWidestLayer) {
  BoardState board;
  board.campaigns = {campaign("k1", CampaignState::Running, "2024-01-01"),
                     campaign("k2", CampaignState::Running, "2024-02-01")};
  // Stored in the order C, B, A, so the layers have to come from the dependencies and not from the
  // store order.
  board.missions = {mission("C", std::string("k1"), "2024-01-03", {"B"}),
                    mission("B", std::string("k1"), "2024-01-02", {"A"}),
                    mission("A", std::string("k1"), "2024-01-01"),
                    mission("Y", std::string("k2"), "2024-02-02"),
                    mission("X", std::string("k2"), "2024-02-01"), mission("S", std::nullopt, "2023-01-01"),
                    // Depends on a mission of another campaign: stays on top.
                    mission("Z", std::string("k2"), "2024-02-03", {"A"})};
  rebuild_board_layout(board);
  EXPECT_EQ(at(board, "A"), (BoardPoint{0, 0}));
  EXPECT_EQ(at(board, "B"), (BoardPoint{0, 116}));
  // C waits on B, which waits on A, so it sits two rows down: 2 * 116 = 232.
  EXPECT_EQ(at(board, "C"), (BoardPoint{0, 232}));
  // The k1 lane is one card wide, so the next lane starts at 250 + 150 = 400.
  EXPECT_EQ(at(board, "X"), (BoardPoint{400, 0}));
  // Y is stored before X but created later, so it takes the second column: 400 + 250 = 650.
  EXPECT_EQ(at(board, "Y"), (BoardPoint{650, 0}));
  EXPECT_EQ(at(board, "Z"), (BoardPoint{900, 0}));
  // Missions without a campaign come last, whatever their age.
  EXPECT_EQ(at(board, "S"), (BoardPoint{400 + 750 + 150, 0}));
  EXPECT_TRUE(board.layout_stale);
}

// c1 and c2 depend on each other, so the layering must end on a cycle and still place both cards.
TEST(BoardModel, CollapsedLiveCampaignsTakeANodeFinishedOnesNothingAndCyclesEnd) {
  BoardState board;
  board.campaigns = {campaign("run", CampaignState::Running, "2024-01-01"),
                     campaign("fin", CampaignState::Done, "2024-01-02"),
                     campaign("cyc", CampaignState::Running, "2024-01-03")};
  board.collapsed_campaigns = {{"run", true}, {"fin", true}, {"cyc", false}};
  board.missions = {mission("r1", std::string("run"), "2024-01-01"),
                    mission("c1", std::string("cyc"), "2024-01-03", {"c2"}),
                    mission("c2", std::string("cyc"), "2024-01-04", {"c1"})};
  rebuild_board_layout(board);
  EXPECT_EQ(board.collapsed_campaign_positions.at("run"), (BoardPoint{0, 0}));
  EXPECT_FALSE(board.collapsed_campaign_positions.count("fin"));
  EXPECT_FALSE(board.card_positions.count("r1"));
  // Asserted, since the lookups below throw when a card has no position.
  ASSERT_TRUE(board.card_positions.count("c1") && board.card_positions.count("c2"));
  // The collapsed node of "run" comes first and takes a width of 400, so the next lane cannot
  // start before that.
  EXPECT_GE(at(board, "c1").x, 400.0f);
  EXPECT_TRUE(std::isfinite(at(board, "c1").y) && std::isfinite(at(board, "c2").y));

  BoardState empty;
  rebuild_board_layout(empty);
  EXPECT_TRUE(empty.card_positions.empty() && empty.collapsed_campaign_positions.empty());
}

TEST(BoardModel, GroupBoxesFrameTwoCardsAndCollapsedNodesCountAllTheirMissions) {
  BoardState board;
  board.campaigns = {campaign("two", CampaignState::Running, "2024-01-01"),
                     campaign("shut", CampaignState::Paused, "2024-01-02")};
  board.collapsed_campaigns = {{"two", false}, {"shut", true}};
  board.missions = {mission("a", std::string("two"), "2024-01-01"),
                    mission("b", std::string("two"), "2024-01-02"),
                    mission("solo", std::string("gone_0123456789"), "2024-01-03"),
                    done(mission("s1", std::string("shut"), "2024-01-04")),
                    mission("s2", std::string("shut"), "2024-01-05")};
  // Set by hand here; in the program the host copies the live set in.
  board.live_mission_ids = {"s2"};
  // The layout has to come first: it fills the positions and sets `layout_stale`, without which
  // the geometry step does nothing.
  rebuild_board_layout(board);
  compute_blueprint_geometry(board, blueprint_visible_missions(board));
  EXPECT_FALSE(board.layout_stale);
  // Three lanes are laid out, but "solo" holds a single card and gets no box.
  ASSERT_EQ(board.blueprint_groups.size(), 2u);
  const CampaignGroup& two = board.blueprint_groups[0];
  EXPECT_EQ(two.label, "Campaign two");
  // The card centres are 250 apart and each card reaches 98 to either side, 446 in all; the frame
  // adds 68 around them.
  EXPECT_FLOAT_EQ(two.frame.width(), 514.0f);
  EXPECT_FLOAT_EQ(two.frame.height(), 192.0f);
  EXPECT_EQ(two.mission_count, 2u);
  const CampaignGroup& shut = board.blueprint_groups[1];
  EXPECT_TRUE(shut.is_collapsed);
  EXPECT_FLOAT_EQ(shut.frame.width(), 264.0f);
  EXPECT_FLOAT_EQ(shut.frame.height(), 200.0f);
  // Both missions are hidden by the collapse and so missing from the visible list, yet the node
  // still counts them.
  EXPECT_EQ(shut.mission_count, 2u);
  EXPECT_EQ(shut.done_count, 1u);
  EXPECT_EQ(shut.open_count, 1u);
  EXPECT_TRUE(shut.live);
  EXPECT_EQ(shut.status, CampaignState::Paused);
  EXPECT_LT(two.frame.x0, shut.frame.x0);

  // Not stale: nothing is recomputed.
  board.blueprint_groups.clear();
  // The cleared list stays empty because the first call reset `layout_stale`.
  compute_blueprint_geometry(board, blueprint_visible_missions(board));
  EXPECT_TRUE(board.blueprint_groups.empty());
}

TEST(BoardModel, AGroupOfAVanishedCampaignIsNamedByItsShortIdAndRuns) {
  BoardState board;
  // Two missions are needed, as a lane with one card gets no box.
  board.missions = {mission("a", std::string("cmp_4f2a9c1e-77"), "1"),
                    mission("b", std::string("cmp_4f2a9c1e-77"), "2")};
  rebuild_board_layout(board);
  compute_blueprint_geometry(board, blueprint_visible_missions(board));
  ASSERT_EQ(board.blueprint_groups.size(), 1u);
  // With no campaign record to give a title, the label is the first ten characters of the id.
  EXPECT_EQ(board.blueprint_groups[0].label, "cmp_4f2a9c");
  EXPECT_EQ(board.blueprint_groups[0].status, CampaignState::Running);
}

TEST(BoardModel, FocusingACampaignExpandsItSelectsItsFirstMissionAndShowsTheBlueprint) {
  BoardState board;
  board.campaigns = {campaign("k", CampaignState::Done, "1")};
  board.collapsed_campaigns = {{"k", true}};
  // The campaign is finished, so its done missions pass the filters only with this switch on;
  // otherwise there would be no visible mission to select.
  board.column_filters[static_cast<std::size_t>(BoardColumn::Done)] = true;
  board.missions = {done(mission("m1", std::string("k"), "1")), done(mission("m2", std::string("k"), "2"))};
  board.kanban_mode = true;
  // An earlier mission request is left waiting to show that the campaign focus replaces it, so one
  // centring request remains.
  board.pending_mission_focus = "m2";
  focus_board_campaign(board, "k");
  EXPECT_FALSE(board.collapsed_campaigns.at("k"));
  EXPECT_EQ(board.selected_mission, "m1");
  EXPECT_EQ(board.pending_campaign_focus, "k");
  EXPECT_FALSE(board.pending_mission_focus);
  EXPECT_FALSE(board.kanban_mode);
  // The test never rebuilds the layout itself, so the position shows that focusing did so after
  // expanding the campaign.
  EXPECT_TRUE(board.card_positions.count("m1"));
}

}  // namespace
}  // namespace mossvane
