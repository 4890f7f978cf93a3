// The blueprint canvas drawn headless in a 1000 × 600 window and read back
// from the frame's draw lists: the grid's zoom threshold, boxes without
// headers when zoomed out, a finished campaign's dimmed frame, a collapsed
// campaign's counts and bar, a live card's rings and its repaint request,
// an expired claim's dot and the narrower title beside it; and the
// toolkit's pointer turned into drags, clicks and the mission menu.
#include "board/board_blueprint.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "board/board_blueprint_paint.hpp"
#include "board/blueprint_test_support.hpp"
#include "board/board_canvas.hpp"
#include "board/board_model.hpp"
#include "view_driver.hpp"
#include "widgets/paint.hpp"

namespace mossvane {
namespace {

class CountingWaker final : public Waker {
 public:
  std::vector<std::uint32_t> delays;
  void request_repaint(std::source_location = {}) override { delays.push_back(0); }
  void request_repaint_after(std::uint32_t ms, std::source_location = {}) override { delays.push_back(ms); }
};

Quest finished(Quest q) {
  q.status = QuestStatus::Completed;
  q.column = BoardColumn::Done;
  return q;
}

struct Vertex {
  ImVec2 pos;
  ImU32 col;
};

std::vector<Vertex> drawn_vertices() {
  std::vector<Vertex> out;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) out.push_back({v.pos, v.col});
  return out;
}

std::size_t count_colour(Rgba colour) {
  const ImU32 c = im_colour(colour);
  const auto vs = drawn_vertices();
  return static_cast<std::size_t>(
      std::count_if(vs.begin(), vs.end(), [&](const Vertex& v) { return v.col == c; }));
}

// The horizontal extent of what is painted in `colour` between y0 and y1.
std::pair<float, float> x_extent(Rgba colour, float y0, float y1) {
  const ImU32 c = im_colour(colour);
  float lo = 1e9f, hi = -1e9f;
  for (const Vertex& v : drawn_vertices()) {
    if (v.col != c || v.pos.y < y0 || v.pos.y > y1) continue;
    lo = std::min(lo, v.pos.x);
    hi = std::max(hi, v.pos.x);
  }
  return {lo, hi};
}

bool colour_near(Rgba colour, ImVec2 at, float radius) {
  const ImU32 c = im_colour(colour);
  for (const Vertex& v : drawn_vertices()) {
    if (v.col == c && std::abs(v.pos.x - at.x) <= radius && std::abs(v.pos.y - at.y) <= radius) return true;
  }
  return false;
}

class BlueprintCanvasView : public ::testing::Test {
 protected:
  testing::ViewDriver driver_{ImVec2(1000, 600)};
  BoardState board_;
  CountingWaker waker_;
  std::optional<BoardAction> action_;
  float zoom_delta_ = 1.0f;  // the window's pinch for the next frames

  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 600));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("##blueprint_host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    ImGui::PopStyleVar();
    if (auto a = board_blueprint(board_, BlueprintServices{&waker_, true, &driver_.input(), zoom_delta_}))
      action_ = std::move(a);
    ImGui::End();
  }
  testing::ViewDriver::Draw drawer() {
    return [this] { draw(); };
  }
  // Lays the board out, then puts the blueprint origin on the canvas
  // centre at `zoom` and draws once more.
  void show_at(float zoom) {
    driver_.frame(drawer());
    board_.fit_requested = false;
    board_.view_zoom = zoom;
    board_.view_pan = {};
    waker_.delays.clear();
    driver_.frame(drawer());
  }
  ImVec2 screen(BoardPoint p) const {
    return ImVec2(500 + board_.view_pan.x + p.x * board_.view_zoom,
                  300 + board_.view_pan.y + p.y * board_.view_zoom);
  }
  // Two side-by-side missions of one campaign and one without campaign.
  void two_lanes(CampaignState status) {
    board_.campaigns = {testing::blueprint_campaign("cmp_a", status)};
    board_.collapsed_campaigns = {{"cmp_a", false}};
    board_.missions = {testing::blueprint_mission("qst_1", "cmp_a", "2025-01-01T00:00:01.000Z"),
                       testing::blueprint_mission("qst_2", "cmp_a", "2025-01-01T00:00:02.000Z"),
                       testing::blueprint_mission("qst_3", std::nullopt, "2025-01-01T00:00:03.000Z")};
  }
};

