// The blueprint canvas's behaviour driven frame by frame through its input
// record on a small board: one running campaign of two side-by-side
// missions and one mission without campaign, in a 1000 × 600 canvas. The
// first frame lays the cards out and fits them; the tests then put the
// camera at zoom 1 with the blueprint origin on the canvas centre, so a
// blueprint point p sits on screen at (500, 300) + p.
#include "board/board_canvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "board/blueprint_test_support.hpp"
#include "board/board_geometry.hpp"
#include "board/board_model.hpp"

namespace mossvane {
namespace {

// Its centre is (500, 300), and 0.78 of it is 780 × 468, the numbers behind the expected fits
// below.
constexpr BoardRect kCanvas{0, 0, 1000, 600};

// Holds the board between frames, so a test can play a gesture as several calls of step and check
// the state after each. The pointers in menus aim into board.missions and go stale when that
// vector reallocates.
struct CanvasBoard {
  BoardState board;
  std::vector<const Quest*> menus;  // the missions the context menu was drawn for
  BlueprintMenuChoice menu_answer;

  CanvasBoard() {
    board.campaigns = {testing::blueprint_campaign("cmp_a", CampaignState::Running)};
    // An explicit entry keeps the campaign expanded, so both of its missions start with cards.
    board.collapsed_campaigns = {{"cmp_a", false}};
    board.missions = {testing::blueprint_mission("qst_1", "cmp_a", "2025-01-01T00:00:01.000Z"),
                      testing::blueprint_mission("qst_2", "cmp_a", "2025-01-01T00:00:02.000Z"),
                      testing::blueprint_mission("qst_3", std::nullopt, "2025-01-01T00:00:03.000Z")};
  }

