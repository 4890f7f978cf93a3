// The Source Control tab through the sidebar host: once installed, the
// selected tab draws the panel over the workspace view's state.
#include "main/hosts/source_control_tab.hpp"

#include <gtest/gtest.h>

#include "git_repo.hpp"
#include "main/hosts/sidebar.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

TEST(SourceControlTab, TheSelectedTabDrawsTheSidebarOverTheWorkspaceState) {
  testing::GitTestRepo repo;
  repo.write("a.txt", "new\n");
  testing::ViewDriver driver;
  App app;
  install_source_control_tab(app);
  app.sidebar_tab = SidebarTab::SourceControl;
  app.workspace_view.scm.workspace_root = repo.path();
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(340, 700));
    ImGui::Begin("##sidebar", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_left_sidebar(app);
    ImGui::End();
  };
  driver.frame(draw);
  EXPECT_TRUE(driver.find("Card Reading git status..."));
  app.workspace_view.scm.status = std::make_shared<const GitStatusSnapshot>(read_git_status(repo.path()));
  driver.frame(draw);
  EXPECT_TRUE(driver.find("Branch main"));
  EXPECT_TRUE(driver.find("Row worktree a.txt"));
}

}  // namespace
}  // namespace mossvane