TEST_F(BlueprintCanvasView, AnEmptyWorkspaceAndAnEmptyFilterShowTheirPlaceholders) {
  driver_.frame(drawer());
  EXPECT_TRUE(driver_.find("No missions yet"));
  EXPECT_FALSE(driver_.find("Blueprint canvas"));
  board_.missions = {finished(testing::blueprint_mission("qst_1", std::nullopt, "1"))};
  driver_.frame(drawer());
  EXPECT_TRUE(driver_.find("No missions match"));
  EXPECT_FALSE(action_);
}

TEST_F(BlueprintCanvasView, TheGridAppearsOnceItsSpacingReachesTwentyPoints) {
  two_lanes(CampaignState::Running);
  show_at(0.7f);
  EXPECT_EQ(count_colour(rgb(29, 43, 52)), 0u);
  EXPECT_GT(count_colour(rgb(17, 25, 33)), 0u) << "the background is painted";
  show_at(0.72f);
  EXPECT_GT(count_colour(rgb(29, 43, 52)), 0u);
}

TEST_F(BlueprintCanvasView, ZoomedOutBoxesKeepTheirFrameAndDropTheirHeaders) {
  two_lanes(CampaignState::Running);
  const Rgba cyan = rgb(90, 209, 230);
  show_at(1.0f);
  EXPECT_GT(count_colour(Rgba{15, 23, 30, 230}), 0u);
  EXPECT_TRUE(driver_.find("Campaign cmp_a"));
  EXPECT_TRUE(driver_.find("ready \xC2\xB7 2 missions"));
  EXPECT_TRUE(driver_.find("Blueprint toggle Campaign cmp_a"));
  show_at(0.3f);
  EXPECT_EQ(count_colour(Rgba{15, 23, 30, 230}), 0u);
  EXPECT_GT(count_colour(scale_color(cyan, 0.58f)), 0u) << "the box's frame";
  EXPECT_GT(count_colour(scale_color(cyan, 0.055f)), 0u) << "the box's tint";
  EXPECT_FALSE(driver_.find("Campaign cmp_a"));
  EXPECT_FALSE(driver_.find("Mission qst_1")) << "card texts are skipped zoomed out";
}

TEST_F(BlueprintCanvasView, AFinishedCampaignsFrameIsDrawnAtLowIntensity) {
  two_lanes(CampaignState::Done);
  const Rgba green = rgb(57, 217, 138);
  show_at(1.0f);
  EXPECT_GT(count_colour(scale_color(green, 0.45f * 0.58f)), 0u);
  EXPECT_EQ(count_colour(scale_color(green, 0.58f)), 0u);
  EXPECT_TRUE(driver_.find("done \xC2\xB7 2 missions"));
}

TEST_F(BlueprintCanvasView, ACollapsedCampaignShowsItsCountsAndASplitBar) {
  board_.campaigns = {testing::blueprint_campaign("cmp_a", CampaignState::Running)};
  board_.collapsed_campaigns = {{"cmp_a", true}};
  board_.missions = {finished(testing::blueprint_mission("qst_1", "cmp_a", "1")), finished(testing::blueprint_mission("qst_2", "cmp_a", "2")),
                     testing::blueprint_mission("qst_3", "cmp_a", "3"),           testing::blueprint_mission("qst_4", "cmp_a", "4"),
                     testing::blueprint_mission("qst_5", "cmp_a", "5"),           testing::blueprint_mission("qst_6", std::nullopt, "6")};
  show_at(0.5f);
  ASSERT_EQ(board_.collapsed_campaign_positions.count("cmp_a"), 1u);
  EXPECT_TRUE(driver_.find("ready campaign - 5 missions hidden"));
  const auto counts = driver_.find("2 done / 3 active");
  ASSERT_TRUE(counts);
  // The node spans 132 × 100 points around (500, 300); padding 5, bar 3
  // high at the inner bottom, 112 wide.
  const float bar_y = 350 - 5 - 5 - 1.5f;
  const float left = 434 + 5 + 5;
  const auto [done_from, done_to] = x_extent(rgb(57, 217, 138), bar_y - 2, bar_y + 2);
  EXPECT_NEAR(done_from, left, 1.5f);
  EXPECT_NEAR(done_to, left + 112 * 0.4f, 1.5f);
  const auto [open_from, open_to] = x_extent(Rgba{217, 153, 71, 217}, bar_y - 2, bar_y + 2);
  EXPECT_NEAR(open_from, left + 112 * 0.4f, 1.5f);
  EXPECT_NEAR(open_to, left + 112, 1.5f);
  EXPECT_LT(counts->rect.y1, bar_y) << "the text stays above the bar";
}