  BlueprintFrame step(BlueprintInput in) {
    in.canvas = kCanvas;
    // The visible list is derived anew for each frame and no missions key is passed, so these
    // tests take the uncached lookup of positions.
    return blueprint_frame_step(board, blueprint_visible_missions(board), in, [&](const Quest& q) {
      menus.push_back(&q);
      return menu_answer;
    });
  }
  // Lays out and then takes the camera: zoom 1, origin at the centre.
  void settle() {
    // The first step leaves fit_requested set. It has to be cleared here, or the next step would
    // fit again and overwrite the camera set by hand.
    step({});
    board.fit_requested = false;
    board.view_zoom = 1.0f;
    board.view_pan = {};
  }
  const CampaignGroup* group(const std::string& id) const {
    for (const CampaignGroup& g : board.blueprint_groups)
      if (g.campaign_id == id) return &g;
    return nullptr;
  }
};

// Fills both positions: the wheel and keyboard clicks read hover, while drags and pointer clicks
// read pointer.
BlueprintInput canvas_hover(BoardPoint at) {
  BlueprintInput in;
  in.hovered = true;
  in.hover = at;
  in.pointer = at;
  return in;
}

// A double click sets clicked as well, as the input record promises for its second press.
BlueprintInput canvas_click(BoardPoint at, bool twice = false) {
  BlueprintInput in = canvas_hover(at);
  in.clicked = true;
  in.double_clicked = twice;
  return in;
}

TEST(BlueprintCanvas, PlaceholdersTellAnEmptyWorkspaceFromOneFilteredOut) {
  BoardState board;
  EXPECT_EQ(blueprint_empty_state(board, blueprint_visible_missions(board)), BlueprintEmpty::NoMissions);
  EXPECT_EQ(blueprint_placeholder(BlueprintEmpty::NoMissions).title, "No missions yet");
  EXPECT_EQ(blueprint_placeholder(BlueprintEmpty::NoMissions).hint, "Broadcast one from the sidebar.");
  Quest q = testing::blueprint_mission("qst_1", std::nullopt, "1");
  // The Done column is what the filter acts on, so the board has a mission but nothing to show.
  q.column = BoardColumn::Done;
  board.missions = {q};  // done, and the done filter is off
  EXPECT_EQ(blueprint_empty_state(board, blueprint_visible_missions(board)), BlueprintEmpty::NoMatch);
  EXPECT_EQ(blueprint_placeholder(BlueprintEmpty::NoMatch).title, "No missions match");
  EXPECT_EQ(blueprint_placeholder(BlueprintEmpty::NoMatch).hint,
            "Clear search or enable more status filters.");
  // With the filter on the same mission becomes visible, which shows that NoMatch came from the
  // filter and not from the mission.
  board.column_filters[static_cast<std::size_t>(BoardColumn::Done)] = true;
  EXPECT_EQ(blueprint_empty_state(board, blueprint_visible_missions(board)), BlueprintEmpty::None);
}

TEST(BlueprintCanvas, TheFirstFrameLaysOutAndFitsCardsAndBoxes) {
  CanvasBoard c;
  // No position exists yet, so the lookup fails, the layout is built and a fit is requested, all
  // within this one step.
  const BlueprintFrame f = c.step({});
  EXPECT_TRUE(f.paint);
  ASSERT_EQ(c.board.card_positions.size(), 3u);
  EXPECT_EQ(c.board.card_positions.at("qst_3"), (BoardPoint{650, 0}));
  // Cards span -98..748 and the campaign box -132..382 × -96..96: 880 × 192.
  EXPECT_NEAR(f.camera.zoom, 780.0f / 880.0f, 1e-5);
  // The bounds run from -132 to 748, so their centre is 308 and the pan is minus that times the
  // zoom. Vertically they are centred on 0.
  EXPECT_NEAR(f.camera.pan.x, -f.camera.zoom * 308.0f, 1e-3);
  EXPECT_NEAR(f.camera.pan.y, 0.0f, 1e-3);
  EXPECT_EQ(c.board.view_zoom, f.camera.zoom);
  EXPECT_TRUE(c.board.fit_requested) << "the view keeps fitting until the operator takes the camera";
}

TEST(BlueprintCanvas, FittingKeepsTheBoundsInsideTheCanvasWithinTheZoomLimits) {
  struct Row {
    BoardRect bounds;
    float zoom;
  } rows[] = {
      {{0, 0, 2000, 600}, 0.39f},          // width decides: 1000 × 0.78 / 2000
      {{-98, -44, 98, 44}, 1.15f},         // one card is capped
      {{0, 0, 100000, 100}, 0.2f},         // a huge board stops at the floor
      {{-500, -1000, 500, 1000}, 0.234f},  // height decides: 600 × 0.78 / 2000
  };
  // Whatever the limit does to the zoom, the pan must still bring the middle of the bounds to the
  // canvas centre (500, 300).
  for (const Row& row : rows) {
    const BlueprintCamera cam = fit_blueprint_camera(row.bounds, kCanvas);
    EXPECT_NEAR(cam.zoom, row.zoom, 1e-5);
    const BoardPoint centre = blueprint_to_screen_point(
        kCanvas, {(row.bounds.x0 + row.bounds.x1) / 2, (row.bounds.y0 + row.bounds.y1) / 2}, cam.pan,
        cam.zoom);
    EXPECT_NEAR(centre.x, 500.0f, 1e-2);
    EXPECT_NEAR(centre.y, 300.0f, 1e-2);
  }
  // A lone card on the canvas frames at the cap.
  CanvasBoard c;
  // Without a campaign there is no group box, so the bounds are the card alone, 196 × 88. Its fit
  // would be 780 / 196, about 3.98, which the cap cuts to 1.15.
  c.board.missions.resize(1);
  c.board.missions[0].campaign_id.reset();
  EXPECT_FLOAT_EQ(c.step({}).camera.zoom, 1.15f);
}

TEST(BlueprintCanvas, TheWheelZoomsAboutThePointerAndStopsAtItsLimits) {
  CanvasBoard c;
  c.settle();
  const BoardPoint pointer{700, 200};
  // The blueprint point under the pointer before the zoom; mapping it back with the new camera
  // must give the same pixel.
  const BoardPoint under = screen_to_blueprint_point(kCanvas, pointer, c.board.view_pan, c.board.view_zoom);
  BlueprintInput wheel = canvas_hover(pointer);
  wheel.scroll_y = 100;
  BlueprintFrame f = c.step(wheel);
  EXPECT_NEAR(f.camera.zoom, 1.15f, 1e-5);
  const BoardPoint still = blueprint_to_screen_point(kCanvas, under, f.camera.pan, f.camera.zoom);
  EXPECT_NEAR(still.x, pointer.x, 1e-3);
  EXPECT_NEAR(still.y, pointer.y, 1e-3);
  // Each step multiplies by 1.15, so about seven reach the limit of 3.0 and the rest check that it
  // holds.
  for (int i = 0; i < 20; ++i) f = c.step(wheel);
  EXPECT_FLOAT_EQ(f.camera.zoom, 3.0f);
  wheel.scroll_y = -100;
  // Scrolling down by 100 gives a factor of 0.85. Getting from 3.0 to 0.2 takes 17 such steps, so
  // 40 leave plenty to press against the floor.
  for (int i = 0; i < 40; ++i) f = c.step(wheel);
  EXPECT_FLOAT_EQ(f.camera.zoom, 0.2f);
  EXPECT_FALSE(c.board.fit_requested);
  // Not over the canvas: the wheel belongs to someone else.
  wheel.hovered = false;
  wheel.scroll_y = 100;
  // Hover and pointer are still set in this input; the hovered flag alone must stop the zoom.
  EXPECT_FLOAT_EQ(c.step(wheel).camera.zoom, 0.2f);
}

TEST(BlueprintCanvas, DraggingEmptyCanvasPansByExactlyThePointersMovement) {
  CanvasBoard c;
  c.settle();
  BlueprintInput start = canvas_hover({500, 500});  // below every card
  start.drag_started = true;
  // The origin maps to (-6, 197), below the cards, which end at 44. No card is hit, so the drag
  // becomes a pan.
  start.drag_origin = BoardPoint{494, 497};
  start.drag_delta = {6, 3};
  c.step(start);
  EXPECT_TRUE(c.board.panning);
  EXPECT_FALSE(c.board.dragged_card);
  BlueprintInput move = canvas_hover({540, 470});
  move.drag_delta = {40, -30};
  c.step(move);
  // The stop frame carries no movement of its own, so it adds nothing to the pan.
  BlueprintInput stop = canvas_hover({540, 470});
  stop.drag_stopped = true;
  const BlueprintFrame f = c.step(stop);
  // The start frame's movement counts too: (6, 3) + (40, -30) = (46, -27).
  EXPECT_EQ(f.camera.pan, (BoardPoint{46, -27}));
  EXPECT_FALSE(c.board.panning);
  EXPECT_EQ(c.board.card_positions.at("qst_1"), (BoardPoint{0, 0})) << "a pan moves no card";
}

TEST(BlueprintCanvas, DraggingACardPutsItsCentreOnThePointerAndItsBoxFollows) {
  CanvasBoard c;
  c.settle();
  ASSERT_NE(c.group("cmp_a"), nullptr);
  EXPECT_EQ(c.group("cmp_a")->frame, (BoardRect{-132, -96, 382, 96}));
  // The pointer is already 6 to the right of where the button went down, as it is when a toolkit
  // reports a drag only after some movement.
  BlueprintInput start = canvas_hover({506, 300});
  start.drag_started = true;
  start.drag_origin = BoardPoint{500, 300};  // the centre of qst_1
  c.step(start);
  EXPECT_EQ(c.board.dragged_card, "qst_1");
  EXPECT_EQ(c.board.selected_mission, "qst_1");
  // At zoom 1 and pan 0 the pointer (440, 380) is blueprint (-60, 80), which becomes the card's
  // centre. The movement of (-66, 80) must play no part, since only a pan uses it.
  BlueprintInput move = canvas_hover({440, 380});
  move.drag_delta = {-66, 80};
  c.step(move);
  EXPECT_EQ(c.board.card_positions.at("qst_1"), (BoardPoint{-60, 80}));
  // qst_1 now spans -158..38 × 36..124, qst_2 still 152..348 × -44..44.
  EXPECT_EQ(c.group("cmp_a")->frame, (BoardRect{-192, -96, 382, 176}));
  EXPECT_EQ(c.board.view_pan, (BoardPoint{})) << "a card drag leaves the camera";
  // The card is placed once more in the frame that ends the drag, so the pointer stays where it
  // was to keep the position unchanged.
  BlueprintInput stop = canvas_hover({440, 380});
  stop.drag_stopped = true;
  c.step(stop);
  EXPECT_FALSE(c.board.dragged_card);
  EXPECT_EQ(c.board.card_positions.at("qst_1"), (BoardPoint{-60, 80}));
}

TEST(BlueprintCanvas, ClicksSelectClearAndOpenTheDetail) {
  CanvasBoard c;
  c.settle();
  c.step(canvas_click({750, 300}));  // qst_2 at (250, 0)
  EXPECT_EQ(c.board.selected_mission, "qst_2");
  EXPECT_FALSE(c.board.detail_open);
  // Blueprint (0, 250) lies below every card, so the hit test finds nothing and the selection is
  // cleared.
  c.step(canvas_click({500, 550}));
  EXPECT_FALSE(c.board.selected_mission);
  c.step(canvas_click({750 - 98, 300 - 44}));  // qst_2's top-left corner: edges count
  EXPECT_EQ(c.board.selected_mission, "qst_2");
  // Opening the detail needs a hit as well as the double click. The flag must still be false here
  // for the later check on qst_1 to mean anything.
  c.step(canvas_click({500, 550}, true));
  EXPECT_FALSE(c.board.detail_open) << "a double click on empty canvas opens nothing";
  c.step(canvas_click({500, 300}, true));
  EXPECT_EQ(c.board.selected_mission, "qst_1");
  EXPECT_TRUE(c.board.detail_open);
  EXPECT_FALSE(c.step(canvas_click({500, 300})).action) << "selection is the board's own, no action";
}

TEST(BlueprintCanvas, ARightClickPicksTheMenusCardAndEmptyCanvasKeepsTheSelection) {
  CanvasBoard c;
  c.settle();
  // Starts on another card, so the check below proves that the right click moved the selection.
  c.board.selected_mission = "qst_3";
  BlueprintInput right = canvas_hover({750, 300});
  right.secondary_clicked = true;
  c.step(right);
  EXPECT_EQ(c.board.context_card, "qst_2");
  EXPECT_EQ(c.board.selected_mission, "qst_2");
  ASSERT_EQ(c.menus.size(), 1u);
  EXPECT_EQ(c.menus.back()->id, "qst_2");
  // The menu stays attached in later frames and its choice is the frame's action.
  c.menu_answer.action = board_action::AssignBest{"qst_2"};
  // No button is pressed and the pointer is far from the card; the stored context_card alone keeps
  // the menu running.
  const BlueprintFrame f = c.step(canvas_hover({0, 0}));
  EXPECT_EQ(f.action, (std::optional<BoardAction>(board_action::AssignBest{"qst_2"})));
  c.menu_answer = {};
  c.menu_answer.open_details = true;
  // Cleared so that the selection seen next can only come from the menu's open_details.
  c.board.selected_mission.reset();
  c.step({});
  EXPECT_EQ(c.board.selected_mission, "qst_2");
  EXPECT_TRUE(c.board.detail_open);

  c.menu_answer = {};
  c.menus.clear();
  c.board.selected_mission = "qst_1";
  right = canvas_hover({500, 550});
  right.secondary_clicked = true;
  // context_card is emptied before the menu step of the same frame, so the callback must not run
  // even once.
  c.step(right);
  EXPECT_FALSE(c.board.context_card);
  EXPECT_TRUE(c.menus.empty()) << "no card, no menu";
  EXPECT_EQ(c.board.selected_mission, "qst_1");
}

TEST(BlueprintCanvas, AHeaderToggleCollapsesTheCampaignIntoANodeAndItsToggleExpandsIt) {
  CanvasBoard c;
  c.settle();
  // At zoom 1 the header is inset 7 and 28 high; its square is 26 wide,
  // 4 right of the header's start and centred in it.
  const BoardRect box = blueprint_to_screen(kCanvas, c.group("cmp_a")->frame, {}, 1.0f);
  // The box starts at (368, 204) on screen, so this click lands at (392, 225), above the cards and
  // inside the toggle.
  c.step(canvas_click({box.x0 + 7 + 4 + 13, box.y0 + 7 + 14}));
  EXPECT_TRUE(is_campaign_collapsed(c.board, "cmp_a"));
  EXPECT_FALSE(c.board.selected_mission) << "the toggle's click selects nothing";
  EXPECT_FALSE(c.board.card_positions.contains("qst_1"));
  ASSERT_EQ(c.board.collapsed_campaign_positions.count("cmp_a"), 1u);
  const CampaignGroup* node = c.group("cmp_a");
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->is_collapsed);
  // The node still counts both missions although neither has a card any more.
  EXPECT_EQ(node->mission_count, 2u);
  EXPECT_TRUE(c.board.fit_requested);
  // The refit frames the one remaining card: the node is left out.
  EXPECT_FLOAT_EQ(c.board.view_zoom, 1.15f);

