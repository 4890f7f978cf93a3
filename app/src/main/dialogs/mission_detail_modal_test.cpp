// The mission detail window's host through the view driver over a real
// quest store: the board's open detail draws "mission_detail_modal" for
// the selected mission, the close cross and a mission that disappeared
// close it, "Show on board" closes it and shows the blueprint in the main
// area, and "Abort" is carried out on the store.
#include "main/dialogs/mission_detail_modal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/time.hpp"
#include "brain/quest_store.hpp"
#include "main/hosts/board_host.hpp"
#include "stored_quests.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"
#include "widgets/modal.hpp"

namespace mossvane {
namespace {

// The status is left at its default, which the abort test relies on when it expects the untouched
// mission to be Active.
Quest mission(std::string id, std::string name) {
  Quest q;
  q.id = std::move(id);
  q.name = std::move(name);
  q.created_at = now_rfc3339();
  q.todos = {TodoItem{"reproduce", TodoStatus::Pending}};
  return q;
}

// Runs the host against a quest store in a temporary directory. The board reads that store through
// jobs whose results come back as messages, so a test calls `settle` after anything that reads or
// writes it, and only then draws or checks.
class MissionDetailHost : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::store_quests(tmp_.path(), {mission("qst_login", "Fix the login form"),
                                        mission("qst_audit", "Ship the audit log")});
    app_.workspace_view.workspace_path = tmp_.path();
    draw_ = [this] {
      begin_modal_frame();
      show_mission_detail_modal(app_);
    };
    refresh_open_board(app_);
    settle();
  }
  // Logic passes until the board's reads and writes are in.
  void settle() {
    // At most 400 passes with 5 ms sleeps, so about two seconds of waiting before the test fails.
    for (int i = 0; i < 400; ++i) {
      // Each message is a callable that changes the App on this thread; until it runs here, a
      // job's result isn't visible to the board.
      for (auto got = app_.message_rx.try_recv(); got.has_message(); got = app_.message_rx.try_recv())
        (*got.value)(app_);
      refresh_open_board(app_);
      const BoardState& b = app_.board;
      // Idle flags alone would also fit a board that has read nothing yet, so the loaded workspace
      // must match as well. `reload_again` covers a reload that is still owed.
      if (!b.loading && !b.action_running && !b.reload_again && b.loaded_workspace == tmp_.path()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "the board never settled";
  }
  // Sets the selection directly, as no board panel is drawn here. The host sizes the body
  // differently on the window's first frame, so the second one shows its lasting layout.
  void open(const std::string& id) {
    app_.board.selected_mission = id;
    app_.board.detail_open = true;
    driver_.frames(2, draw_);
  }

  testing::TempDir tmp_;
  testing::ViewDriver driver_;
  App app_;
  testing::ViewDriver::Draw draw_;
};

TEST_F(MissionDetailHost, TheOpenDetailShowsTheSelectedMissionAndItsCrossClosesIt) {
  driver_.frame(draw_);
  EXPECT_FALSE(driver_.find("Detail Show on board")) << "nothing open yet";
  open("qst_audit");
  EXPECT_TRUE(driver_.find("Detail text Ship the audit log"));
  EXPECT_FALSE(driver_.find("Detail text Fix the login form"));
  ASSERT_TRUE(driver_.click("Close", draw_));
  // Checked without a further frame: the host clears the flag in the same pass in which the window
  // reports being closed.
  EXPECT_FALSE(app_.board.detail_open);
  driver_.frame(draw_);
  EXPECT_FALSE(driver_.find("Detail Show on board"));
}

TEST_F(MissionDetailHost, AMissionThatDisappearedClosesTheDetail) {
  open("qst_audit");
  ASSERT_TRUE(driver_.find("Detail Show on board"));
  testing::store_quests(tmp_.path(), {mission("qst_login", "Fix the login form")});
  // The store was changed behind the board's back, so the reread has to be asked for.
  app_.board.reload_again = true;
  settle();
  // The host no longer finds the selected id, clears `detail_open` and returns before drawing the
  // window.
  driver_.frame(draw_);
  EXPECT_FALSE(app_.board.detail_open);
  EXPECT_FALSE(driver_.find("Detail Show on board"));
}

TEST_F(MissionDetailHost, ShowOnBoardClosesTheDetailAndShowsTheBlueprint) {
  // Both values start opposite to the expected result, so the checks below can't pass by default.
  app_.main_view = MainView::Editor;
  app_.board.kanban_mode = true;
  open("qst_login");
  ASSERT_TRUE(driver_.click("Detail Show on board", draw_));
  EXPECT_EQ(app_.main_view, MainView::MissionBoard);
  EXPECT_FALSE(app_.board.kanban_mode);
  EXPECT_FALSE(app_.board.detail_open);
  EXPECT_EQ(app_.board.pending_mission_focus, "qst_login");
  driver_.frame(draw_);
  EXPECT_FALSE(driver_.find("Detail Show on board"));
}

TEST_F(MissionDetailHost, AbortIsCarriedOutOnTheStore) {
  open("qst_login");
  ASSERT_TRUE(driver_.click("Detail Abort", draw_));
  // The click only starts the action; waiting covers the write and the reread that brings the new
  // status to the board.
  settle();
  const std::vector<Quest> stored = list_quests(tmp_.path());
  ASSERT_EQ(stored.size(), 2u);
  // Aborting is stored as Failed, while the window labels that column "Aborted". The second
  // mission must stay untouched.
  EXPECT_EQ(stored[0].status, QuestStatus::Failed);
  EXPECT_EQ(stored[1].status, QuestStatus::Active);
  driver_.frame(draw_);
  EXPECT_TRUE(driver_.find("Detail column Aborted")) << "the window shows the mission as read back";
  EXPECT_FALSE(driver_.find("Detail Abort"));
}

}  // namespace
}  // namespace mossvane