TEST_F(BlueprintCanvasView, ALiveCardPulsesInThreeRingsAndAsksForFramesAStillBoardDoesNot) {
  board_.missions = {testing::blueprint_mission("qst_1", std::nullopt, "1")};
  show_at(1.0f);
  EXPECT_TRUE(waker_.delays.empty()) << "nothing moves";

  board_.live_mission_ids = {"qst_1"};
  show_at(1.0f);
  const BoardRect card{500 - 98, 300 - 44, 500 + 98, 300 + 44};
  std::set<ImU32> ring_alphas;
  // Faded strokes keep their hue; rounding moves a channel by a step or two.
  const auto cyan_hue = [](ImU32 c) {
    const int r = static_cast<int>(c & 0xFF), g = static_cast<int>((c >> 8) & 0xFF),
              b = static_cast<int>((c >> 16) & 0xFF);
    return std::abs(r - 90) <= 3 && std::abs(g - 209) <= 3 && std::abs(b - 230) <= 3;
  };
  for (const Vertex& v : drawn_vertices()) {
    const bool outside = v.pos.x < card.x0 - 1.5f || v.pos.x > card.x1 + 1.5f || v.pos.y < card.y0 - 1.5f ||
                         v.pos.y > card.y1 + 1.5f;
    if (outside && cyan_hue(v.col) && (v.col >> 24) != 0) ring_alphas.insert(v.col >> 24);
  }
  EXPECT_EQ(ring_alphas.size(), 3u);
  EXPECT_GT(count_colour(rgb(90, 209, 230)), 0u) << "the live border";
  EXPECT_EQ(waker_.delays, (std::vector<std::uint32_t>{50}));
}

TEST_F(BlueprintCanvasView, AStatusChangeFlashesTheCardUntilItFades) {
  two_lanes(CampaignState::Running);
  show_at(1.0f);
  board_.missions[0].status = QuestStatus::Completed;
  waker_.delays.clear();
  driver_.frame(drawer());
  EXPECT_EQ(board_.status_changed_at.count("qst_1"), 1u);
  EXPECT_GT(count_colour(scale_color(rgb(74, 199, 107), 1.0f)), 0u) << "the green ring at full strength";
  EXPECT_EQ(waker_.delays.size(), 1u);
  // 1.6 s at 60 frames a second.
  driver_.frames(100, drawer());
  EXPECT_TRUE(board_.status_changed_at.empty());
  waker_.delays.clear();
  driver_.frame(drawer());
  EXPECT_TRUE(waker_.delays.empty());
}

TEST_F(BlueprintCanvasView, AnExpiredClaimShowsAnAmberDotAndNarrowsTheTitle) {
  two_lanes(CampaignState::Running);
  board_.missions[2].campaign_id = "cmp_a";  // a third card in view, without claim
  const std::string long_name(80, 'i');
  for (Quest& q : board_.missions) q.name = long_name;
  board_.missions[0].claim = MissionClaim{};
  board_.missions[0].claim->expires_at = "2001-01-01T00:00:00.000Z";
  board_.missions[1].claim = MissionClaim{};
  board_.missions[1].claim->expires_at = "2200-01-01T00:00:00.000Z";
  show_at(1.0f);
  // The strip is 22 high: its centre 11 below the card's top.
  EXPECT_TRUE(colour_near(rgb(255, 180, 84), screen({98 - 9, -44 + 11}), 4.6f));
  EXPECT_TRUE(colour_near(rgb(57, 217, 138), screen({250 + 98 - 9, -44 + 11}), 4.6f));
  std::vector<float> widths;
  for (const ProbedItem& item : driver_.items())
    if (item.label.starts_with("iii")) widths.push_back(item.rect.x1 - item.rect.x0);
  ASSERT_EQ(widths.size(), 3u);
  // Cut to 196 − 14 − 18 with a claim and 196 − 14 − 4 without, within one
  // narrow letter.
  EXPECT_LE(widths[0], 164.0f);
  EXPECT_GT(widths[0], 160.0f);
  EXPECT_LE(widths[2], 178.0f);
  EXPECT_GT(widths[2], 174.0f);
}

