// The main-area board through the view driver over real stores: Kanban
// cards offer their column's buttons and yield their actions, a
// double-click opens the detail, a right click opens the mission menu whose
// item yields once, the Fit button belongs to the blueprint, an empty
// filter says so, and the sub-tab badge tells its count on hover.
#include "board/board_tab_view.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/time.hpp"
#include "board/board_widgets.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "stored_quests.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

// The id ends up in the name, so a card button is probed as "Kanban x Mission h". A mission for
// the Blocked column also gets the Blocked status; others keep the default.
Quest mission(std::string id, BoardColumn column) {
  Quest q;
  q.id = id;
  q.name = "Mission " + id;
  q.column = column;
  q.created_at = now_rfc3339();
  q.todos = {TodoItem{"step", TodoStatus::Pending}};
  if (column == BoardColumn::Blocked) q.status = QuestStatus::Blocked;
  return q;
}

// Stores one mission in each of four columns and draws the tab over that folder with the view
// driver. Loading runs through jobs_, whose results reach board_ when a frame drains them, so
// tests that need the missions wait for a label first. Members are destroyed in reverse order, so
// the folder goes last.
class BoardTabView : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::store_quests(dir_.path(),
                          {mission("h", BoardColumn::Hailing), mission("a", BoardColumn::Assigned),
                           mission("r", BoardColumn::Review), mission("b", BoardColumn::Blocked)});
  }
  testing::ViewDriver::Draw draw() {
    // The closure reads the members on each call, so a test may change width_ or board_ between
    // frames. Draining first lets finished jobs show in the same frame.
    return [this] {
      jobs_.drain(board_);
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width_, 800));
      ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
      // With an empty context there is no avatar loader and no canvas, so the blueprint view shows
      // its hint.
      show_board_tab(board_, jobs_.jobs(), dir_.path(), BoardTabContext{});
      ImGui::End();
    };
  }
  bool frames_until_found(const std::string& label) { return driver_.frames_until_found(label, draw()); }
  std::optional<std::string> menu_item(const std::string& suffix) const {
    for (const ProbedItem& item : driver_.items()) {
      // An icon and two spaces may stand between "Menu " and the text, so the label is matched at
      // both ends; the full label is returned for clicking.
      if (item.label.starts_with("Menu ") && item.label.ends_with(suffix)) return item.label;
    }
    return std::nullopt;
  }
  // Clicks and takes what the board was asked to do.
  std::optional<BoardAction> click_and_take(const std::string& label) {
    // Clears what an earlier step left, since frames without an action keep the old one. Nothing
    // is returned both when the click fails and when it yields no action.
    board_.pending_action.reset();
    if (!driver_.click(label, draw())) return std::nullopt;
    return std::exchange(board_.pending_action, std::nullopt);
  }

  testing::TempDir dir_;
  BoardState board_;
  testing::PanelTestJobs<BoardState> jobs_;
  testing::ViewDriver driver_{ImVec2(1200, 800)};
  float width_ = 1200;
};

TEST_F(BoardTabView, KanbanButtonsYieldTheirColumnsActions) {
  // Waits for the load to reach the board. kanban_mode is still off, which is why Fit is there.
  ASSERT_TRUE(frames_until_found("4 missions shown \xC2\xB7 4 total"));
  EXPECT_TRUE(driver_.find("Fit"));
  ASSERT_TRUE(driver_.click("Kanban", draw()));
  ASSERT_TRUE(frames_until_found("Kanban column Hailing (1)"));
  EXPECT_FALSE(driver_.find("Fit"));
  EXPECT_TRUE(driver_.find("Kanban column Blocked (1)"));
  // No stored mission is in Done, and a column with nothing to show is not drawn.
  EXPECT_FALSE(driver_.find("Kanban column Done (0)"));

  EXPECT_EQ(click_and_take("Kanban Assign best Mission h"), BoardAction(board_action::AssignBest{"h"}));
  EXPECT_EQ(click_and_take("Kanban x Mission h"), BoardAction(board_action::Abort{"h"}));
  EXPECT_EQ(click_and_take("Kanban > Mission a"),
            BoardAction(board_action::MoveToColumn{"a", BoardColumn::InProgress}));
  EXPECT_EQ(click_and_take("Kanban Done Mission r"),
            BoardAction(board_action::MoveToColumn{"r", BoardColumn::Done}));
  EXPECT_EQ(click_and_take("Kanban x Mission b"), BoardAction(board_action::Abort{"b"}));
  EXPECT_FALSE(driver_.find("Kanban > Mission b"));
  // A single click on a card does nothing; a double-click opens its detail.
  EXPECT_EQ(click_and_take("Kanban card Mission a"), std::nullopt);
  board_.pending_action.reset();
  // Two clicks on the same spot make the double-click. The action is read from the board directly,
  // because it stays there until someone takes it.
  ASSERT_TRUE(driver_.click("Kanban card Mission a", draw()));
  ASSERT_TRUE(driver_.click("Kanban card Mission a", draw()));
  EXPECT_EQ(board_.pending_action, BoardAction(board_action::Select{"a"}));
}