  // The collapse requested a fit and changed the camera, so zoom 1 and pan 0 are restored before
  // the node's toggle is worked out in pixels.
  c.board.fit_requested = false;
  c.board.view_zoom = 1.0f;
  c.board.view_pan = {};
  // The node's inner panel is inset 8; its band is min(25, 0.42 × 184)
  // high; the square's row starts 3 further in and the square 4 more.
  const BoardRect n = blueprint_to_screen(kCanvas, c.group("cmp_a")->frame, {}, 1.0f);
  const float band_top = n.y0 + 8 + 2, band_bottom = n.y0 + 8 + 25 - 2;
  c.step(canvas_click({n.x0 + 8 + 3 + 4 + 10, (band_top + band_bottom) / 2}));
  EXPECT_FALSE(is_campaign_collapsed(c.board, "cmp_a"));
  // Read straight after the click, without another step, since the toggle lays the cards out
  // within its own frame.
  EXPECT_TRUE(c.board.card_positions.contains("qst_1"));
  c.step({});
  ASSERT_NE(c.group("cmp_a"), nullptr);
  EXPECT_FALSE(c.group("cmp_a")->is_collapsed);
}

TEST(BlueprintCanvas, FocusRequestsCentreTheCampaignOrTheMissionOrSayWhyNot) {
  CanvasBoard c;
  c.settle();
  // The camera is at zoom 1 after settle, so centring (650, 0) needs a pan of exactly (-650, 0).
  c.board.pending_mission_focus = "qst_3";
  BlueprintFrame f = c.step({});
  EXPECT_EQ(f.camera.pan, (BoardPoint{-650, 0}));
  EXPECT_FALSE(c.board.pending_mission_focus);

  c.board.pending_campaign_focus = "cmp_a";
  f = c.step({});
  // Compared with the fit of the expanded box alone; the card of qst_3, outside the campaign, must
  // not widen it.
  EXPECT_EQ(f.camera, fit_blueprint_camera(BoardRect{-132, -96, 382, 96}, kCanvas));
  EXPECT_FALSE(c.board.fit_requested);

  // A campaign in review whose one mission is done: the done filter hides it.
  Campaign review = testing::blueprint_campaign("cmp_b", CampaignState::ReadyForReview);
  c.board.campaigns.push_back(review);
  Quest finished = testing::blueprint_mission("qst_9", "cmp_b", "2025-01-02T00:00:00.000Z");
  finished.status = QuestStatus::Completed;
  finished.column = BoardColumn::Done;
  c.board.missions.push_back(finished);
  // The campaign has neither a group box nor a visible mission to fall back on, so the frame can
  // only leave the notice. The request must be used up all the same.
  focus_board_campaign(c.board, "cmp_b");
  c.step({});
  EXPECT_EQ(c.board.notice,
            "This campaign's missions are hidden \xE2\x80\x94 enable the Done/Aborted filters to see them.");
  EXPECT_FALSE(c.board.pending_campaign_focus);

  // A mission that is not on the canvas falls back to fitting.
  c.board.pending_mission_focus = "qst_9";
  // The request for a fit is made after the fit step of this frame, so the flag is what can be
  // checked here, not a new camera.
  c.step({});
  EXPECT_TRUE(c.board.fit_requested);
}

TEST(BlueprintCanvas, AStatusChangeFlashesForAWhileAndAFirstSightingDoesNot) {
  BoardState board;
  board.missions = {testing::blueprint_mission("qst_1", std::nullopt, "1"), testing::blueprint_mission("qst_2", std::nullopt, "2")};
  // Called without a key, so each call in this test compares every status.
  track_blueprint_status(board, 10.0);
  EXPECT_TRUE(board.status_changed_at.empty());
  EXPECT_EQ(board.last_seen_status.at("qst_1"), QuestStatus::Active);
  EXPECT_FALSE(blueprint_flash_fade(board, "qst_1", 10.0));

  // Changed in place between two calls, so the second one finds a remembered status that differs
  // and stamps 11.0.
  board.missions[0].status = QuestStatus::Completed;
  track_blueprint_status(board, 11.0);
  ASSERT_EQ(board.status_changed_at.size(), 1u);
  EXPECT_DOUBLE_EQ(board.status_changed_at.at("qst_1"), 11.0);
  EXPECT_FLOAT_EQ(*blueprint_flash_fade(board, "qst_1", 11.0), 1.0f);
  // 0.8 s into a flash of 1.6 s, so half of it is left.
  EXPECT_NEAR(*blueprint_flash_fade(board, "qst_1", 11.8), 0.5f, 1e-5);
  // 1.5 s after the stamp, just short of the limit.
  track_blueprint_status(board, 12.5);
  EXPECT_EQ(board.status_changed_at.count("qst_1"), 1u) << "still within 1.6 s";
  // 1.65 s after the stamp: the entry goes, but the remembered status stays, so the old change
  // can't flash again.
  track_blueprint_status(board, 12.65);
  EXPECT_TRUE(board.status_changed_at.empty());
  EXPECT_EQ(board.last_seen_status.at("qst_1"), QuestStatus::Completed);

  // A mission that appears later is only recorded.
  board.missions.push_back(testing::blueprint_mission("qst_3", std::nullopt, "3"));
  board.missions.back().status = QuestStatus::Blocked;
  track_blueprint_status(board, 13.0);
  EXPECT_TRUE(board.status_changed_at.empty());
}

TEST(BlueprintCanvas, NothingToFitPaintsNothingAndWritesNothingBack) {
  // The one shown mission is the context of a match elsewhere, but its
  // campaign is collapsed and finished, so the layout gives it no card and
  // no node.
  BoardState board;
  board.missions = {testing::blueprint_mission("qst_1", "cmp_gone", "1")};
  board.campaigns = {testing::blueprint_campaign("cmp_gone", CampaignState::Done)};
  board.collapsed_campaigns = {{"cmp_gone", true}};
  board.view_zoom = 0.5f;
  board.selected_mission = "qst_1";
  // Index 0 is passed by hand instead of a derived list. The menu is an empty function, which the
  // step tests before calling.
  const BlueprintFrame f = blueprint_frame_step(board, {0}, BlueprintInput{kCanvas}, {});
  EXPECT_FALSE(f.paint);
  // With no card and no group the bounds stay infinite and the step returns before the write-back,
  // so the zoom set above must survive.
  EXPECT_FLOAT_EQ(board.view_zoom, 0.5f);
  EXPECT_TRUE(board.card_positions.empty());
}

// The kept derivations must give what a fresh derivation gives after each
// kind of change a frame can meet, and never hand out positions of a
// layout that was rebuilt or of another board's.
TEST(BlueprintCanvas, KeptDerivationsFollowEveryChangeTheyDependOn) {
  CanvasBoard c;
  c.board.column_filters.fill(true);
  // One prerequisite and one live mission give the link and live checks something to count from
  // the first frame on.
  c.board.missions[1].depends_on = {"qst_1"};
  c.board.live_mission_ids = {"qst_2"};
  // Reads the map directly, without the cache, and copies values rather than addresses so that two
  // lists can be compared.
  const auto fresh_positions = [](const BoardState& b, const std::vector<std::size_t>& visible) {
    std::vector<std::optional<BoardPoint>> out;
    for (std::size_t i : visible) {
      const auto at = b.card_positions.find(b.missions[i].id);
      out.push_back(at == b.card_positions.end() ? std::nullopt : std::optional(at->second));
    }
    return out;
  };
  // Runs a whole frame through the cached functions with one key and compares each result with a
  // fresh derivation. It returns the number of visible missions, so the callers can check that the
  // change had the effect they meant.
  const auto agree = [&](const char* after) {
    BoardState& b = c.board;
    const std::uint64_t key = blueprint_missions_key(b);
    // A copy, because the function returns a reference to the cache's own list, which a later call
    // may replace.
    const std::vector<std::size_t> visible = cached_blueprint_visible(b, key);
    EXPECT_EQ(visible, blueprint_visible_missions(b)) << after;
    const BlueprintFrame f = blueprint_frame_step(b, visible, BlueprintInput{kCanvas}, {}, key);
    std::vector<std::optional<BoardPoint>> kept;
    for (const BoardPoint* p : f.positions) kept.push_back(p ? std::optional(*p) : std::nullopt);
    EXPECT_EQ(kept, fresh_positions(b, f.visible)) << after;
    const BlueprintCache& links = blueprint_card_links(b, f.visible, f.positions, key);
    // Counts prerequisites only. It can equal the number of links because the missions of this
    // board are given no parent.
    std::size_t dependencies = 0;
    for (std::size_t k = 0; k < f.visible.size(); ++k) {
      const Quest& q = b.missions[f.visible[k]];
      if (!f.positions[k]) continue;
      // A link needs both ends laid out; a hidden prerequisite may be.
      dependencies += static_cast<std::size_t>(
          std::count_if(q.depends_on.begin(), q.depends_on.end(),
                        [&](const std::string& d) { return b.card_positions.contains(d); }));
      EXPECT_EQ(links.live[k] != 0, live_open_mission_ids(b).contains(q.id)) << after << " " << q.id;
    }
    EXPECT_EQ(links.links.size(), dependencies) << after;
    return f.visible.size();
  };

  EXPECT_EQ(agree("the first frame"), 3u);
  EXPECT_EQ(agree("a still frame"), 3u);
  // The vector keeps its address, size and ids, so only the hashed status and column can give the
  // change away.
  c.board.missions[2].status = QuestStatus::Completed;
  c.board.column_filters[static_cast<std::size_t>(BoardColumn::Done)] = false;
  EXPECT_EQ(agree("a status changed in place under a filter"), 2u);
  c.board.column_filters.fill(true);
  EXPECT_EQ(agree("a filter switched back"), 3u);
  // Collapsing takes away both missions of cmp_a and leaves qst_3 alone on the canvas.
  c.board.collapsed_campaigns["cmp_a"] = true;
  rebuild_board_layout(c.board);
  EXPECT_EQ(agree("a campaign collapsed"), 1u);
  c.board.collapsed_campaigns["cmp_a"] = false;
  rebuild_board_layout(c.board);
  EXPECT_EQ(agree("a campaign expanded"), 3u);
  // No mission record changes here; the links must be rebuilt because the live ids are part of
  // their key.
  c.board.live_mission_ids.clear();
  agree("the agent stopped");
  // Again an edit in place, this time told only by the hashed prerequisites. Links now run from
  // qst_2 to qst_1 and from qst_3 to qst_2.
  c.board.missions[2].depends_on = {"qst_2"};
  agree("a prerequisite added in place");
  c.board.search = "qst_3";
  EXPECT_EQ(agree("a search typed"), 2u) << "the match and its prerequisite";
  // The searched list was stored in the cache but marked invalid, so three missions must come back
  // rather than the two from before.
  c.board.search.clear();
  EXPECT_EQ(agree("the search cleared"), 3u);

  // A copy of the board keeps its own positions, not the original's.
  BoardState copy = c.board;
  std::vector<const BoardPoint*> positions;
  const std::vector<std::size_t> visible = blueprint_visible_missions(copy);
  blueprint_card_positions(copy, visible, positions, blueprint_missions_key(copy));
  for (const BoardPoint* p : positions) {
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(std::any_of(copy.card_positions.begin(), copy.card_positions.end(),
                            [&](const auto& entry) { return &entry.second == p; }));
  }

  // Status memory: a change in place is seen with the frame's key as well.
  const double now = 20.0;
  // The first call records all three statuses and stores its key, so the next two can show when a
  // scan is skipped and when it isn't.
  track_blueprint_status(c.board, now, blueprint_missions_key(c.board));
  c.board.missions[0].status = QuestStatus::Blocked;
  track_blueprint_status(c.board, now + 0.1, blueprint_missions_key(c.board));
  EXPECT_EQ(c.board.status_changed_at.count("qst_1"), 1u);
  // The stamp from 20.1 is 1.9 s old. No status has changed since, so this checks that stamps run
  // out even when the key matches and the scan is skipped.
  track_blueprint_status(c.board, now + 2.0, blueprint_missions_key(c.board));
  EXPECT_TRUE(c.board.status_changed_at.empty());
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

// Builds a key going down, without modifiers and not repeating, unless told otherwise, so each row
// below departs from a valid click in one respect.
FrameInputEvent blueprint_key(InputKey key, InputMods mods = {}, bool repeat = false) {
  FrameInputEvent e;
  e.kind = FrameInputEvent::Kind::KeyDown;
  e.key = key;
  e.mods = mods;
  e.repeat = repeat;
  return e;
}

TEST(BlueprintCanvas, SpaceAndEnterClickTheFocusedCanvasAndNoOtherKeyDoes) {
  // The right key with the wrong kind: releasing Space must not click a second time.
  FrameInputEvent up = blueprint_key(InputKey::Space);
  up.kind = FrameInputEvent::Kind::KeyUp;
  FrameInputEvent typed;
  typed.kind = FrameInputEvent::Kind::Text;
  typed.text = " ";
  struct Row {
    const char* what;
    std::vector<FrameInputEvent> events;
    bool click;
  } rows[] = {
      {"no keys", {}, false},
      {"Space", {blueprint_key(InputKey::Space)}, true},
      {"Enter (the keypad's arrives as Enter too)", {blueprint_key(InputKey::Enter)}, true},
      {"Shift+Enter", {blueprint_key(InputKey::Enter, {.shift = true})}, false},
      {"Ctrl+Space", {blueprint_key(InputKey::Space, {.ctrl = true})}, false},
      {"Alt+Enter", {blueprint_key(InputKey::Enter, {.alt = true})}, false},
      {"a held Space repeating", {blueprint_key(InputKey::Space, {}, true)}, false},
      {"Space going up", {up}, false},
      {"a typed blank is text, not a key", {typed}, false},
      {"Escape", {blueprint_key(InputKey::Escape)}, false},
      {"Tab", {blueprint_key(InputKey::Tab)}, false},
      {"a letter", {blueprint_key(InputKey::A)}, false},
      {"a letter, then Enter", {blueprint_key(InputKey::A), blueprint_key(InputKey::Enter)}, true},
  };
  // The last row has a letter before Enter and still clicks, because one matching event in the
  // frame is enough.
  for (const Row& row : rows) EXPECT_EQ(blueprint_key_click(row.events), row.click) << row.what;
}

// The third row still gives a hover position over a card, so it checks that the hovered flag, not
// the position, decides whether the click lands.
TEST(BlueprintCanvas, AKeyboardClickLandsWhereThePointerHoversAndOnlyThere) {
  struct Row {
    const char* what;
    std::optional<std::string> before;
    bool hovered;
    BoardPoint hover;
    std::optional<std::string> after;
  } rows[] = {
      {"over a card it selects that card", "qst_3", true, {750, 300}, "qst_2"},
      {"over empty canvas it clears the selection", "qst_1", true, {500, 550}, std::nullopt},
      {"with the pointer elsewhere nothing happens", "qst_1", false, {750, 300}, "qst_1"},
  };
  for (const Row& row : rows) {
    CanvasBoard c;
    c.settle();
    c.board.selected_mission = row.before;
    BlueprintInput in;
    in.hovered = row.hovered;
    in.hover = row.hover;
    in.key_clicked = true;  // no pointer position: the keyboard has none
    c.step(in);
    EXPECT_EQ(c.board.selected_mission, row.after) << row.what;
    // Two of the rows could not open the detail anyway; the first one matters, since it does
    // select a card.
    EXPECT_FALSE(c.board.detail_open) << row.what << ": a key click is a single click";
  }
}

TEST(BlueprintCanvas, AKeyboardClickOverAHeaderToggleDoesNotCollapseTheCampaign) {
  CanvasBoard c;
  c.settle();
  const BoardRect box = blueprint_to_screen(kCanvas, c.group("cmp_a")->frame, {}, 1.0f);
  BlueprintInput in;
  in.hovered = true;
  // The same spot that collapses the campaign when the pointer clicks it, at (392, 225) on screen.
  in.hover = BoardPoint{box.x0 + 7 + 4 + 13, box.y0 + 7 + 14};
  in.key_clicked = true;
  c.step(in);
  EXPECT_FALSE(is_campaign_collapsed(c.board, "cmp_a")) << "the toggles answer the pointer's own clicks";
}

TEST(BlueprintCanvas, APinchZoomsAboutThePointerLikeTheWheel) {
  CanvasBoard c;
  c.settle();
  const BoardPoint pointer{700, 200};
  const BoardPoint under = screen_to_blueprint_point(kCanvas, pointer, c.board.view_pan, c.board.view_zoom);
  BlueprintInput pinch = canvas_hover(pointer);
  // The scroll stays 0, so the whole factor of 1.5 comes from the pinch.
  pinch.zoom_delta = 1.5f;
  BlueprintFrame f = c.step(pinch);
  EXPECT_NEAR(f.camera.zoom, 1.5f, 1e-5);
  const BoardPoint still = blueprint_to_screen_point(kCanvas, under, f.camera.pan, f.camera.zoom);
  EXPECT_NEAR(still.x, pointer.x, 1e-3);
  EXPECT_NEAR(still.y, pointer.y, 1e-3);
  // With the wheel in the same frame both count.
  pinch.zoom_delta = 0.5f;
  pinch.scroll_y = 100;
  f = c.step(pinch);
  // The earlier zoom of 1.5 times the pinch 0.5 times the wheel's 1.15, which is 0.8625.
  EXPECT_NEAR(f.camera.zoom, 1.5f * 0.5f * 1.15f, 1e-5);
  pinch.scroll_y = 0;
  pinch.zoom_delta = 10.0f;
  // 0.8625 × 10 would be 8.625, so the upper limit holds for a pinch as it does for the wheel.
  EXPECT_FLOAT_EQ(c.step(pinch).camera.zoom, 3.0f);
  pinch.hovered = false;
  pinch.zoom_delta = 0.1f;
  // Had the pinch of 0.1 counted, the zoom would have dropped to 0.3.
  EXPECT_FLOAT_EQ(c.step(pinch).camera.zoom, 3.0f) << "a pinch elsewhere leaves the canvas";
}

}  // namespace
}  // namespace mossvane
