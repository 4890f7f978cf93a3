// The sidebar host through the view driver: one title row per tab except
// Missions, the tab's body through its seam, the tab's page brought into
// the main area, an extension view that is no longer enabled leaving the
// panel empty, and a row's open request filed as a panel action.
#include "main/hosts/sidebar.hpp"

#include <gtest/gtest.h>

#include "view_driver.hpp"

namespace mossvane {
namespace {

// Draws the sidebar alone in a window of fixed place and size. No hooks are installed here, so a
// test supplies the bodies it wants to see called.
class SidebarHost : public ::testing::Test {
 protected:
  void draw() {
    driver_.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(300, 600));
      ImGui::Begin("##sidebar", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_left_sidebar(app_);
      ImGui::End();
    });
  }

  testing::ViewDriver driver_;
  App app_;
};

TEST_F(SidebarHost, MissionsDrawsNoTitleRowAndEveryOtherTabOne) {
  std::vector<SidebarTab> bodies;
  for (std::size_t i = 0; i < 9; ++i) {
    // Each body notes the index it was installed at, so `bodies.back()` shows that the host picked
    // the slot by the tab's value. `i` is captured by copy because it changes with the loop.
    app_.sidebar_hooks.tabs[i] = [&bodies, i](App&, SidebarRequests&) {
      bodies.push_back(static_cast<SidebarTab>(i));
    };
  }
  struct Row {
    SidebarTab tab;
    bool title;
    MainView view;
  };
  for (const Row& row : {Row{SidebarTab::Missions, false, MainView::MissionBoard},
                         Row{SidebarTab::Memory, true, MainView::MemoryCentre},
                         Row{SidebarTab::Agents, true, MainView::Agents},
                         Row{SidebarTab::Search, true, MainView::ChangeReview}}) {
    app_.sidebar_tab = row.tab;
    // Reset for each row. Search expects this same value back, which shows that a tab without a
    // page leaves the main area alone; the other rows have to move away from it.
    app_.main_view = MainView::ChangeReview;
    draw();
    EXPECT_EQ(driver_.find("Sidebar title").has_value(), row.title) << static_cast<int>(row.tab);
    EXPECT_EQ(app_.main_view, row.view) << static_cast<int>(row.tab);
    EXPECT_EQ(bodies.back(), row.tab);
  }
}

TEST_F(SidebarHost, AViewOfADisabledExtensionLeavesThePanelEmpty) {
  int tab_bodies = 0;
  std::vector<std::string> views;
  // Counts calls so that a fallback to this slot's tab, while the selected view cannot be found,
  // would be noticed.
  app_.sidebar_hooks.tabs[0] = [&](App&, SidebarRequests&) { ++tab_bodies; };
  app_.sidebar_hooks.extension_view = [&](App&, SidebarRequests&, const std::string& ext,
                                          const std::string& view) { views.push_back(ext + "/" + view); };
  app_.frame.strip.selected_view = ExtensionViewId{"ci", "runs"};
  draw();
  EXPECT_EQ(tab_bodies, 0);
  EXPECT_TRUE(views.empty());
  EXPECT_FALSE(driver_.find("Sidebar title"));
  EXPECT_TRUE(app_.frame.strip.selected_view);  // kept

  // Listing the view again is enough: the selection kept from the first frame matches it by both
  // ids, and nothing has to be selected anew.
  app_.frame.rail_views.push_back(RailExtensionView{"ci", "runs", "CI runs", "list"});
  draw();
  EXPECT_EQ(views, (std::vector<std::string>{"ci/runs"}));
  EXPECT_TRUE(driver_.find("Sidebar title"));
  EXPECT_EQ(tab_bodies, 0);
}

TEST_F(SidebarHost, ARowsOpenRequestBecomesAPanelActionAndTheNoticeCanBeDismissed) {
  // Slot 1 has to be the index of the Search tab selected below, or this body would not run.
  app_.sidebar_hooks.tabs[1] = [](App&, SidebarRequests& r) {
    r.open_file = "/w/src/a.rs";
    r.open_line = 42;
    r.open_highlight = "fn main";
  };
  app_.sidebar_tab = SidebarTab::Search;
  app_.hub.status_message = "Could not open file: x does not exist";
  draw();
  ASSERT_TRUE(app_.hub.actions.sidebar_open_file);
  EXPECT_EQ(app_.hub.actions.sidebar_open_file->path, "/w/src/a.rs");
  EXPECT_EQ(app_.hub.actions.sidebar_open_file->line, std::optional<std::uint32_t>(42));
  EXPECT_EQ(app_.hub.actions.sidebar_open_file->highlight, "fn main");
  // The click takes the drawing itself, and `draw()` cannot be passed because it already steps a
  // frame, so the window is built again here. The body runs again too and files the same request
  // once more.
  ASSERT_TRUE(driver_.click("Dismiss sidebar notice", [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 600));
    ImGui::Begin("##sidebar", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_left_sidebar(app_);
    ImGui::End();
  }));
  EXPECT_FALSE(app_.hub.status_message);
}

}  // namespace
}  // namespace mossvane
