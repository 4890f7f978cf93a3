// The welcome screen in a headless frame of the whole drawing pass: shown
// with no workspace open, six recents of seven, the root's label, the
// recents' title only with recents, removing without opening, and the
// model card following the connection snapshot.
#include "main/dialogs/welcome_view.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "brain/open_jobs.hpp"
#include "config_sandbox.hpp"
#include "main/frame/frame_view.hpp"
#include "main/workspace/workspace_file_jobs.hpp"
#include "main/workspace/workspace_session.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::RecordingWindowShell;
using testing::ViewDriver;

// Runs the whole app_ui pass with a workspace session installed, so a click on the page goes
// through to the workspace, the settings or a dialog.
class WelcomeView : public ::testing::Test {
 protected:
  // A test may leave file or open jobs running. They get up to 30 seconds each to finish while the
  // app, the temporary folder and the sandbox still exist.
  ~WelcomeView() override {
    wait_workspace_file_jobs(app_, std::chrono::seconds(30));
    wait_open_jobs_idle(std::chrono::seconds(30));
  }
  WelcomeView() {
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    app_.theme_registry.themes = builtin_themes();
    app_.active_theme = app_.theme_registry.themes.front();
    app_.agent_panel.session = new_live_session(1);
    install_workspace_session(app_);
    ctx_.fonts = &driver_.fonts();
    ctx_.shell = &shell_;
    draw_ = [this] {
      ctx_.now = ImGui::GetTime();
      app_ui(app_, ctx_);
    };
  }
  // Goes through the store's update, so the page finds the new list in its next snapshot.
  void set_recents(std::vector<fs::path> recents) {
    app_.settings->update([&](Settings& s) { s.recents = std::move(recents); });
  }

  // The sandbox and the temporary folder come first, so they are destroyed last, after the app
  // that uses them.
  testing::ConfigSandbox sandbox_;
  testing::TempDir dir_;
  ViewDriver driver_{ImVec2(1400, 1000)};
  RecordingWindowShell shell_;
  FrameContext ctx_;
  App app_;
  ViewDriver::Draw draw_;
};

TEST_F(WelcomeView, SixOfSevenRecentsAndTheRootsLabel) {
  // Seven entries: the root and p1 to p6. Six are shown, so p5 is the last one and p6 drops out.
  // The root has no file name, so its label is the path itself. The p folders are never created,
  // which shows that a missing folder is still listed.
  std::vector<fs::path> recents = {"/"};
  for (int i = 1; i < 7; ++i) recents.push_back(dir_ / ("p" + std::to_string(i)));
  set_recents(recents);
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("Welcome to Mossvane"));
  EXPECT_TRUE(driver_.find("Recent projects"));
  EXPECT_TRUE(driver_.find("Recent: /"));
  for (int i = 1; i < 6; ++i) EXPECT_TRUE(driver_.find("Recent: p" + std::to_string(i))) << i;
  EXPECT_FALSE(driver_.find("Recent: p6")) << "only the first six";
}

TEST_F(WelcomeView, NoRecentsNoTitle) {
  driver_.frames(2, draw_);
  // Finding a button that is there with or without recents proves the page was drawn, so the
  // missing title below means something.
  EXPECT_TRUE(driver_.find("Open a folder…"));
  EXPECT_FALSE(driver_.find("Recent projects"));
}

TEST_F(WelcomeView, RemoveFromListDoesNotOpenAndAClickOpens) {
  const fs::path a = dir_ / "alpha";
  const fs::path b = dir_ / "beta";
  // These folders are really created, because the test goes on to open one of them.
  fs::create_directories(a);
  fs::create_directories(b);
  set_recents({a, b});
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.right_click("Recent: alpha", draw_));
  // The right click opens the menu; one more frame draws it, so that its item can be found and
  // clicked.
  driver_.frame(draw_);
  ASSERT_TRUE(driver_.click("Remove from list", draw_));
  driver_.frames(2, draw_);
  EXPECT_FALSE(app_.workspace_view.workspace_path) << "removing opens nothing";
  // Exactly the other folder is left, so the removal took the right row and nothing else.
  EXPECT_EQ(app_.settings->snapshot()->recents, std::vector<fs::path>{b});
  EXPECT_FALSE(driver_.find("Recent: alpha"));

  ASSERT_TRUE(driver_.click("Recent: beta", draw_));
  // The path is already set when the click returns; the frames after it show the page giving way.
  EXPECT_EQ(app_.workspace_view.workspace_path, b);
  driver_.frames(2, draw_);
  EXPECT_FALSE(driver_.find("Welcome to Mossvane")) << "gone once a workspace is open";
}

TEST_F(WelcomeView, TheModelCardFollowsTheSnapshotAndCloneOpensTheDialog) {
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("Connect a model"));
  // One enabled account, with its readiness entry set to true, is enough for the page to count a
  // model as connected.
  ConnectionSnapshot snapshot;
  Account usable;
  usable.enabled = true;
  snapshot.accounts.push_back(AccountReadiness{usable, true});
  app_.agent_panel.connections = snapshot;
  driver_.frames(2, draw_);
  EXPECT_FALSE(driver_.find("Connect a model"));

  // The flag is set in the panel and in its snapshot, so both say the same whichever one is read.
  app_.agent_panel.gh_installed = false;
  app_.agent_panel.connections->gh_installed = false;
  ASSERT_TRUE(driver_.click("Clone a repository…", draw_));
  EXPECT_TRUE(app_.session.clone_dialog);
  driver_.frames(2, draw_);
  // The check above sees only the state; this one sees the dialog really drawn.
  EXPECT_TRUE(driver_.find("Clone & open"));
}

// At the window's first size and at its least, the page fits the main area
// it is given beside the agent column: nothing of it is cut at the area's
// edge.
TEST_F(WelcomeView, ThePageFitsItsAreaAtTheFirstAndTheLeastSize) {
  for (const ImVec2 size : {ImVec2(1200, 800), ImVec2(720, 540)}) {
    // The size is changed between frames of one running app, so the second pass also covers
    // shrinking from the larger layout.
    ImGui::GetIO().DisplaySize = size;
    driver_.frames(3, draw_);
    const ImGuiWindow* page = nullptr;
    // ImGui builds a child window's name from its parent's name, its own label and an ID, so the
    // page is found by part of its name. Active leaves out windows not drawn in the current frame.
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
      if (window->Active && std::string_view(window->Name).find("##welcome_screen") != std::string_view::npos)
        page = window;
    }
    ASSERT_NE(page, nullptr) << size.x;
    // Were the page as wide as the whole window, the edge checks below would say nothing about
    // fitting beside the agent column.
    ASSERT_LT(page->Size.x, size.x) << "the page has the main area, not the whole window";
    for (const char* label : {"Welcome to Mossvane", "Open a folder…", "Clone a repository…", "Connect…"}) {
      const auto item = driver_.find(label);
      ASSERT_TRUE(item) << label << " at " << size.x;
      // Only the left and right edges are compared.
      EXPECT_LE(item->rect.x1, page->Pos.x + page->Size.x) << label << " is cut at the area's edge at " << size.x;
      EXPECT_GE(item->rect.x0, page->Pos.x) << label << " at " << size.x;
    }
  }
}

}  // namespace
}  // namespace mossvane