TEST_F(BlueprintCanvasView, ALinkIsStyledByItsPrerequisiteAndCarriesADotToLiveWork) {
  // qst_2 depends on qst_1: one lane, qst_1 above at (0, 0), qst_2 below at
  // (0, 116); at zoom 1 the link runs from (500, 344) down to (500, 372).
  board_.column_filters.fill(true);
  // A line's vertices lie at its ends: the prerequisite's end is on the
  // middle of its card's bottom edge, where the card has none of its own.
  const auto in_gap = [](Rgba colour) { return colour_near(colour, ImVec2(500, 344), 2.5f); };
  struct Row {
    QuestStatus prerequisite;
    Rgba line;
  } rows[] = {{QuestStatus::Completed, rgb(90, 209, 230)},
              {QuestStatus::Failed, rgb(255, 107, 107)},
              {QuestStatus::Blocked, rgb(255, 107, 107)},
              {QuestStatus::Active, Rgba{27, 63, 69, 77}}};
  for (const Row& row : rows) {
    board_ = BoardState{};
    board_.column_filters.fill(true);
    Quest first = testing::blueprint_mission("qst_1", std::nullopt, "1");
    first.status = row.prerequisite;
    Quest second = testing::blueprint_mission("qst_2", std::nullopt, "2");
    second.depends_on = {"qst_1"};
    board_.missions = {first, second};
    show_at(1.0f);
    EXPECT_EQ(board_.card_positions.at("qst_2"), (BoardPoint{0, 116}));
    EXPECT_TRUE(in_gap(row.line)) << static_cast<int>(row.prerequisite);
    EXPECT_TRUE(waker_.delays.empty()) << "nobody drives either end";
  }

  // Finished prerequisite, live dependent: a dot travels down the link.
  board_.missions[0].status = QuestStatus::Completed;
  board_.live_mission_ids = {"qst_2"};
  show_at(1.0f);
  const double phase = ImGui::GetTime() / 1.6 - std::floor(ImGui::GetTime() / 1.6);
  const float l = static_cast<float>(0.35 + 0.45 * (1.0 - 2.0 * std::abs(phase - 0.5)));
  EXPECT_TRUE(colour_near(scale_color(Rgba{168, 240, 255, 255}, l),
                          ImVec2(500, 344 + 28 * static_cast<float>(phase)), 3.0f));
  EXPECT_EQ(waker_.delays, (std::vector<std::uint32_t>{50}));
}

TEST_F(BlueprintCanvasView, TheAgentRowShowsTheAvatarOrTheClassGlyphOnTheAgentsColour) {
  Agent forge;
  forge.id = "agt_forge";
  forge.display_name = "Forge";
  forge.color = "#ff2010";
  board_.roster = {{forge.id, forge}};
  Quest q = testing::blueprint_mission("qst_1", std::nullopt, "1");
  q.assigned_agent = forge.id;
  q.todos = {TodoItem{"a", TodoStatus::Done}, TodoItem{"b", TodoStatus::Pending}};
  board_.missions = {q};
  show_at(1.0f);
  // The card spans 402..598 × 256..344; its rows start 4 below the 22-point
  // strip, the 36-point avatar square 7 in from the left.
  const auto name = driver_.find("Forge");
  ASSERT_TRUE(name);
  EXPECT_NEAR(name->rect.x0, 402 + 7 + 36 + 5, 0.5f);
  // The disc of radius 17 centred in the square, in the agent's colour.
  const ImVec2 centre(402 + 7 + 18, 256 + 22 + 4 - 1 + 18);
  float reach = 0;
  for (const Vertex& v : drawn_vertices()) {
    if (v.col != im_colour(rgb(0xff, 0x20, 0x10))) continue;
    reach = std::max(reach, std::hypot(v.pos.x - centre.x, v.pos.y - centre.y));
  }
  EXPECT_NEAR(reach, 17.0f, 0.6f);

  static int picture = 0;
  board_.avatar_textures[forge.id] = TextureRef{reinterpret_cast<std::uintptr_t>(&picture), 64, 64};
  driver_.frame(drawer());
  bool textured = false;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer)
      textured = textured || cmd.TextureId == static_cast<ImTextureID>(&picture);
  EXPECT_TRUE(textured);
  EXPECT_FALSE(colour_near(rgb(0xff, 0x20, 0x10), ImVec2(402 + 7 + 18, 256 + 22 + 4 - 1 + 18), 18.0f));
}