TEST_F(BoardTabView, ARightClickOpensTheMenuAndAnItemYieldsOnce) {
  board_.kanban_mode = true;
  ASSERT_TRUE(frames_until_found("Kanban card Mission a"));
  // Menu entries are probed only while the popup is drawn.
  EXPECT_FALSE(menu_item("Abort"));
  ASSERT_TRUE(driver_.right_click("Kanban card Mission a", draw()));
  driver_.frames(2, draw());
  ASSERT_TRUE(menu_item("Advance to In progress"));
  EXPECT_TRUE(menu_item("Details"));
  EXPECT_FALSE(menu_item("Assign best"));
  board_.pending_action.reset();
  ASSERT_TRUE(driver_.click(*menu_item("Advance to In progress"), draw()));
  EXPECT_EQ(board_.pending_action, BoardAction(board_action::MoveToColumn{"a", BoardColumn::InProgress}));
  board_.pending_action.reset();
  // Choosing closed the popup, so further frames must neither yield the action again nor draw the
  // entries.
  driver_.frames(2, draw());
  EXPECT_FALSE(board_.pending_action);
  EXPECT_FALSE(menu_item("Advance to In progress"));
}

TEST_F(BoardTabView, FiltersThatHideEverythingSayTheFiltersMatchNothing) {
  board_.kanban_mode = true;
  ASSERT_TRUE(frames_until_found("Kanban card Mission h"));
  // One flag per column, indexed by the enum value. Done alone stays on and holds no mission, so
  // the visible count is zero.
  board_.column_filters.fill(false);
  board_.column_filters[static_cast<std::size_t>(BoardColumn::Done)] = true;
  driver_.frame(draw());
  EXPECT_TRUE(driver_.find("No missions match the current search/status filters."));
  for (const ProbedItem& item : driver_.items())
    EXPECT_FALSE(item.label.starts_with("Kanban column")) << item.label;
  // Reload reads everything again, worktrees too, and keeps the selection.
  board_.selected_mission = "h";
  ASSERT_TRUE(driver_.click("Reload", draw()));
  // Asked in the click's frame; the next frame's refresh reads.
  EXPECT_TRUE(board_.reload_again);
  EXPECT_FALSE(board_.worktrees_loaded);
  EXPECT_TRUE(driver_.frames_until([&] { return !board_.loading && board_.worktrees_loaded; }, draw()));
  EXPECT_EQ(board_.selected_mission, "h");
}

TEST_F(BoardTabView, TheSubtabBadgeTellsHowManyCampaignsWaitForReview) {
  // Captured by reference below, so assigning a new count changes the next frame.
  std::optional<std::uint64_t> badge;
  const auto draw_button = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("tabs", nullptr, ImGuiWindowFlags_NoDecoration);
    (void)board_subtab_button(false, "Campaigns", badge, 140.0f);
    ImGui::End();
  };
  auto hover_texts = [&] {
    std::vector<std::string> out;
    for (const ProbedItem& item : driver_.items()) {
      if (item.label.starts_with("Hover ")) out.push_back(item.label.substr(6));
    }
    return out;
  };
  driver_.frame(draw_button);
  const auto button = driver_.find("Subtab Campaigns");
  ASSERT_TRUE(button);
  // Aims at the middle of the tab rather than the disc, as the badge's hover text belongs to the
  // whole tab.
  driver_.move_to(ImVec2((button->rect.x0 + button->rect.x1) / 2, (button->rect.y0 + button->rect.y1) / 2));
  driver_.frames(2, draw_button);
  // Without a badge there is no hover text to probe. A cut label's tooltip would not show up here
  // either, since it is drawn without a probe.
  EXPECT_TRUE(hover_texts().empty());
  badge = 1;
  driver_.frames(2, draw_button);
  EXPECT_EQ(hover_texts(), (std::vector<std::string>{"1 campaign ready for review"}));
  badge = 3;
  driver_.frames(2, draw_button);
  EXPECT_EQ(hover_texts(), (std::vector<std::string>{"3 campaigns ready for review"}));
}

