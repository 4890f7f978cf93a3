// The window's side of tours: views opened by name (every name saves the
// tab), a finished catalogue tour recorded once, skips and guides never,
// and the account manager's step moving on when the manager closes.
#include "main/hosts/tour_host.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace mossvane {
namespace {

class TourHost : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [this](const Settings&) { ++writes_; });
    app_.draw_hooks.clear_change_review_selection = [this](App&) { ++review_cleared_; };
  }
  std::vector<std::string> completed() { return app_.settings->snapshot()->completed_tour_ids; }
  void finish(const std::string& id) {
    start_guided_tour(app_, id);
    while (app_.tour.current) {
      advance_tour(app_.tour);
      (void)finish_tour_frame(app_);
    }
  }

  App app_;
  std::atomic<int> writes_{0};
  int review_cleared_ = 0;
};

TEST_F(TourHost, ViewNamesSwitchTheWindowAndSaveTheTab) {
  struct Row {
    const char* name;
    std::function<bool(const App&)> holds;
  };
  const std::vector<Row> rows = {
      {"files", [](const App& a) { return a.sidebar_tab == SidebarTab::Files; }},
      {"search", [](const App& a) { return a.sidebar_tab == SidebarTab::Search; }},
      {"memory", [](const App& a) { return a.sidebar_tab == SidebarTab::Memory; }},
      {"skills", [](const App& a) { return a.sidebar_tab == SidebarTab::Skills; }},
      {"agents",
       [](const App& a) { return a.sidebar_tab == SidebarTab::Agents && a.main_view == MainView::Agents; }},
      {"missions",
       [](const App& a) {
         return a.sidebar_tab == SidebarTab::Missions && a.main_view == MainView::MissionBoard;
       }},
      {"source-control",
       [](const App& a) {
         return a.sidebar_tab == SidebarTab::SourceControl && a.main_view == MainView::ChangeReview;
       }},
      {"editor", [](const App& a) { return a.main_view == MainView::Editor; }},
      {"projects", [](const App& a) { return a.main_view == MainView::Projects; }},
      {"settings", [](const App& a) { return a.settings_window.open; }},
      {"learning-center", [](const App& a) { return a.learning_center.open && a.learning_center.shown; }},
  };
  for (const Row& row : rows) {
    app_.frame.strip.sidebar_visible = false;
    open_view_by_name(app_, row.name);
    EXPECT_TRUE(row.holds(app_)) << row.name;
    EXPECT_TRUE(app_.frame.strip.sidebar_visible) << row.name;
    EXPECT_EQ(app_.settings->snapshot()->tab, app_.sidebar_tab) << row.name;
  }
  EXPECT_EQ(review_cleared_, 1);

  // An unknown name only shows the sidebar (and saves the tab).
  open_view_by_name(app_, "files");
  const MainView view = app_.main_view;
  app_.frame.strip.sidebar_visible = false;
  app_.settings->flush();
  const int before = writes_.load();
  open_view_by_name(app_, "Terminal");
  EXPECT_TRUE(app_.frame.strip.sidebar_visible);
  EXPECT_EQ(app_.sidebar_tab, SidebarTab::Files);
  EXPECT_EQ(app_.main_view, view);
  app_.settings->flush();
  EXPECT_GT(writes_.load(), before);
}

TEST_F(TourHost, AFinishIsRecordedOnceAndSkipsAndGuidesNever) {
  finish("find-your-way");
  finish("find-your-way");
  EXPECT_EQ(completed(), std::vector<std::string>{"find-your-way"});

  start_guided_tour(app_, "memory-basics");
  end_tour(app_.tour);
  EXPECT_TRUE(finish_tour_frame(app_));
  EXPECT_EQ(completed(), std::vector<std::string>{"find-your-way"});

  ASSERT_TRUE(start_agent_guide(app_.tour, "Guide", {TourStep{}}));
  advance_tour(app_.tour);
  EXPECT_TRUE(finish_tour_frame(app_));
  EXPECT_EQ(completed(), std::vector<std::string>{"find-your-way"});
  EXPECT_FALSE(finish_tour_frame(app_));  // nothing left to take
}

TEST_F(TourHost, StartingClosesTheLearningCenterAndOpensTheFirstView) {
  app_.learning_center.open = true;
  app_.sidebar_tab = SidebarTab::Search;
  install_tour_hooks(app_);
  app_.pump_hooks.start_guided_tour(app_, "find-your-way");
  EXPECT_FALSE(app_.learning_center.open);
  EXPECT_EQ(app_.sidebar_tab, SidebarTab::Files);
  EXPECT_TRUE(app_.tour.queued_views.empty());
  app_.pump_hooks.start_guided_tour(app_, "unknown");
  EXPECT_EQ(app_.tour.current, std::optional<std::string>("find-your-way"));
}

TEST_F(TourHost, ClosingTheAccountManagerMovesItsStepOn) {
  start_guided_tour(app_, "connect-model");
  advance_tour(app_.tour);
  advance_tour(app_.tour);
  ASSERT_EQ(current_step_target(app_.tour), TourTarget::AccountManagerModal);
  // Not closed this frame: nothing.
  EXPECT_FALSE(advance_tour_after_account_manager(app_));
  app_.account_manager.closed_this_frame = true;
  EXPECT_TRUE(advance_tour_after_account_manager(app_));
  EXPECT_EQ(app_.tour.step_index, 3u);
  // The next step does not point at the manager.
  EXPECT_FALSE(advance_tour_after_account_manager(app_));
  EXPECT_EQ(app_.tour.step_index, 3u);

  // A guide step on the manager left only by Next does not move.
  TourStep step;
  step.target = TourTarget::AccountManagerModal;
  step.advance = TourAdvance::Next;
  ASSERT_TRUE(start_agent_guide(app_.tour, "Guide", {step, step}));
  EXPECT_FALSE(advance_tour_after_account_manager(app_));
  EXPECT_EQ(app_.tour.step_index, 0u);
}

TEST_F(TourHost, TheWindowRegistersItsTargetsAndTheStripForgetsThem) {
  start_guided_tour(app_, "connect-model");
  app_.agent_panel.composer_rect = std::array<float, 4>{10, 500, 300, 564};
  app_.agent_panel.account_manager_item_rect = std::array<float, 4>{20, 400, 240, 434};
  app_.learning_center.fab_rect = Rect{700, 300, 740, 340};
  register_window_tour_targets(app_, Rect{500, 30, 900, 600});
  EXPECT_EQ(tour_target_rect(app_.tour, TourTarget::AgentPanel), (Rect{500, 30, 900, 600}));
  EXPECT_EQ(tour_target_rect(app_.tour, TourTarget::AgentComposer), (Rect{10, 500, 300, 564}));
  EXPECT_EQ(tour_target_rect(app_.tour, TourTarget::ProfileAccountManager), (Rect{20, 400, 240, 434}));
  EXPECT_EQ(tour_target_rect(app_.tour, TourTarget::LearningCenter), (Rect{700, 300, 740, 340}));
  EXPECT_FALSE(tour_target_rect(app_.tour, TourTarget::AccountManagerModal));
  forget_tour_targets(app_);
  EXPECT_TRUE(app_.tour.target_rects.empty());
  EXPECT_FALSE(app_.agent_panel.account_manager_item_rect);
}

}  // namespace
}  // namespace mossvane