TEST_F(BlueprintCanvasView, ThePointerDragsCardsPansAndOpensTheMissionMenu) {
  two_lanes(CampaignState::Running);
  show_at(1.0f);
  ImGuiIO& io = ImGui::GetIO();
  // A card dragged 60 right and 40 down.
  driver_.move_to(ImVec2(500, 300));
  driver_.frame(drawer());
  io.MouseDown[0] = true;
  driver_.frame(drawer());
  for (int i = 1; i <= 4; ++i) {
    driver_.move_to(ImVec2(500 + 15.0f * i, 300 + 10.0f * i));
    driver_.frame(drawer());
  }
  io.MouseDown[0] = false;
  driver_.frame(drawer());
  EXPECT_EQ(board_.card_positions.at("qst_1"), (BoardPoint{60, 40}));
  EXPECT_EQ(board_.selected_mission, "qst_1");
  EXPECT_FALSE(board_.dragged_card);

  // Empty canvas dragged 30 left: the camera follows exactly.
  driver_.move_to(ImVec2(500, 500));
  driver_.frame(drawer());
  io.MouseDown[0] = true;
  driver_.frame(drawer());
  for (int i = 1; i <= 3; ++i) {
    driver_.move_to(ImVec2(500 - 10.0f * i, 500));
    driver_.frame(drawer());
  }
  io.MouseDown[0] = false;
  driver_.frame(drawer());
  EXPECT_EQ(board_.view_pan, (BoardPoint{-30, 0}));
  EXPECT_EQ(board_.selected_mission, "qst_1") << "a pan is no click";

  // A click on empty canvas clears the selection; a right click on a card
  // opens its menu, and "Assign best" becomes the frame's action.
  driver_.click_at(ImVec2(500, 500), drawer());
  EXPECT_FALSE(board_.selected_mission);
  driver_.click_at(screen({250, 0}), drawer(), 1);
  EXPECT_EQ(board_.selected_mission, "qst_2");
  std::optional<ProbedItem> assign;
  for (const ProbedItem& item : driver_.items())
    if (item.label.starts_with("Menu ") && item.label.ends_with("Assign best")) assign = item;
  ASSERT_TRUE(assign);
  driver_.click(assign->label, drawer());
  EXPECT_EQ(action_, (std::optional<BoardAction>(board_action::AssignBest{"qst_2"})));
}

TEST_F(BlueprintCanvasView, SpaceAndEnterClickTheCanvasTheOperatorLastPressed) {
  two_lanes(CampaignState::Running);
  show_at(1.0f);
  // Before any press the canvas has no keyboard focus: keys pass it by.
  driver_.move_to(screen({250, 0}));
  driver_.frame(drawer());
  driver_.press(ImGuiKey_Space, drawer());
  EXPECT_FALSE(board_.selected_mission);
  // A press on empty canvas gives it the focus; the keys then click
  // where the pointer hovers.
  driver_.click_at(ImVec2(500, 500), drawer());
  driver_.move_to(screen({250, 0}));
  driver_.frame(drawer());
  driver_.press(ImGuiKey_Space, drawer());
  EXPECT_EQ(board_.selected_mission, "qst_2");
  driver_.move_to(screen({0, 0}));
  driver_.frame(drawer());
  driver_.press(ImGuiKey_Enter, drawer());
  EXPECT_EQ(board_.selected_mission, "qst_1");
  driver_.press(ImGuiKey_Enter, drawer(), false, true);
  EXPECT_EQ(board_.selected_mission, "qst_1") << "Shift+Enter is not a click";
  EXPECT_FALSE(board_.detail_open);
  driver_.move_to(ImVec2(500, 560));
  driver_.frame(drawer());
  driver_.press(ImGuiKey_KeyPadEnter, drawer());
  EXPECT_FALSE(board_.selected_mission) << "a key click on empty canvas clears the selection";
}

TEST_F(BlueprintCanvasView, TheWindowsPinchZoomsTheCanvasAboutThePointer) {
  two_lanes(CampaignState::Running);
  show_at(1.0f);
  driver_.move_to(ImVec2(700, 300));
  driver_.frame(drawer());
  zoom_delta_ = 1.25f;
  driver_.frame(drawer());
  zoom_delta_ = 1.0f;
  EXPECT_NEAR(board_.view_zoom, 1.25f, 1e-5);
  EXPECT_NEAR(screen({200, 0}).x, 700.0f, 1e-3);
  driver_.frame(drawer());
  EXPECT_NEAR(board_.view_zoom, 1.25f, 1e-5) << "no pinch, no zoom";
}