// However narrow the main area, the header's items wrap onto rows inside
// it without covering one another, and a long notice wraps at its edge.
TEST_F(BoardTabView, TheHeaderAndTheNoticeWrapInsideANarrowArea) {
  ASSERT_TRUE(frames_until_found("4 missions shown \xC2\xB7 4 total"));
  board_.notice = "Board hygiene: auto-aborted 5 idle empty shells, archived 1 finished mission \xE2\x80\x94 "
                  "restore anytime from the Archived filter.";
  const char* header[] = {"Blueprint", "Kanban", "4 missions shown \xC2\xB7 4 total", "Fit", "Reload"};
  for (const float width : {150.0f, 320.0f, 1200.0f}) {
    width_ = width;
    driver_.frames(2, draw());
    // The window starts at x 0, so its width less the right padding is the content edge, with half
    // a point of tolerance. A padding of 8 would make it 312.5 at width 320.
    const float right = width - ImGui::GetStyle().WindowPadding.x + 0.5f;
    std::vector<Rect> seen;
    for (const char* label : header) {
      const std::optional<ProbedItem> item = driver_.find(label);
      ASSERT_TRUE(item) << label << " at " << width;
      EXPECT_LE(item->rect.x1, right) << label << " runs past the area at " << width;
      for (const Rect& other : seen) {
        // Two rectangles are apart when one ends before the other starts on either axis; touching
        // edges count as apart. Comparing with the items seen so far covers each pair once.
        const bool apart = item->rect.x0 >= other.x1 || item->rect.x1 <= other.x0 ||
                           item->rect.y0 >= other.y1 || item->rect.y1 <= other.y0;
        EXPECT_TRUE(apart) << label << " covers an earlier header item at " << width;
      }
      seen.push_back(item->rect);
    }
    const std::optional<ProbedItem> notice = driver_.find("Board notice");
    ASSERT_TRUE(notice) << width;
    EXPECT_LE(notice->rect.x1, right) << "the notice runs past the area at " << width;
  }
}

// As narrow as the main area at the window's smallest size: every header
// item wraps onto a row of its own rather than running out of the area,
// and each still switches or acts.
TEST_F(BoardTabView, TheHeaderWrapsInANarrowAreaAndEveryItemStaysInside) {
  width_ = 160;
  ASSERT_TRUE(frames_until_found("Kanban"));
  driver_.frame(draw());
  for (const char* label : {"Blueprint", "Kanban", "Fit", "Reload"}) {
    const std::optional<ProbedItem> item = driver_.find(label);
    ASSERT_TRUE(item) << label;
    EXPECT_LE(item->rect.x1, width_) << label << " runs out of the area";
  }
  // Clicks both entries in turn, so each is shown to work from its wrapped row.
  ASSERT_TRUE(driver_.click("Kanban", draw()));
  EXPECT_TRUE(board_.kanban_mode);
  ASSERT_TRUE(driver_.click("Blueprint", draw()));
  EXPECT_FALSE(board_.kanban_mode);
}

TEST_F(BoardTabView, WithoutAFolderTheBoardAsksForOne) {
  // Draws by hand because draw() always passes the folder. show_board_tab returns before the
  // header, so there is no Kanban entry.
  driver_.frame([this] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1200, 800));
    ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
    show_board_tab(board_, jobs_.jobs(), std::nullopt, BoardTabContext{});
    ImGui::End();
  });
  EXPECT_TRUE(driver_.find("Open a folder to use the mission board."));
  EXPECT_FALSE(driver_.find("Kanban"));
}

}  // namespace
}  // namespace mossvane