TEST_F(BlueprintCanvasView, TheWheelZoomsTheCanvasAboutThePointer) {
  two_lanes(CampaignState::Running);
  show_at(1.0f);
  driver_.move_to(ImVec2(700, 300));
  driver_.frame(drawer());
  ImGui::GetIO().MouseWheel = 2;  // two steps up
  driver_.frame(drawer());
  EXPECT_NEAR(board_.view_zoom, 1.0f + 0.0015f * 2 * kWheelStepPoints, 1e-5);
  // The blueprint point (200, 0) stays under the pointer.
  EXPECT_NEAR(screen({200, 0}).x, 700.0f, 1e-3);
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

struct DrawnCorner {
  float x, y;
  ImU32 col;
  bool operator==(const DrawnCorner&) const = default;
};

// Every triangle corner of the last frame in drawing order, read through
// the index buffers as the renderer reads them.
std::vector<DrawnCorner> drawn_triangles() {
  std::vector<DrawnCorner> out;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList& dl = *data->CmdLists[l];
    for (const ImDrawCmd& cmd : dl.CmdBuffer)
      for (unsigned int i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i) {
        const ImDrawVert& v =
            dl.VtxBuffer[static_cast<int>(cmd.VtxOffset + dl.IdxBuffer[static_cast<int>(i)])];
        out.push_back({v.pos.x, v.pos.y, v.col});
      }
  }
  return out;
}

std::vector<std::string> probed_labels(const testing::ViewDriver& driver) {
  std::vector<std::string> out;
  for (const ProbedItem& item : driver.items()) out.push_back(item.label);
  return out;
}

TEST_F(BlueprintCanvasView, AStillCanvasRepaintsWhatItKeptAndAChangeIsPaintedAnew) {
  two_lanes(CampaignState::Running);
  board_.missions[1].depends_on = {"qst_1"};
  board_.missions[0].status = QuestStatus::Completed;
  board_.column_filters.fill(true);
  board_.live_mission_ids = {"qst_2"};
  show_at(1.0f);
  const std::vector<DrawnCorner> painted = drawn_triangles();
  const std::vector<std::string> labels = probed_labels(driver_);
  ASSERT_FALSE(painted.empty());

  // The next frames keep everything but the live card's rings and the
  // travelling dot, which move with the clock.
  driver_.frame(drawer());
  const std::vector<DrawnCorner> kept = drawn_triangles();
  ASSERT_EQ(kept.size(), painted.size());
  std::size_t moved = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) moved += kept[i] == painted[i] ? 0 : 1;
  EXPECT_GT(moved, 0u) << "the rings and the dot follow the clock";
  const ImU32 cyan = im_colour(rgb(90, 209, 230));
  const ImU32 body = im_colour(rgb(27, 38, 48));
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (painted[i].col == body || painted[i].col == cyan) {
      EXPECT_EQ(kept[i], painted[i]) << i;
    }
  }
  EXPECT_EQ(probed_labels(driver_), labels);
  EXPECT_EQ(waker_.delays.size(), 2u) << "the moving parts still ask for frames";

  // Without anything live, a second frame is the first one again.
  board_.live_mission_ids.clear();
  driver_.frame(drawer());
  const std::vector<DrawnCorner> still = drawn_triangles();
  driver_.frame(drawer());
  EXPECT_EQ(drawn_triangles(), still);

  // A reload that renames a card, a moved camera and a new selection are
  // painted anew.
  board_.missions[0].name = "Renamed mission";
  ++board_.data_version;
  driver_.frame(drawer());
  EXPECT_TRUE(driver_.find("Blueprint card Renamed mission"));
  EXPECT_FALSE(driver_.find("Blueprint card Mission qst_1"));
  board_.view_pan.x += 40.0f;
  driver_.frame(drawer());
  EXPECT_NE(drawn_triangles(), still);
  board_.selected_mission = "qst_2";
  driver_.frame(drawer());
  EXPECT_GT(count_colour(rgb(255, 255, 255)), 0u) << "the selected card's white border";
}

}  // namespace
}  // namespace mossvane
